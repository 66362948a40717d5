#include "fileset/hashed_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pc {

namespace {

// Large enough that writing twenty files costs a few thousand calls, small
// enough that twenty of them stay in the cache.
constexpr std::size_t kBufferSize = 1 << 16;

}  // namespace

HashedFile::HashedFile() = default;

HashedFile::~HashedFile() { abandon(); }

void HashedFile::open(const std::string& path) { open_with(path, O_CREAT | O_TRUNC); }

// A new name is a temporary one: locked while written, so that a later run
// removes it only once this process no longer holds it.
bool HashedFile::create_new(const std::string& path) {
  if (!open_with(path, O_CREAT | O_EXCL)) return false;
  ::flock(fd_, LOCK_EX | LOCK_NB);
  return true;
}

bool HashedFile::open_with(const std::string& path, int flags) {
  abandon();
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | flags, 0666);
  if (fd_ < 0) {
    const int error = errno;
    if (error == EEXIST && (flags & O_EXCL)) return false;
    if (error == ELOOP)
      throw std::runtime_error("Cannot create " + path + ": it is a symbolic link, and the run writes through none");
    throw std::runtime_error("Cannot create " + path + ": " + std::strerror(error));
  }
  hash_ = std::make_unique<Sha256>();
  buffer_.clear();
  buffer_.reserve(kBufferSize);
  size_ = 0;
  cut_ = false;
  digest_.clear();
  return true;
}

void HashedFile::fail(int error) const {
  throw std::runtime_error("Cannot write " + path_ + ": " + std::strerror(error));
}

void HashedFile::write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBufferSize) flush();
  buffer_.append(bytes);
}

void HashedFile::flush() {
  if (fd_ < 0 || buffer_.empty()) return;
  hash_->add(buffer_.data(), buffer_.size());
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  size_ += buffer_.size();
  buffer_.clear();
}

void HashedFile::close() {
  if (fd_ < 0) return;
  flush();
  if (::fsync(fd_) != 0 && errno != EINVAL) fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail(errno);
  if (!cut_) digest_ = hash_->hex();
}

void HashedFile::cut_back(std::uint64_t mark) {
  if (fd_ < 0 || mark >= written_size()) return;
  if (mark >= size_) {
    buffer_.resize(static_cast<std::size_t>(mark - size_));
    return;
  }
  buffer_.clear();
  if (::ftruncate(fd_, static_cast<off_t>(mark)) != 0 || ::lseek(fd_, static_cast<off_t>(mark), SEEK_SET) < 0)
    fail(errno);
  size_ = mark;
  cut_ = true;
}

void HashedFile::abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

}  // namespace pc
