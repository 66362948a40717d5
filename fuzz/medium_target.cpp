// The receiver's check over a medium made of fuzzed bytes. The first byte
// chooses the form: 'z' or 't' hands the rest over as a .zip or .tar
// archive; anything else makes a folder, the rest split at the byte 0x1E
// into the contents of SHA256SUMS, index.xml, the document type, then the
// twenty files in the order of index.xml; files beyond the last part are
// missing. A medium that cannot be read at all is named by an exception,
// which is no crash; the check must neither hang nor touch the medium.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "after_run/medium/medium.h"
#include "after_run/receiver/medium_check.h"
#include "harness.h"
#include "report/run_log.h"

namespace {

namespace fs = std::filesystem;

std::string g_scratch;
std::vector<std::string> g_names;

void write(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string make_folder(std::string_view rest) {
  const std::string folder = g_scratch + "/medium";
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  std::size_t start = 0;
  for (std::size_t i = 0; i < g_names.size() && start <= rest.size(); ++i) {
    const auto end = rest.find('\x1e', start);
    write(folder + "/" + g_names[i],
          rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pc::fuzz::prepare_process();
  g_scratch = pc::fuzz::make_scratch_directory();
  g_names = {"SHA256SUMS"};
  const auto files = pc::medium_file_names();  // the twenty, index.xml, the document type
  g_names.push_back(files[files.size() - 2]);
  g_names.push_back(files.back());
  g_names.insert(g_names.end(), files.begin(), files.end() - 2);
  pc::runlog::attach_file("/dev/null");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const char form = input.empty() ? 'd' : input[0];
  const std::string_view rest = input.empty() ? input : input.substr(1);
  std::string medium;
  if (form == 'z' || form == 't') {
    medium = g_scratch + (form == 'z' ? "/medium.zip" : "/medium.tar");
    write(medium, rest);
  } else {
    medium = make_folder(rest);
  }
  try {
    (void)pc::check_medium(medium, pc::Language::English);
  } catch (const std::runtime_error&) {
    // Not a medium at all: named, not a crash.
  }
  return 0;
}
