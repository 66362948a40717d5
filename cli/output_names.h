// --report, --archive and --summary are the files a run writes at a name the
// user chooses. Pointed at something that is not the tool's to replace (an
// input closing, a file of the export, the other option's file, a device
// or a folder), the run would destroy it or write nonsense into it; such a
// name is refused before anything is written. Names are compared by file
// identity where the file exists, so another spelling or a link is no way
// round the check.
#pragma once

#include <optional>
#include <string>

#include "command_line.h"

namespace pc {

// Why --report, --archive or --summary cannot be written as given, or an input would be
// replaced by a file the run writes in its folder; nothing when all is well.
std::optional<std::string> refused_output_name(const CommandLineOptions& options);

}  // namespace pc
