// The readability check of the command line: every file must open and parse
// as JSON before anything is converted.
#pragma once

#include <string>
#include <vector>

namespace pc {

struct CheckResult {
  bool ok = false;
  std::string message;              // on success
  std::vector<std::string> errors;  // on failure: path + "\n\t" + description, per failing file
};

CheckResult checkJsonFiles(const std::vector<std::string>& paths);

// Runs the check and prints its outcome; true when every file is readable.
bool checkCommandlineJsonFiles(const std::vector<std::string>& paths);

}  // namespace pc
