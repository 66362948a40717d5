// A conversion run has two ways through: the outline every run takes
// (conversion_run.cpp: the folder taken first, the documents converted, the
// files closed, reconciled and marked complete), and the single file whose
// first walk is also its readability check (single_walk_run.cpp), which may
// take the folder only after the walk. Both share the state a run carries
// across its documents and the steps they take alike; those live here, as
// internals of the run, behind the core's face (parser_console.h).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "after_run/reconciliation/reconciliation.h"
#include "fileset/export_folder.h"
#include "fileset/file_table.h"
#include "fileset/output_files.h"
#include "parser_console.h"
#include "records/id_map.h"
#include "records/scratch_totals.h"
#include "report/left_out.h"
#include "report/process_exit.h"
#include "report/run_result.h"

namespace pc::detail {

// The output directory as a path prefix ending in "/", made when missing;
// `created` (may be null) receives the folders made, outermost first.
// Throws std::runtime_error naming the directory when it cannot be made.
std::string make_output_directory(const ConversionRequest& request, std::vector<std::filesystem::path>* created);

// Takes the folder for this run alone and clears what an earlier run left
// to vouch for its files, before any file is emptied: from here until the
// run writes its completion marker, the folder is visibly incomplete.
// Throws std::runtime_error (FolderInUse when another run holds it).
std::shared_ptr<const FolderLock> claim_output_directory(const std::string& prefix,
                                                         const std::vector<std::string>& inputs);

// What lives for a whole conversion run, across its documents.
struct RunState final : OpenRun {
  explicit RunState(std::string prefix, const std::string& scratch_suffix = {})
      : directory(std::move(prefix)), totals(directory, scratch_suffix) {}

  void flush_before_exit() noexcept override;

  // The prepared output directory, ending in "/"; every path of the run is
  // this text followed by a file name.
  const std::string directory;
  OutputFiles files;
  IdMap mapping;                // MAPPING: head id -> head number
  ReceiptIndex receipts;        // strict: every receipt of the run with its closing
  scratch::RunTotals totals;    // what each closing fed into the scratch totals files
  CrossCheckTally cross_tally;  // the cross-check's cells, as the rows are written
  LeftOutTally left_out;        // what the conversion could not write, per closing
  // One per document; the left-out items and the sums join them at the end.
  std::vector<ClosingOutcome> outcomes;
  // The outcomes, by index, of the closings that fed the scratch totals, in
  // the order the reconciliation gives their sums.
  std::vector<std::size_t> fed_totals;
  // The run finishes its document's readability check (see
  // ConversionRequest::finish_check): a fault in the text is kept here, and
  // the caller undoes the run instead of reporting it as the run's failure.
  bool finishing_check = false;
  std::optional<std::string> fault;
};

// The way out of the process flushes the run while it is registered.
class RegisteredRun {
 public:
  explicit RegisteredRun(RunState& run) { register_open_run(&run); }
  ~RegisteredRun() { register_open_run(nullptr); }
  RegisteredRun(const RegisteredRun&) = delete;
  RegisteredRun& operator=(const RegisteredRun&) = delete;
};

// The documents in the order of conversion, and the certificate columns of
// tse.csv.
struct RunPlan {
  std::vector<std::string> paths;
  std::size_t certificate_columns = kTableCertificateColumns;
};

// Classic converts the documents in the order given; strict looks through
// them all first. Gives the run's result when the first pass ends it.
std::optional<RunResult> plan_conversion(ConversionRequest& request, RunState& run, RunPlan& plan);

// The files of the run opened, in place or (`staged`) under temporary
// names, their rows observed by the cross-check; the run's result when they
// cannot be.
std::optional<RunResult> open_files(RunState& run, const RunPlan& plan, bool staged = false);

// Every document of the plan in order; what ends the run early, when
// something does.
std::optional<RunResult> convert_documents(RunState& run, ConversionRequest& request, const RunPlan& plan);

// The files closed, the reconciliation and, last of all, the completion
// marker.
RunResult finish_run(RunState& run, const ConversionRequest& request, const std::string& directory,
                     std::shared_ptr<const FolderLock> lock);

// The run that finishes its single document's readability check (see
// ConversionRequest::finish_check), in single_walk_run.cpp.
RunResult run_finishing_check(ConversionRequest request);

}  // namespace pc::detail
