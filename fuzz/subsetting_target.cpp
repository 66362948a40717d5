// Cuts a small output set built from fuzzed CSV text. The input is split at
// the byte 0x1E: the first part is the range ("Z" or "D" for Z numbers or
// dates, then the two bounds separated by '|'), each further part the
// content of the next of the twenty files, in the order the subsetting
// handles them. Files beyond the last part are missing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "after_run/reconciliation/output_check.h"
#include "after_run/subsetting/subsetting.h"
#include "harness.h"
#include "report/run_log.h"

namespace {

namespace fs = std::filesystem;

std::string g_source;
std::string g_subdir;

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pc::fuzz::prepare_process();
  const std::string scratch = pc::fuzz::make_scratch_directory();
  g_source = scratch + "/set";
  g_subdir = scratch + "/set/sub";
  // Without a sink of its own the run log would print every warning on
  // standard error, where the fuzzer reports.
  pc::runlog::attach_file("/dev/null");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parts = split(input, '\x1e');

  std::error_code ec;
  fs::remove_all(g_source, ec);
  fs::create_directories(g_source);
  const auto& names = pc::files_to_subset();
  for (std::size_t i = 0; i < names.size() && i + 1 < parts.size(); ++i) {
    std::ofstream out(g_source + "/" + std::string(names[i]), std::ios::binary);
    out.write(parts[i + 1].data(), static_cast<std::streamsize>(parts[i + 1].size()));
  }

  const std::string_view range = parts[0];
  pc::SubsetRequest request;
  request.subdir = g_subdir;
  request.OUT_PATH = g_source;
  request.mode = (!range.empty() && range[0] == 'D') ? "Date" : "ZNR";
  const auto bounds = split(range.empty() ? range : range.substr(1), '|');
  request.first_bound = std::string(bounds[0]);
  request.second_bound = bounds.size() > 1 ? std::string(bounds[1]) : std::string();
  try {
    pc::runSubParser(request);
  } catch (const pc::fuzz::ProcessEnded&) {
  }
  return 0;
}
