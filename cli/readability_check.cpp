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

// Parsed for the run, its receipts left for the run to check as it builds
// them. A fault met now is named as the check of the whole text names it,
// which may meet another fault first.
std::shared_ptr<const Document> parse_for_run(const std::string& path) {
  try {
    return Document::parse_file(path, kReceiptList, Document::Check::as_built);
  } catch (const JsonError&) {
    Document::check_file(path, kReceiptList);
    throw;
  }
}

void note_unreadable(CheckResult& result, const std::string& path, const std::string& what) {
  const std::string message = "error at file: " + path + "\n\t" + what;
  invalidJsonError(message);
  runlog::warning(message);
  result.errors.push_back(path + "\n\t" + what);
}

void settle(CheckResult& result) {
  result.ok = result.errors.empty();
  if (result.ok) result.message = "All JSON files seems to be readable";
}

void print_outcome(const CheckResult& result) {
  if (result.ok) {
    console_line(result.message);
    return;
  }
  console_line("Some JSON files are not readable");
  for (const auto& entry : result.errors) console_line("\t" + entry);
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
      if (keep) result.document = parse_for_run(path);
      else Document::check_file(path, kReceiptList);
    } catch (const JsonError& e) {
      note_unreadable(result, path, e.what());
    } catch (const std::bad_alloc&) {
      const std::string why = "not enough memory to read it (the file may be fine)";
      runlog::warning("error at file: " + path + "\n\t" + why);
      result.errors.push_back(path + "\n\t" + why);
    }
  }
  settle(result);
  return result;
}

CheckResult checkCommandlineJsonFiles(const std::vector<std::string>& paths, bool keep_single) {
  auto result = checkJsonFiles(paths, keep_single);
  if (!result.document) print_outcome(result);
  return result;
}

void finishCheck(CheckResult& result, const std::string& path, const std::optional<std::string>& fault) {
  result.document.reset();
  if (fault) note_unreadable(result, path, *fault);
  settle(result);
  print_outcome(result);
}

}  // namespace pc
