// The floor every other stage stands on: the few things the tool asks of the
// operating system about files and folders, in one place, so the rest of the
// program is the same on every system it is built for. Errors come back as
// errno values (std::strerror names them), on Windows mapped from the
// system's own codes, so a message reads alike on both. Paths are UTF-8 on
// every system; on Windows they are widened for the system's wide calls.
//
// What the tool counts on, and how each system gives it:
// - no link followed: O_NOFOLLOW / lstat here, reparse points there (ELOOP);
// - a lock another process can test without waiting: flock / LockFileEx;
// - bytes and renames that survive a crash: fsync of the file and its folder /
//   FlushFileBuffers and MoveFileExW with MOVEFILE_WRITE_THROUGH.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace pc::platform {

// What a name stands for.
enum class Kind { missing, file, folder, link, fifo, socket, device, other };

// The kind of `path` itself: a link is Kind::link, never followed. Kind::missing
// also when it cannot be looked at.
Kind kind_of_name(const std::string& path);
// The kind of what `path` leads to, links followed; Kind::missing when it
// cannot be looked at (opening it then names why).
Kind kind_of_target(const std::string& path);
// The size of what `path` leads to, links followed; false when it cannot be
// looked at.
bool size_of_target(const std::string& path, std::uint64_t& size);

// How a file is opened for writing.
enum class Create {
  truncate,   // made or emptied
  append,     // made or added to
  exclusive,  // made anew; EEXIST when anything has the name, a link included
  keep,       // made or opened as it is, for reading and writing (a lock file)
};

// An open file, closed when the object goes. Every call that can fail gives
// 0 or an errno value.
class File {
 public:
  File() = default;
  explicit File(int descriptor) : fd_(descriptor) {}
  ~File();
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // A C runtime descriptor, for libraries that take one (libarchive, stdio).
  int descriptor() const { return fd_; }
  // Gives up ownership of the descriptor.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Bytes read (0 at the end), or -1 with errno set; an interruption is
  // retried.
  long long read(void* buffer, std::size_t size);
  // Up to `size` bytes at `offset`, leaving the position alone; as read().
  long long read_at(void* buffer, std::size_t size, std::uint64_t offset) const;
  // Writes every byte: 0, or the errno (ENOSPC when the device takes no more).
  int write_all(const void* bytes, std::size_t size);
  // Makes the written bytes durable; a file that cannot be synced (a pipe)
  // counts as done.
  int sync();
  // Asks the system to start writing `length` bytes from `offset` to the
  // disk now, without waiting: the later sync() then has less to wait for.
  // Only a hint: where there is no such call, nothing happens.
  void start_writeback(std::uint64_t offset, std::uint64_t length);
  // Cuts the file to `size` bytes and writes on from there.
  int truncate_at(std::uint64_t size);
  // Takes the exclusive lock without waiting: 0, EWOULDBLOCK while another
  // holds it, or another errno.
  int try_lock();
  // The kind and size of what is open.
  Kind kind() const;
  std::uint64_t size() const;
  // When the file was last changed, in seconds since 1970 (UTC).
  std::int64_t modified() const;
  // Closes now: 0 or the errno of the close.
  int close();

 private:
  int fd_ = -1;
};

// A stdio stream that takes the file over (`file` is then closed); null with
// errno set, the file still open, when none can be made.
std::FILE* stream_of(File& file, const char* mode);

// Opens for reading, never through a link (ELOOP) and never waiting for a
// FIFO's writer. Not open, errno set, on failure.
File open_reading(const std::string& path);
// Opens for reading, links followed, never waiting for a FIFO's writer.
File open_reading_followed(const std::string& path);
// Opens for writing, never through a link (ELOOP). Not open, errno set, on
// failure.
File open_writing(const std::string& path, Create how);
// Opens a folder so that it can carry a lock and be synced. Not open, errno
// set, on failure.
File open_folder(const std::string& path);
// The first `size` (> 0) bytes of an open file mapped read-only, for one
// reading from start to end; null with errno set when it cannot be mapped.
const void* map_reading(const File& file, std::size_t size);
void unmap(const void* data, std::size_t size);

// Makes the names in `folder` durable (after a rename); best effort.
void sync_folder(const std::string& folder);

// Removes the name (never what a link leads to): 0 or errno.
int remove_name(const std::string& path);
// Renames `from` to `to`, replacing what `to` names (a link is replaced, not
// followed), durably where the system offers it: 0 or errno.
int replace_name(const std::string& from, const std::string& to);
// The names in `folder` but "." and "..", in the system's order, and no more
// than `limit` + 1 of them (a caller refusing more than `limit` need not
// hold them all). False with errno set when it cannot be read.
bool list_folder(const std::string& folder, std::vector<std::string>& names, std::size_t limit = SIZE_MAX);

// Fills `bytes` from the system's source of random numbers; false when it
// gives none.
bool random_bytes(void* bytes, std::size_t size);
// This process's number.
long process_id();

// At least `size` zeroed bytes in pages of their own for a large buffer, or
// null when the system offers nothing better than the heap.
std::shared_ptr<char> large_zeroed_buffer(std::size_t size);

// A hint that `file` is read from start to end; the system may read ahead.
void expect_sequential_reading(const File& file);

}  // namespace pc::platform
