// A file of the export mapped into memory for one reading from start to end.
// The export check reads files larger than it needs to hold: mapped, their
// pages come from the page cache and leave it again behind the reader,
// instead of a copy of the whole file on the heap.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pc {

class MappedFile {
 public:
  // Throws CsvError naming the file when it cannot be opened, is not a
  // regular file or cannot be mapped.
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view text() const { return {static_cast<const char*>(data_), size_}; }

 private:
  const void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace pc
