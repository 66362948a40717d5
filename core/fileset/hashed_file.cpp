#include "fileset/hashed_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pc {

namespace {

// Large enough that writing twenty files costs a few thousand calls, small
// enough that twenty of them stay in the cache.
constexpr std::size_t kBufferSize = 1 << 16;

// Every this many bytes the system is asked to start writing what it has:
// the disk then works while the conversion goes on, and the sync at the
// close (which the completion marker waits for) finds little left to do.
// On the closing of 100,000 receipts that sync had been an eighth of the run.
constexpr std::uint64_t kWritebackEvery = std::uint64_t{8} << 20;

}  // namespace

HashedFile::HashedFile() = default;

HashedFile::~HashedFile() { abandon(); }

void HashedFile::open(const std::string& path) { open_with(path, platform::Create::truncate); }

// A new name is a temporary one: locked while written, so that a later run
// removes it only once this process no longer holds it.
bool HashedFile::create_new(const std::string& path) {
  if (!open_with(path, platform::Create::exclusive)) return false;
  file_.try_lock();
  return true;
}

bool HashedFile::open_with(const std::string& path, platform::Create how) {
  abandon();
  path_ = path;
  file_ = platform::open_writing(path, how);
  if (!file_.is_open()) {
    const int error = errno;
    if (error == EEXIST && how == platform::Create::exclusive) return false;
    if (error == ELOOP)
      throw std::runtime_error("Cannot create " + path + ": it is a symbolic link, and the run writes through none");
    throw std::runtime_error("Cannot create " + path + ": " + std::strerror(error));
  }
  hash_ = std::make_unique<Sha256>();
  buffer_.clear();
  buffer_.reserve(kBufferSize);
  size_ = 0;
  written_back_ = 0;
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
  if (!file_.is_open() || buffer_.empty()) return;
  hash_->add(buffer_.data(), buffer_.size());
  if (const int error = file_.write_all(buffer_.data(), buffer_.size())) fail(error);
  size_ += buffer_.size();
  buffer_.clear();
  if (size_ - written_back_ >= kWritebackEvery) {
    file_.start_writeback(written_back_, size_ - written_back_);
    written_back_ = size_;
  }
}

void HashedFile::close() {
  if (!file_.is_open()) return;
  flush();
  if (const int error = file_.sync()) fail(error);
  if (const int error = file_.close()) fail(error);
  if (!cut_) digest_ = hash_->hex();
}

void HashedFile::cut_back(std::uint64_t mark) {
  if (!file_.is_open() || mark >= written_size()) return;
  if (mark >= size_) {
    buffer_.resize(static_cast<std::size_t>(mark - size_));
    return;
  }
  buffer_.clear();
  if (const int error = file_.truncate_at(mark)) fail(error);
  size_ = mark;
  written_back_ = std::min(written_back_, mark);
  cut_ = true;
}

void HashedFile::abandon() noexcept {
  file_.close();
  buffer_.clear();
}

}  // namespace pc
