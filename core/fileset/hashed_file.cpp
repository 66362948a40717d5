#include "fileset/hashed_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pc {

namespace {

// Large enough that writing twenty files costs a few thousand calls, small
// enough that twenty of them stay in the cache.
constexpr std::size_t kBufferSize = 1 << 16;

std::string hex(const unsigned char* bytes, unsigned length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (unsigned i = 0; i < length; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0xF]);
  }
  return text;
}

}  // namespace

struct HashedFile::Digest {
  Digest() : ctx(EVP_MD_CTX_new()) {
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 is unavailable");
  }
  ~Digest() { EVP_MD_CTX_free(ctx); }
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
  EVP_MD_CTX* ctx;
};

HashedFile::HashedFile() = default;

HashedFile::~HashedFile() { abandon(); }

void HashedFile::open(const std::string& path) { open_with(path, O_CREAT | O_TRUNC); }

bool HashedFile::create_new(const std::string& path) { return open_with(path, O_CREAT | O_EXCL); }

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
  hash_ = std::make_unique<Digest>();
  buffer_.clear();
  buffer_.reserve(kBufferSize);
  size_ = 0;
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
  EVP_DigestUpdate(hash_->ctx, buffer_.data(), buffer_.size());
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
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(hash_->ctx, md, &length);
  digest_ = hex(md, length);
}

void HashedFile::abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

}  // namespace pc
