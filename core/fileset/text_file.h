// Writing a small text file of the export in one piece.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// Writes `text` to `path` under a temporary name beside it and renames it
// into place, so a reader never finds half a file. Throws std::runtime_error
// naming the file when it cannot be written.
void write_text_file(const std::string& path, std::string_view text);

}  // namespace pc
