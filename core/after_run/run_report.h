// The run report: what a run did, as one JSON document a script can read
// instead of parsing the console. Both front ends fill it step by step as
// the run goes (conversion, output check, index.xml and export check,
// subset) and write it at the end, when the exit status is known. Its form
// is documented in docs/checks.md; fields are only ever added to it, and
// `report_version` counts changes that a reader would have to know of.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "after_run/audit_export.h"
#include "after_run/subsetting/subsetting.h"
#include "report/run_result.h"

namespace pc {

inline constexpr int kRunReportVersion = 1;

// The name the window gives the report in the output directory.
inline constexpr const char* kRunReportName = "report.json";

// The export check's findings a report lists one by one; validation.log
// has them all, the report counts them all.
inline constexpr std::size_t kReportedFindings = 1000;

class RunReport {
 public:
  // `program` names the front end ("parser_console" or "parser_gui").
  RunReport(std::string program, const std::vector<std::string>& inputs, const std::string& output_directory);
  ~RunReport();
  RunReport(RunReport&&) noexcept;
  RunReport& operator=(RunReport&&) noexcept;

  // The readability check before the conversion (command line).
  void readability(bool ok, const std::vector<std::string>& errors);
  void conversion(const RunResult& result);
  // The output check's verdict on a folder (the conversion's or the subset's).
  void output_check(const std::string& directory, const std::string& verdict);
  // index.xml and the export check of a folder, as far as they were asked for.
  void audit(const std::string& directory, const AuditOutcome& outcome);
  void subset(const SubsetRequest& request, const RunResult& result);
  void exit_status(int status);

  // The report as JSON text, indented, ending in a line feed.
  std::string text() const;

  // Writes the report under a temporary name beside `path`, then renames it
  // into place, so a reader never sees half a report. Throws
  // std::runtime_error naming the path when it cannot be written.
  void write(const std::string& path) const;

 private:
  struct Document;
  std::unique_ptr<Document> doc_;
};

// The exit status of a run as the command line gives it: 2 after a
// condition that once ended the process at once; else 1 with `problems`
// (the run or the subsetting failed, the export check found something or
// its files could not be written) or when the conversion left out a
// document, 0 without.
int run_exit_status(bool problems, const RunResult& conversion);

}  // namespace pc
