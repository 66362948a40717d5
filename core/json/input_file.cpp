// The reader's file access and its large buffers (see input_file.h).
#include "json/input_file.h"

#include <cerrno>
#include <cstring>

#include "json/reader_internal.h"
#include "platform/files.h"

namespace pc {

std::optional<std::string> not_a_regular_file(const std::string& path) {
  switch (platform::kind_of_target(path)) {
    case platform::Kind::missing: return std::nullopt;  // opening it names why
    case platform::Kind::file: return std::nullopt;
    case platform::Kind::folder: return "Is a directory";
    case platform::Kind::fifo: return "Is a FIFO (named pipe), not a regular file";
    case platform::Kind::socket: return "Is a socket, not a regular file";
    case platform::Kind::device: return "Is a device, not a regular file";
    default: return "Is not a regular file";
  }
}

namespace detail {

namespace {

// Buffers from this size on are asked for in huge pages: every first touch
// of a 4 KiB page is a page fault, which on a virtual machine costs more
// than reading the page.
constexpr std::size_t kHugePagesFrom = std::size_t{8} << 20;

}  // namespace

// `length` bytes for the text plus kPadding zero bytes after them, which the
// parser may read.
std::shared_ptr<char> padded_buffer(std::size_t length) {
  const std::size_t size = length + kPadding;
  if (size >= kHugePagesFrom)
    if (auto pages = platform::large_zeroed_buffer(size)) return pages;
  std::shared_ptr<char> buffer(new char[size], std::default_delete<char[]>());
  std::memset(buffer.get() + length, 0, kPadding);
  return buffer;
}

InputFile::InputFile(const std::string& path) : path_(path) {
  if (auto why = not_a_regular_file(path)) fail("cannot open " + path + ": " + *why);
  file_ = platform::open_reading_followed(path);
  if (!file_.is_open()) fail("cannot open " + path + ": " + std::strerror(errno));
  if (file_.kind() == platform::Kind::missing) fail("cannot read " + path);
  size_ = static_cast<std::size_t>(file_.size());
  platform::expect_sequential_reading(file_);
}

void InputFile::read(std::size_t offset, char* dest, std::size_t length) const {
  while (length > 0) {
    const long long got = file_.read_at(dest, length, offset);
    // A file that shrank since it was opened cannot be read as it was.
    if (got <= 0) fail("cannot read " + path_);
    dest += got;
    offset += static_cast<std::size_t>(got);
    length -= static_cast<std::size_t>(got);
  }
}

}  // namespace detail

}  // namespace pc
