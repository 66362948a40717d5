// A single closing handed over already checked but for its receipts is
// walked once: the run converts the receipts as it checks them. Until the
// walk is through, nobody may see that a run began, since an unreadable
// file must leave the output folder exactly as it was and be named as the
// check names it. So classic writes the twenty files and the scratch totals
// under temporary ".part-XXXXXX" names, holds every console line and log
// record, and takes the folder (lock, old marker and audit files removed,
// run log opened) only after the walk, then renames the files into place;
// strict knows the file readable after its first pass and takes the folder
// then, before it writes. When the file turns out unreadable, everything
// the run made is undone: its held lines, its temporaries, the scratch
// totals and the folders it created.
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion_run.h"
#include "fileset/temporary_file.h"
#include "json/errors.h"
#include "json/json_value.h"
#include "records/document_context.h"
#include "report/console.h"
#include "report/run_log.h"
#include "report/warnings.h"

namespace pc::detail {

namespace {

namespace fs = std::filesystem;

// The document's fault as the check of the whole text names it, which may
// meet another fault first than a run that reads the receipts last; nothing
// when the check finds none.
std::optional<std::string> check_on_its_own(const std::string& path) {
  try {
    Document::check_file(path, kReceiptList);
  } catch (const JsonError& e) {
    return std::string(e.what());
  } catch (const std::bad_alloc&) {
    // Says nothing about the file.
  }
  return std::nullopt;
}

RunResult unreadable_run(const std::string& path, const std::string& fault) {
  RunResult result{false, "Problem reading the following file: " + path +
                              "\n Please inspect the file or remove it from list for the moment."};
  result.unreadable = check_on_its_own(path).value_or(fault);
  return result;
}

void remove_made_folders(const std::vector<fs::path>& created) {
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    std::error_code ec;
    fs::remove(*it, ec);  // only while empty
  }
}

// What a run finishing the check made before its document was known
// readable, gone again: its waiting lines, its files under temporary
// names, the scratch totals and the folders it made.
void undo_run(RunState& run, const std::vector<fs::path>& created) {
  drop_run_lines();
  run.files.discard();
  std::vector<std::string> problems;
  try {
    run.totals.finish(problems);
  } catch (const std::runtime_error&) {
    // Only their temporary names could stay, which a later run removes.
  }
  remove_made_folders(created);
}

// The run failed before it knew whether its document is readable: the
// check is finished on its own, so that an unreadable document is named as
// one, and a readable one is said to be before the failure is.
RunResult failed_before_known(const std::string& path, const ConversionRequest& request, RunResult failure) {
  if (auto fault = check_on_its_own(path)) return unreadable_run(path, *fault);
  if (request.readable) request.readable();
  return failure;
}

RunResult cancelled_before_known(const std::string& path, Profile profile) {
  const std::string message = "Cancelled before " + path + "; nothing was converted";
  warn(message);
  runlog::flush();
  return {.ok = false, .message = message, .cancelled = true, .profile = profile};
}

// The document is readable: the check says so first, the run's waiting
// lines follow, and the run takes its folder as any run does.
std::optional<RunResult> take_folder(RunState& run, const ConversionRequest& request,
                                     std::shared_ptr<const FolderLock>& lock) {
  run.finishing_check = false;
  pass_new_lines();
  if (request.readable) request.readable();
  console_line(run.directory);
  std::string failure;
  try {
    lock = claim_output_directory(run.directory, request.json_paths);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure.empty()) {
    try {
      runlog::attach_file(run.directory + "_Parsing.log");
    } catch (const std::exception& e) {
      failure = "Cannot open the run log " + run.directory + "_Parsing.log: " + e.what();
    }
  }
  if (failure.empty()) {
    release_run_lines();
    return std::nullopt;
  }
  undo_run(run, {});
  return RunResult{false, failure};
}

}  // namespace

// The run that finishes its single document's readability check (see
// ConversionRequest::finish_check). Strict knows the document readable
// after its first pass, before it writes; classic writes its files under
// temporary names while it reads the receipts and renames them into place
// once the folder is taken.
RunResult run_finishing_check(ConversionRequest request) {
  const std::string path = request.json_paths.front();
  std::vector<fs::path> created;
  std::string directory;
  try {
    directory = make_output_directory(request, &created);
  } catch (const std::exception& e) {
    return failed_before_known(path, request, {false, e.what()});
  }
  const bool staged = request.profile != Profile::strict;
  hold_run_lines();
  RunState run(directory, staged ? temporary_name(std::string()) : std::string());
  run.finishing_check = true;
  runlog::admit_all_if_unconfigured();
  runlog::info("Started " + runlog::local_time_text());

  RunPlan plan;
  std::shared_ptr<const FolderLock> lock;
  std::optional<RunResult> ended = plan_conversion(request, run, plan);
  if (!ended && !staged) ended = take_folder(run, request, lock);
  if (!ended) ended = open_files(run, plan, staged);
  const RegisteredRun registered(run);
  if (!ended) ended = convert_documents(run, request, plan);
  if (!ended && staged) ended = take_folder(run, request, lock);
  if (!ended) return finish_run(run, request, directory, std::move(lock));
  if (!run.finishing_check) return std::move(*ended);

  undo_run(run, created);
  if (run.fault) return unreadable_run(path, *run.fault);
  if (ended->cancelled) return cancelled_before_known(path, request.profile);
  RunResult failure = failed_before_known(path, request, std::move(*ended));
  if (!failure.unreadable) runlog::warning(failure.message);
  return failure;
}

}  // namespace pc::detail
