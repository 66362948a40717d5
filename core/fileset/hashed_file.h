// One file of the export as it is written: its own buffer, every write
// checked, and the SHA-256 of its bytes taken as they pass, so that the
// completion marker can name each file's size and digest without reading a
// byte back. A write error names this file at once; waiting for the close
// would blame whichever file happened to be closed first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fileset/sha256.h"
#include "platform/files.h"

namespace pc {

class HashedFile {
 public:
  HashedFile();
  ~HashedFile();
  HashedFile(const HashedFile&) = delete;
  HashedFile& operator=(const HashedFile&) = delete;

  // Creates (or empties) the file. A symbolic link at `path` is refused,
  // never followed. Throws std::runtime_error naming the path.
  void open(const std::string& path);
  // Creates a new file that must not exist yet (a temporary name); false
  // when something of that name exists.
  bool create_new(const std::string& path);
  bool is_open() const { return file_.is_open(); }

  // Throws std::runtime_error naming the file when the bytes cannot be
  // written (disk full, I/O error).
  void write(std::string_view bytes);
  // Writes what is buffered.
  void flush();
  // Writes what is buffered, makes it durable and closes the file. Throws
  // std::runtime_error naming the file.
  void close();
  // Closes without writing what is buffered, for a run that failed; never throws.
  void abandon() noexcept;
  // Bytes written so far, buffered ones included: a mark to cut back to.
  std::uint64_t written_size() const { return size_ + buffer_.size(); }
  // Drops every byte written after `mark` (an earlier written_size()): from
  // the buffer, and from the file when it was written out already. The
  // digest then no longer describes the file, so none is given at close:
  // for a run that fails. Throws std::runtime_error naming the file.
  void cut_back(std::uint64_t mark);

  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  // The lowercase hex SHA-256 of every byte written; valid after close.
  const std::string& sha256() const { return digest_; }

 private:
  // False when `how` is exclusive and the name exists.
  bool open_with(const std::string& path, platform::Create how);
  [[noreturn]] void fail(int error) const;

  std::unique_ptr<Sha256> hash_;
  std::string path_;
  platform::File file_;
  std::string buffer_;
  std::uint64_t size_ = 0;          // bytes written out
  std::uint64_t written_back_ = 0;  // bytes the system was asked to put on the disk
  bool cut_ = false;                // bytes that were hashed have been cut off
  std::string digest_;
};

}  // namespace pc
