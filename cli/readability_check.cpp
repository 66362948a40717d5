#include "readability_check.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "json/json_value.h"
#include "records/document_context.h"
#include "report/console.h"
#include "report/run_log.h"

namespace pc {

namespace {

// Empty when the file opens for reading, else why not.
std::string open_failure(const std::string& path) {
  if (auto why = not_a_regular_file(path)) return *why;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::strerror(errno);
  return {};
}

}  // namespace

CheckResult checkJsonFiles(const std::vector<std::string>& paths, bool keep_single) {
  CheckResult result;
  // Only a single file is kept: keeping the first of several while checking
  // the others would hold two documents in memory at once.
  const bool keep = keep_single && paths.size() == 1;
  for (const auto& path : paths) {
    console_line("Check to open JSON file: " + path);
    if (auto why = open_failure(path); !why.empty()) {
      result.errors.push_back(path + "\n\t" + why);
      continue;
    }
    runlog::info("Check to read JSON file :" + path);
    try {
      if (keep) result.document = Document::parse_file(path, kReceiptList);
      else Document::check_file(path, kReceiptList);
    } catch (const JsonError& e) {
      const std::string message = "error at file: " + path + "\n\t" + e.what();
      invalidJsonError(message);
      runlog::warning(message);
      result.errors.push_back(path + "\n\t" + e.what());
    } catch (const std::bad_alloc&) {
      const std::string why = "not enough memory to read it (the file may be fine)";
      runlog::warning("error at file: " + path + "\n\t" + why);
      result.errors.push_back(path + "\n\t" + why);
    }
  }
  result.ok = result.errors.empty();
  if (result.ok) result.message = "All JSON files seems to be readable";
  return result;
}

CheckResult checkCommandlineJsonFiles(const std::vector<std::string>& paths, bool keep_single) {
  auto result = checkJsonFiles(paths, keep_single);
  if (result.ok) {
    console_line(result.message);
    return result;
  }
  console_line("Some JSON files are not readable");
  for (const auto& entry : result.errors) console_line("\t" + entry);
  return result;
}

}  // namespace pc
