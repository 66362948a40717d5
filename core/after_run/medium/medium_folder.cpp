/*
 * Sorts the names found in a folder and puts each into either `files` or `refused` of the result.
 * Other kinds than a regular file are turned away by name; a regular file goes through OpenFile,
 * which checks the opened file again and pumps its bytes into a StreamedFile. OpenFile reports its
 * failures as CsvError: read_folder turns that into a refused entry and goes on, while
 * read_folder_file lets it reach the caller.
 */
#include "after_run/medium/medium_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "fileset/folder_path.h"
#include "json/errors.h"
#include "platform/files.h"

namespace pc {

namespace {

class OpenFile {
 public:
  // Refuses a link at the name and anything but a regular file, without
  // waiting for a FIFO's writer.
  explicit OpenFile(const std::string& path) : path_(path) {
    file_ = platform::open_reading(path);
    // POSIX open reports ELOOP when it must not follow links and finds one at the name; the
    // system's own text for it would speak of too many links.
    if (!file_.is_open()) fail(errno == ELOOP ? "a link; not followed" : std::strerror(errno));
    // Cleared so that the reason given for a missing kind is not left over from an earlier call.
    errno = 0;
    const platform::Kind kind = file_.kind();
    if (kind == platform::Kind::missing) fail(std::strerror(errno));
    if (kind != platform::Kind::file) fail("not a file");
    size_ = file_.size();
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Streams the file's bytes, no more than its size when it was opened (a
  // file that grows meanwhile is not read as a whole).
  void stream(StreamedFile& into) {
    char buffer[1 << 16];
    unsigned long long read = 0;
    while (true) {
      const long long n = file_.read(buffer, sizeof buffer);
      if (n < 0) fail(std::strerror(errno));
      if (n == 0) break;
      read += static_cast<unsigned long long>(n);
      // With a size of 100000 the reads may give 65536 and 34464 bytes, then 0. A byte appended
      // meanwhile takes the sum past 100000, and the surplus block is not passed on.
      if (read > size_) fail("it grew while it was read");
      into.add(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    if (read != size_) fail("it shrank while it was read");
  }
  unsigned long long size() const { return size_; }

 private:
  [[noreturn]] void fail(const std::string& why) const { throw CsvError("Cannot read " + path_ + ": " + why); }

  std::string path_;
  platform::File file_;
  unsigned long long size_ = 0;
};

}  // namespace

MediumContents read_folder(const std::string& folder, const HoldWhole& hold, std::size_t max_entries) {
  std::vector<std::string> names;
  if (!platform::list_folder(folder, names, max_entries))
    throw std::runtime_error("Cannot read " + folder + ": " + std::strerror(errno));
  if (names.size() > max_entries)
    throw std::runtime_error("Cannot read " + folder + ": more than " + std::to_string(max_entries) + " names");
  // The order of the findings does not hang on the file system's.
  std::sort(names.begin(), names.end());
  MediumContents contents;
  for (const auto& name : names) {
    const std::string path = in_folder(folder, name);
    const platform::Kind kind = platform::kind_of_name(path);
    if (kind == platform::Kind::missing) {
      contents.refused.emplace_back(name, RefusedEntry::unreadable);
      continue;
    }
    if (kind == platform::Kind::link) {
      contents.refused.emplace_back(name, RefusedEntry::link);
      continue;
    }
    if (kind != platform::Kind::file) {
      contents.refused.emplace_back(name, RefusedEntry::not_a_file);
      continue;
    }
    try {
      // The kind above was asked by name, and the name may stand for something else by now, so
      // OpenFile asks again on what it opened.
      OpenFile file(path);
      StreamedFile streamed(hold && hold(name));
      file.stream(streamed);
      // Reached only when the stream matched the size; a file that changed meanwhile lands in
      // `refused` instead.
      contents.files.emplace(name, streamed.finish());
    } catch (const CsvError&) {
      contents.refused.emplace_back(name, RefusedEntry::unreadable);
    }
  }
  return contents;
}

std::string read_folder_file(const std::string& folder, const std::string& name) {
  OpenFile file(in_folder(folder, name));
  StreamedFile streamed(true, static_cast<std::size_t>(file.size()) + 1);
  file.stream(streamed);
  MediumFile read = streamed.finish();
  return read.bytes ? std::move(*read.bytes) : std::string();
}

}  // namespace pc
