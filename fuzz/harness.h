// Shared by the fuzzing targets: a scratch directory for the whole fuzzing
// process, quiet console output, and the exit-status-2 conditions turned
// into an exception the target catches, so a document that ends the process
// by design is not taken for a crash.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "report/process_exit.h"

namespace pc::fuzz {

struct ProcessEnded {
  int status;
};

// A fresh directory below $PC_FUZZ_SCRATCH (or the temp folder), removed
// when the fuzzing process ends.
inline std::string make_scratch_directory() {
  namespace fs = std::filesystem;
  static std::string made;
  const char* base = std::getenv("PC_FUZZ_SCRATCH");
  fs::path root = base ? fs::path(base) : fs::temp_directory_path();
  std::string pattern = (root / "pc_fuzz_XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  made = pattern;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(made, ec);
  });
  return made;
}

inline void prepare_process() {
  // The console lines would drown the fuzzer's own report on standard error.
  if (!std::getenv("PC_FUZZ_VERBOSE")) (void)std::freopen("/dev/null", "w", stdout);
  set_end_process_handler([](int status) { throw ProcessEnded{status}; });
}

}  // namespace pc::fuzz
