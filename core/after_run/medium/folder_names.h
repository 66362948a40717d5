// The names this tool writes into an output folder, in one list: what a
// later run may clean up there (abandoned temporaries of these names only)
// and what --report and --archive must never be pointed at.
#pragma once

#include <string>
#include <vector>

namespace pc {

// The twenty files, the logs, the marker, the lock, index.xml, its document
// type, SHA256SUMS and validation.log.
std::vector<std::string> tool_file_names();

// Removes the temporaries of those names in `directory` that a killed run
// left behind (none a running process holds); returns the paths removed.
std::vector<std::string> remove_abandoned_parts(const std::string& directory);

}  // namespace pc
