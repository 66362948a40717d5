// Converts one document, given as bytes, into a scratch output directory.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness.h"
#include "parser_console.h"
#include "report/run_log.h"

namespace {

std::string g_document_path;
std::string g_output_directory;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pc::fuzz::prepare_process();
  const std::string scratch = pc::fuzz::make_scratch_directory();
  g_document_path = scratch + "/closing.json";
  g_output_directory = scratch + "/out";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(g_document_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Each run appends to the run log; start it afresh so it stays small.
  std::error_code ec;
  std::filesystem::remove(g_output_directory + "/_Parsing.log", ec);
  try {
    pc::runParser({{g_document_path}, g_output_directory});
  } catch (const pc::fuzz::ProcessEnded&) {
  }
  return 0;
}
