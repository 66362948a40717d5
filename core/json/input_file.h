// All the reader does with the operating system: asking what a path is,
// reading a file a piece at a time, and taking memory for a text the parser
// may read past. It asks through the platform layer, so the reader itself
// is the same on every system.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "json/reader_internal.h"
#include "platform/files.h"

namespace pc::detail {

// `length` bytes for a text plus the parser's padding of zero bytes after
// them, which it may read.
std::shared_ptr<char> padded_buffer(std::size_t length);

// A regular file opened for reading at any offset; its size is taken once,
// when it is opened. Throws JsonError naming the path when it cannot be
// opened or read.
class InputFile final : public TextSource {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile() override = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::size_t size() const override { return size_; }
  void read(std::size_t offset, char* dest, std::size_t length) const override;

 private:
  std::string path_;
  platform::File file_;
  std::size_t size_ = 0;
};

}  // namespace pc::detail
