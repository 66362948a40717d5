// Runs the conversion in-process as the windowed program does (no log sink
// attached beforehand), capturing the console.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "parser_console.h"
#include "report/run_log.h"
#include "test_support.h"

namespace pc::test {

struct Run {
  RunResult result;
  std::string console;
};

inline Run convert(const std::vector<std::string>& paths, const std::string& outdir) {
  runlog::reset();
  ::testing::internal::CaptureStdout();
  Run run;
  run.result = runParser({paths, outdir});
  std::fflush(stdout);
  run.console = ::testing::internal::GetCapturedStdout();
  return run;
}

// The two bundled example closings converted once per test program, in the
// default profile. A test that changes the files works on a copy.
inline const std::string& example_output() {
  static TempDir dir;
  static const std::string out = [] {
    const std::string path = dir / "example";
    const auto run =
        convert({PC_EXAMPLES_DIR "/closing_example.json", PC_EXAMPLES_DIR "/closing_example_day2.json"}, path);
    EXPECT_TRUE(run.result.ok) << run.result.message;
    return path;
  }();
  return out;
}

}  // namespace pc::test
