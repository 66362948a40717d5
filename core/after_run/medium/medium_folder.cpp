#include "after_run/medium/medium_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "json/errors.h"

namespace pc {

namespace {

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

class OpenFile {
 public:
  // Refuses a link at the name and anything but a regular file, without
  // waiting for a FIFO's writer.
  explicit OpenFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) fail(errno == ELOOP ? "a link; not followed" : std::strerror(errno));
    struct stat info {};
    if (::fstat(fd_, &info) != 0) fail(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) fail("not a file");
    size_ = static_cast<unsigned long long>(info.st_size);
  }
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Streams the file's bytes, no more than its size when it was opened (a
  // file that grows meanwhile is not read as a whole).
  void stream(StreamedFile& into) {
    char buffer[1 << 16];
    unsigned long long read = 0;
    while (true) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(std::strerror(errno));
      if (n == 0) break;
      read += static_cast<unsigned long long>(n);
      if (read > size_) fail("it grew while it was read");
      into.add(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    if (read != size_) fail("it shrank while it was read");
  }
  unsigned long long size() const { return size_; }

 private:
  [[noreturn]] void fail(const std::string& why) const { throw CsvError("Cannot read " + path_ + ": " + why); }

  std::string path_;
  int fd_ = -1;
  unsigned long long size_ = 0;
};

std::string path_in(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

}  // namespace

MediumContents read_folder(const std::string& folder, const HoldWhole& hold, std::size_t max_entries) {
  std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
  if (!dir) throw std::runtime_error("Cannot read " + folder + ": " + std::strerror(errno));
  std::vector<std::string> names;
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    if (names.size() == max_entries)
      throw std::runtime_error("Cannot read " + folder + ": more than " + std::to_string(max_entries) + " names");
    names.push_back(name);
  }
  // The order of the findings does not hang on the file system's.
  std::sort(names.begin(), names.end());
  MediumContents contents;
  for (const auto& name : names) {
    const std::string path = path_in(folder, name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      contents.refused.emplace_back(name, RefusedEntry::unreadable);
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      contents.refused.emplace_back(name, RefusedEntry::link);
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      contents.refused.emplace_back(name, RefusedEntry::not_a_file);
      continue;
    }
    try {
      OpenFile file(path);
      StreamedFile streamed(hold && hold(name));
      file.stream(streamed);
      contents.files.emplace(name, streamed.finish());
    } catch (const CsvError&) {
      contents.refused.emplace_back(name, RefusedEntry::unreadable);
    }
  }
  return contents;
}

std::string read_folder_file(const std::string& folder, const std::string& name) {
  OpenFile file(path_in(folder, name));
  StreamedFile streamed(true, static_cast<std::size_t>(file.size()) + 1);
  file.stream(streamed);
  MediumFile read = streamed.finish();
  return read.bytes ? std::move(*read.bytes) : std::string();
}

}  // namespace pc
