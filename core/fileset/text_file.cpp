#include "fileset/text_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace pc {

void write_text_file(const std::string& path, std::string_view text) {
  const std::string part = path + ".part-" + std::to_string(::getpid());
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) throw std::runtime_error("Cannot create " + path + ": " + std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const int write_error = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::remove(part.c_str());
    throw std::runtime_error("Cannot write " + path + ": " + std::strerror(written ? errno : write_error));
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    const int rename_error = errno;
    std::remove(part.c_str());
    throw std::runtime_error("Cannot write " + path + ": " + std::strerror(rename_error));
  }
}

}  // namespace pc
