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

  // Records left out that are faults (orders left out on purpose are not).
  std::size_t left_out_faults() const {
    std::size_t n = 0;
    for (const auto& closing : left_out)
      for (const auto& item : closing.items)
        if (item.kind != LeftOutKind::order) ++n;
    return n;
  }
};

}  // namespace pc
