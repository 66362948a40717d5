// All the reader does with the operating system: asking what a path is,
// reading a file, and taking memory for a text the parser may read past. A
// port to another system replaces this unit and nothing else of the reader.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace pc::detail {

// `length` bytes for a text plus the parser's padding of zero bytes after
// them, which it may read.
std::shared_ptr<char> padded_buffer(std::size_t length);

// The whole file in a padded buffer, and its size. Throws JsonError when it
// cannot be read.
std::pair<std::shared_ptr<char>, std::size_t> read_padded_file(const std::string& path);

}  // namespace pc::detail
