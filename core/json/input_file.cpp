// The reader's file access and its large buffers (see input_file.h).
#include "json/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "json/reader_internal.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace pc {

std::optional<std::string> not_a_regular_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;  // opening it names why
  if (S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return "Is a directory";
  if (S_ISFIFO(st.st_mode)) return "Is a FIFO (named pipe), not a regular file";
  if (S_ISSOCK(st.st_mode)) return "Is a socket, not a regular file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "Is a device, not a regular file";
  return "Is not a regular file";
}

namespace detail {

namespace {

// Buffers from this size on are asked for in huge pages: every first touch
// of a 4 KiB page is a page fault, which on a virtual machine costs more
// than reading the page.
constexpr std::size_t kHugePagesFrom = std::size_t{8} << 20;

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14; older kernels refuse it, which is harmless
#endif

}  // namespace

// `length` bytes for the text plus kPadding zero bytes after them, which the
// parser may read.
std::shared_ptr<char> padded_buffer(std::size_t length) {
  const std::size_t size = length + kPadding;
#ifdef __linux__
  if (size >= kHugePagesFrom) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      // Hints only; fresh pages are zero either way. Faulting the pages in
      // up front, before the read fills them, measured ten times cheaper
      // than taking the faults one by one inside the read.
      (void)madvise(p, size, MADV_HUGEPAGE);
      (void)madvise(p, size, kPopulateWrite);
      return std::shared_ptr<char>(static_cast<char*>(p), [size](char* q) { munmap(q, size); });
    }
  }
#endif
  std::shared_ptr<char> buffer(new char[size], std::default_delete<char[]>());
  std::memset(buffer.get() + length, 0, kPadding);
  return buffer;
}

InputFile::InputFile(const std::string& path) : path_(path) {
  if (auto why = not_a_regular_file(path)) fail("cannot open " + path + ": " + *why);
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) fail("cannot open " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size < 0) {
    ::close(fd_);
    fail("cannot read " + path);
  }
  size_ = static_cast<std::size_t>(st.st_size);
#ifdef POSIX_FADV_SEQUENTIAL
  (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void InputFile::read(std::size_t offset, char* dest, std::size_t length) const {
  while (length > 0) {
    const ssize_t got = ::pread(fd_, dest, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // A file that shrank since it was opened cannot be read as it was.
    if (got <= 0) fail("cannot read " + path_);
    dest += got;
    offset += static_cast<std::size_t>(got);
    length -= static_cast<std::size_t>(got);
  }
}

}  // namespace detail

}  // namespace pc
