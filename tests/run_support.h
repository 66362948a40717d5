// Runs the conversion in-process as the windowed program does (no log sink
// attached beforehand), capturing the console.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "parser_console.h"
#include "report/run_log.h"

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

}  // namespace pc::test
