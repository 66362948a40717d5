// SHA256SUMS: the SHA-256 checksum of every file of the medium, in the form
// the `sha256sum` tool writes and checks, so that whoever receives the
// medium can tell that no file changed on the way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fileset/sha256.h"

namespace pc {

// One line per name, "<digest>  <name>\n", over the files of `directory`
// called `names`. Throws std::runtime_error naming a file that cannot be
// read.
std::string checksum_list_text(const std::string& directory, const std::vector<std::string>& names);

// Writes SHA256SUMS into `directory` and gives its path. Throws
// std::runtime_error naming the file that cannot be read or written.
std::string write_checksum_list(const std::string& directory, const std::vector<std::string>& names);

struct ChecksumLine {
  std::size_t line = 0;  // counted from 1
  std::string name;
  std::string digest;  // lower-case hex
};

struct ChecksumList {
  std::vector<ChecksumLine> entries;
  std::vector<std::size_t> unreadable_lines;  // neither empty nor "<64 hex digits> <space or *><name>"
};

// Reads the lines of a SHA256SUMS text as `sha256sum -c` does: the digest in
// either case, then a blank, then " " (text) or "*" (binary), then the name.
ChecksumList read_checksum_list(std::string_view text);

}  // namespace pc
