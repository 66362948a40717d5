// A folder handed over as the medium, read as warily as an archive: only
// regular files are opened, never through a link, never waiting on a FIFO or
// a device, and never for more bytes than the file had when it was opened.
// A folder's names are looked up only within it.
#pragma once

#include <string>

#include "after_run/medium/medium_contents.h"

namespace pc {

// Every name directly in `folder`: each regular file hashed as it streams
// past (its bytes held whole where `hold` asks for them), each link, folder,
// FIFO or device named as refused and not opened. Throws std::runtime_error
// naming the folder when it cannot be listed or holds more than
// `max_entries` names.
MediumContents read_folder(const std::string& folder, const HoldWhole& hold, std::size_t max_entries = 10000);

// The bytes of the regular file `name` in `folder`, opened as read_folder
// opens it. Throws CsvError naming the file when it is missing, no regular
// file or cannot be read.
std::string read_folder_file(const std::string& folder, const std::string& name);

}  // namespace pc
