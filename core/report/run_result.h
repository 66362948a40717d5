// How a run ends, as the front ends receive it from the conversion and from
// the subsetting, and the version that names the program in what a run
// hands over.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/left_out.h"

namespace pc {

inline constexpr const char* kProgramVersion = PC_VERSION;

// What the reconciliation at the end of a conversion found.
struct Verdicts {
  std::vector<std::string> sum_check;  // the sum check's lines, as printed and logged
  std::size_t sum_differences = 0;     // sum-check verdicts that differ or cannot be checked
  std::size_t cross_differences = 0;   // business cases that do not add up or cannot be checked
  bool all_match() const { return sum_differences == 0 && cross_differences == 0; }
};

// The result pair: a success flag and a message, with the folder the run
// wrote into so that no caller has to work it out again.
struct RunResult {
  bool ok = false;
  std::string message;
  // The conversion's output directory or the subsetting's sub-folder, without
  // a "/" at the end; empty when the run failed before it had one.
  std::string directory;
  // Closings of which the conversion left something out (the subsetting
  // leaves nothing out).
  std::vector<ClosingLeftOut> left_out;
  Verdicts verdicts;  // the conversion's reconciliation
  // Conditions that once ended the process at once; the run went on past
  // them, and the command line ends with exit status 2 (see LeftOutTally).
  std::vector<std::string> stop_conditions;
};

}  // namespace pc
