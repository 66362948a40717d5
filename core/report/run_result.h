// How a run ends, as the front ends receive it from the conversion and from
// the subsetting, and the version that names the program in what a run
// hands over.
#pragma once

#include <string>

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
};

}  // namespace pc
