// The readability check of the command line: every file must open and parse
// as JSON before anything is converted.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "json/json_value.h"

namespace pc {

struct CheckResult {
  bool ok = false;
  std::string message;              // on success
  std::vector<std::string> errors;  // on failure: path + "\n\t" + description, per failing file
  // With `keep_single`, when only one file was checked and it is readable:
  // that file, parsed for the run, which then need not read it again.
  std::shared_ptr<const Document> document;
};

CheckResult checkJsonFiles(const std::vector<std::string>& paths, bool keep_single = false);

// Runs the check and prints its outcome; `ok` when every file is readable.
CheckResult checkCommandlineJsonFiles(const std::vector<std::string>& paths, bool keep_single = false);

}  // namespace pc
