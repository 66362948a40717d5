// The reader's file access and its large buffers (see input_file.h).
#include "json/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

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

std::pair<std::shared_ptr<char>, std::size_t> read_padded_file(const std::string& path) {
  if (auto why = not_a_regular_file(path)) fail("cannot open " + path + ": " + *why);
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open " + path + ": " + std::strerror(errno));
  in.seekg(0, std::ios::end);
  auto size = in.tellg();
  if (size < 0) fail("cannot read " + path);
  in.seekg(0, std::ios::beg);
  auto buffer = padded_buffer(static_cast<std::size_t>(size));
  if (!in.read(buffer.get(), size)) fail("cannot read " + path);
  return {std::move(buffer), static_cast<std::size_t>(size)};
}

}  // namespace detail

}  // namespace pc
