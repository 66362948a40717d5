// The readability check of the command line: every file must open and parse
// as JSON before anything is converted. A single file to convert is checked
// by the conversion's own walk instead: its receipts are checked as the run
// builds them, so a large closing is read once, and the check's verdict is
// given when that walk knows it, in the same words.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/json_value.h"

namespace pc {

struct CheckResult {
  bool ok = false;
  std::string message;              // on success
  std::vector<std::string> errors;  // on failure: path + "\n\t" + description, per failing file
  // With `keep_single`, when only one file was checked and it opened and
  // parsed: that file, parsed for the run with its receipts still to be
  // checked as the run builds them (Document::Check::as_built). `ok` then
  // means readable so far, and the run finishes the check (finishCheck).
  std::shared_ptr<const Document> document;
};

CheckResult checkJsonFiles(const std::vector<std::string>& paths, bool keep_single = false);

// Runs the check and prints its outcome; `ok` when every file is readable.
// Prints nothing yet when a document is kept for the run to finish the
// check.
CheckResult checkCommandlineJsonFiles(const std::vector<std::string>& paths, bool keep_single = false);

// The end of a check the run finished for the single file `path`: readable,
// or unreadable for the reason `fault` gives; printed as the check prints
// its outcome.
void finishCheck(CheckResult& result, const std::string& path, const std::optional<std::string>& fault);

}  // namespace pc
