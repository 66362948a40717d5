// The file calls of POSIX systems (Linux first): what core/platform/files.h
// promises, as the tool always did it there.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/files.h"

namespace pc::platform {

namespace {

Kind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return Kind::file;
  if (S_ISDIR(mode)) return Kind::folder;
  if (S_ISLNK(mode)) return Kind::link;
  if (S_ISFIFO(mode)) return Kind::fifo;
  if (S_ISSOCK(mode)) return Kind::socket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return Kind::device;
  return Kind::other;
}

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14; older kernels refuse it, which is harmless
#endif

}  // namespace

Kind kind_of_name(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? kind_of_mode(st.st_mode) : Kind::missing;
}

Kind kind_of_target(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? kind_of_mode(st.st_mode) : Kind::missing;
}

bool size_of_target(const std::string& path, std::uint64_t& size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

long long File::read(void* buffer, std::size_t size) {
  while (true) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

long long File::read_at(void* buffer, std::size_t size, std::uint64_t offset) const {
  while (true) {
    const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

int File::write_all(const void* bytes, std::size_t size) {
  const char* at = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, at + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int File::sync() { return ::fsync(fd_) != 0 && errno != EINVAL ? errno : 0; }

void File::start_writeback(std::uint64_t offset, std::uint64_t length) {
#ifdef __linux__
  (void)::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)length;
#endif
}

int File::truncate_at(std::uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 || ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0)
    return errno;
  return 0;
}

int File::try_lock() {
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return 0;
  return errno == EINTR ? EWOULDBLOCK : errno;
}

Kind File::kind() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? kind_of_mode(st.st_mode) : Kind::missing;
}

std::uint64_t File::size() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::int64_t File::modified() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_mtime) : 0;
}

int File::close() {
  const int fd = release();
  return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}

std::FILE* stream_of(File& file, const char* mode) {
  std::FILE* stream = ::fdopen(file.descriptor(), mode);
  if (stream) file.release();
  return stream;
}

File open_reading(const std::string& path) {
  return File(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

File open_reading_followed(const std::string& path) {
  return File(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

File open_writing(const std::string& path, Create how) {
  int flags = O_NOFOLLOW | O_CLOEXEC | O_CREAT;
  switch (how) {
    case Create::truncate: flags |= O_WRONLY | O_TRUNC; break;
    case Create::append: flags |= O_WRONLY | O_APPEND; break;
    case Create::exclusive: flags |= O_WRONLY | O_EXCL; break;
    case Create::keep: flags |= O_RDWR; break;
  }
  return File(::open(path.c_str(), flags, 0666));
}

File open_folder(const std::string& path) { return File(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

const void* map_reading(const File& file, std::size_t size) {
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.descriptor(), 0);
  if (data == MAP_FAILED) return nullptr;
  ::madvise(data, size, MADV_SEQUENTIAL);
  return data;
}

void unmap(const void* data, std::size_t size) { ::munmap(const_cast<void*>(data), size); }

void sync_folder(const std::string& folder) {
  File dir = open_folder(folder);
  if (dir.is_open()) ::fsync(dir.descriptor());
}

int remove_name(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int replace_name(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool list_folder(const std::string& folder, std::vector<std::string>& names, std::size_t limit) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
    if (names.size() > limit) break;
  }
  ::closedir(dir);
  return true;
}

bool random_bytes(void* bytes, std::size_t size) { return ::getrandom(bytes, size, 0) == static_cast<ssize_t>(size); }

long process_id() { return static_cast<long>(::getpid()); }

std::shared_ptr<char> large_zeroed_buffer(std::size_t size) {
#ifdef __linux__
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Hints only; fresh pages are zero either way. Faulting the pages in up
  // front, before the read fills them, measured ten times cheaper than
  // taking the faults one by one inside the read.
  (void)::madvise(p, size, MADV_HUGEPAGE);
  (void)::madvise(p, size, kPopulateWrite);
  return std::shared_ptr<char>(static_cast<char*>(p), [size](char* q) { ::munmap(q, size); });
#else
  (void)size;
  return nullptr;
#endif
}

void expect_sequential_reading(const File& file) {
#ifdef POSIX_FADV_SEQUENTIAL
  (void)::posix_fadvise(file.descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
#else
  (void)file;
#endif
}

}  // namespace pc::platform
