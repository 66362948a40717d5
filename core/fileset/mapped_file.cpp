#include "fileset/mapped_file.h"

#include <cerrno>
#include <cstring>

#include "json/errors.h"
#include "platform/files.h"

namespace pc {

MappedFile::MappedFile(const std::string& path) {
  // Never through a link, and never waiting for a FIFO's writer: a file
  // that is no regular file is refused below.
  platform::File file = platform::open_reading(path);
  if (!file.is_open()) throw CsvError("Cannot read " + path + ": " + std::strerror(errno));
  errno = 0;
  const platform::Kind kind = file.kind();
  if (kind != platform::Kind::file) {
    const int why = kind == platform::Kind::folder ? EISDIR : errno;
    throw CsvError("Cannot read " + path + ": " + std::strerror(why == 0 ? EINVAL : why));
  }
  size_ = static_cast<std::size_t>(file.size());
  if (size_ > 0) {
    data_ = platform::map_reading(file, size_);
    if (!data_) throw CsvError("Cannot read " + path + ": " + std::strerror(errno));
  }
}

MappedFile::~MappedFile() {
  if (data_) platform::unmap(data_, size_);
}

}  // namespace pc
