// --summary names a file the run writes after everything else. A wrong name
// there would overwrite what the user handed in or what the medium holds,
// so the name is held against the run's inputs and output folders before
// anything is converted.
#pragma once

#include <string>

#include "command_line.h"

namespace pc {

// Why the --summary name cannot be used, or empty when it can: with
// --checkonly (nothing is converted to report on), an input of
// the run, a file in the output (or subset) folder other than summary.html,
// the run report or the archive, or an existing file that is not a regular
// file (a folder, a device, a pipe).
std::string summary_refusal(const CommandLineOptions& options);

}  // namespace pc
