#include "fileset/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace pc {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPartSuffix = ".part-";
constexpr int kAttempts = 100;

std::string random_letters(std::size_t count) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[16];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += kAlphabet[bytes[i % sizeof bytes] % (sizeof kAlphabet - 1)];
  return text;
}

std::string folder_of(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

void sync_folder(const std::string& path) {
  const int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

// Removes `path` when it is a regular file whose lock is free, holding the
// lock while the name goes.
bool remove_if_abandoned(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool removed = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
    removed = ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

}  // namespace

int detail::create_exclusive(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

std::string temporary_name(const std::string& target) { return target + std::string(kPartSuffix) + random_letters(6); }

bool is_temporary_of(std::string_view name, std::string_view target_name) {
  if (!name.empty() && name.front() == '.' && name.substr(1).rfind(target_name, 0) == 0 &&
      is_temporary_of(name.substr(1), target_name))
    return true;
  if (name.rfind(target_name, 0) != 0) return false;
  const std::string_view rest = name.substr(target_name.size());
  if (rest.rfind(kPartSuffix, 0) != 0 || rest.size() == kPartSuffix.size()) return false;
  for (char c : rest.substr(kPartSuffix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

std::vector<std::string> remove_abandoned_temporaries(const std::string& directory,
                                                      const std::vector<std::string>& target_names) {
  std::vector<std::string> removed;
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return removed;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.find(kPartSuffix) == std::string_view::npos) continue;
    for (const auto& target : target_names) {
      if (!is_temporary_of(name, target)) continue;
      const std::string path = (fs::path(directory.empty() ? "." : directory) / std::string(name)).string();
      if (remove_if_abandoned(path)) removed.push_back(path);
      break;
    }
  }
  ::closedir(dir);
  return removed;
}

TemporaryFile::TemporaryFile(std::string target, std::string label)
    : target_(std::move(target)), label_(label.empty() ? target_ : std::move(label)) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    path_ = temporary_name(target_);
    fd_ = detail::create_exclusive(path_);
    if (fd_ >= 0) break;
    if (errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int error = errno;
    path_.clear();
    fail(error);
  }
  // Nobody else knows the name yet: the lock is free.
  ::flock(fd_, LOCK_EX | LOCK_NB);
}

TemporaryFile::~TemporaryFile() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
}

void TemporaryFile::fail(int error) {
  throw std::runtime_error("Cannot write " + label_ + ": " + std::strerror(error));
}

void TemporaryFile::write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

void TemporaryFile::commit() {
  if (::fsync(fd_) != 0 && errno != EINVAL) fail(errno);
  if (std::rename(path_.c_str(), target_.c_str()) != 0) fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail(errno);
  // The rename itself must survive a crash as well.
  sync_folder(target_);
}

}  // namespace pc
