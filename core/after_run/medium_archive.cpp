/*
 * Packs files into a zip or tar and unpacks such an archive into memory, both through libarchive.
 * Writing goes to a temporary file that takes the target's name only after every entry is in and
 * the archive is closed; any failure before that is thrown and skips the commit. Reading walks the
 * headers once, sorts each entry into kept bytes or a refusal with its reason, and gives up on the
 * whole archive when it is damaged or passes a limit.
 */
#include "after_run/medium_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>

#include "after_run/medium.h"
#include "fileset/stop_request.h"
#include "fileset/temporary_file.h"

namespace pc {

namespace {

namespace fs = std::filesystem;

// Frees the handle on every way out, exceptions included. The result of the free is dropped, which
// is why write_archive closes explicitly and checks that.
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using Writer = std::unique_ptr<archive, WriteFree>;
using Reader = std::unique_ptr<archive, ReadFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

std::string error_of(archive* a) {
  // libarchive gives null when no message is set, and a std::string must not be built from null.
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

// The format comes from the final name although the bytes go to the temporary's descriptor. Any
// name but a zip gets the tar format here, so write_archive turns other endings away first.
Writer open_writer(const std::string& archive_path, int temporary) {
  Writer a(archive_write_new());
  if (!a) throw std::runtime_error("Cannot write " + archive_path + ": out of memory");
  // pax only where plain tar cannot hold a name or a size.
  const int set = archive_format_of(archive_path) == ArchiveFormat::zip
                      ? archive_write_set_format_zip(a.get())
                      : archive_write_set_format_pax_restricted(a.get());
  if (set != ARCHIVE_OK) throw std::runtime_error("Cannot write " + archive_path + ": " + error_of(a.get()));
  if (archive_write_open_fd(a.get(), temporary) != ARCHIVE_OK)
    throw std::runtime_error("Cannot write " + archive_path + ": " + error_of(a.get()));
  return a;
}

void add_entry(archive* a, const std::string& archive_path, const ArchiveEntry& item) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(item.source.c_str(), "rb"), &std::fclose);
  struct stat info {};
  if (!file || ::fstat(::fileno(file.get()), &info) != 0)
    throw std::runtime_error("Cannot read " + item.source + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw std::runtime_error("Cannot read " + item.source + ": not a file");
  Entry entry(archive_entry_new());
  archive_entry_set_pathname_utf8(entry.get(), item.name.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  // The header goes out before the data, so the size is fixed here and the bytes copied below are
  // held against it.
  archive_entry_set_size(entry.get(), info.st_size);
  archive_entry_set_mtime(entry.get(), info.st_mtime, 0);
  if (archive_write_header(a, entry.get()) != ARCHIVE_OK)
    throw std::runtime_error("Cannot write " + archive_path + ": " + error_of(a));
  char buffer[1 << 16];
  long long copied = 0;
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    leave_if_stop_requested();
    // A short write counts as a failure just as a negative result does.
    if (archive_write_data(a, buffer, n) != static_cast<la_ssize_t>(n))
      throw std::runtime_error("Cannot write " + archive_path + ": " + error_of(a));
    copied += static_cast<long long>(n);
  }
  // A file that changed its length while it was copied would not match its
  // header.
  if (std::ferror(file.get()) || copied != static_cast<long long>(info.st_size))
    throw std::runtime_error("Cannot read " + item.source + " completely");
}

// The name an entry stands for, or why it is not read.
std::optional<RefusedEntry> refusal_of(archive_entry* entry, std::string& name) {
  // Changes the caller's string, so "./index.xml" is kept as "index.xml". One prefix is dropped:
  // "././a" becomes "./a" and is then refused for its slash.
  if (name.rfind("./", 0) == 0) name.erase(0, 2);
  // Asked before the name, so a link with a path is reported as a link. A hard link in a tar can
  // carry the type of a regular file, hence the question for its target.
  if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || archive_entry_filetype(entry) == AE_IFLNK)
    return RefusedEntry::link;
  if (!is_plain_file_name(name)) return RefusedEntry::not_a_file_name;
  if (archive_entry_filetype(entry) != AE_IFREG) return RefusedEntry::not_a_file;
  return std::nullopt;
}

}  // namespace

std::optional<ArchiveFormat> archive_format_of(const std::string& path) {
  if (path.size() < 4) return std::nullopt;
  // Only the last four characters count: "A.ZIP" gives zip, "x.tar.gz" ends in "r.gz" and gives
  // nothing.
  std::string end = path.substr(path.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
  if (end == ".zip") return ArchiveFormat::zip;
  if (end == ".tar") return ArchiveFormat::tar;
  return std::nullopt;
}

void write_archive(const std::string& archive_path, const std::vector<ArchiveEntry>& entries) {
  if (!archive_format_of(archive_path))
    throw std::runtime_error("Cannot write " + archive_path + ": the name does not end in .zip or .tar");
  // Beside the archive, so that the rename stays within one file system;
  // what a killed run left there goes first.
  const fs::path target(archive_path);
  remove_abandoned_temporaries(target.parent_path().string(), {target.filename().string()});
  TemporaryFile temporary(archive_path);
  {
    // The inner block ends the writer's life before the commit, so nothing holds the temporary's
    // descriptor for writing when it is renamed.
    Writer a = open_writer(archive_path, temporary.fd());
    for (const auto& item : entries) add_entry(a.get(), archive_path, item);
    // Closing writes the zip's central directory: the archive is whole only
    // after it.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
      throw std::runtime_error("Cannot write " + archive_path + ": " + error_of(a.get()));
  }
  temporary.commit();
}

void write_medium_archive(const std::string& archive_path, const std::string& directory,
                          const std::vector<std::string>& extra_files) {
  std::vector<ArchiveEntry> entries;
  std::set<std::string> names;
  auto add = [&](const std::string& name, const std::string& source) {
    // Extra files lose their folders, so "a/validation.log" and "b/validation.log" collide here,
    // before anything is written.
    if (!names.insert(name).second)
      throw std::runtime_error("Cannot write " + archive_path + ": two files are called " + name);
    entries.push_back({name, source});
  };
  for (const auto& name : medium_file_names()) add(name, (fs::path(directory) / name).string());
  for (const auto& path : extra_files) add(fs::path(path).filename().string(), path);
  const std::string list(kChecksumListName);
  add(list, (fs::path(directory) / list).string());
  write_archive(archive_path, entries);
}

ArchiveFiles read_archive(const std::string& archive_path) {
  Reader a(archive_read_new());
  if (!a) throw std::runtime_error("Cannot read " + archive_path + ": out of memory");
  // Just these two formats are enabled, and libarchive picks between them by content, not by the
  // file's name. No compression filter is enabled, so a gzipped tar is not unpacked.
  archive_read_support_format_zip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_filename(a.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK)
    throw std::runtime_error("Cannot read " + archive_path + ": " + error_of(a.get()));
  ArchiveFiles contents;
  unsigned long long total = 0;
  std::size_t count = 0;
  archive_entry* entry = nullptr;
  int status;
  while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
    // Counts every header, refused ones and the "./" folder too: 10000 pass, the next one throws.
    if (++count > kMaxArchiveEntries)
      throw std::runtime_error("Cannot read " + archive_path + ": more than " + std::to_string(kMaxArchiveEntries) +
                               " entries");
    const char* raw = archive_entry_pathname_utf8(entry);
    if (!raw) raw = archive_entry_pathname(entry);
    std::string name = raw ? raw : "";
    if ((name == "." || name == "./") && archive_entry_filetype(entry) == AE_IFDIR) continue;
    if (const auto refused = refusal_of(entry, name)) {
      // Reports the name as the archive spells it, since refusal_of may have cut its "./".
      contents.refused.emplace_back(raw ? raw : "", *refused);
      continue;
    }
    // Compared after the cut, so "./a" following "a" is a repeat. The first one's bytes stay.
    if (contents.files.count(name)) {
      contents.refused.emplace_back(name, RefusedEntry::repeated);
      continue;
    }
    std::string bytes;
    char buffer[1 << 16];
    la_ssize_t n;
    while ((n = archive_read_data(a.get(), buffer, sizeof buffer)) > 0) {
      total += static_cast<unsigned long long>(n);
      // The sum runs over the unpacked bytes of all entries and is tested before the block is
      // appended, so memory stays bounded however small the archive is. Exactly 4 GiB still
      // passes.
      if (total > kMaxArchiveBytes)
        throw std::runtime_error("Cannot read " + archive_path + ": it holds more than " +
                                 std::to_string(kMaxArchiveBytes >> 30) + " GiB");
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (n == ARCHIVE_FATAL) throw std::runtime_error("Cannot read " + archive_path + ": " + error_of(a.get()));
    // A lesser error costs just this entry: its partial bytes are dropped and the loop goes on to
    // the next header.
    if (n < 0) contents.refused.emplace_back(name, RefusedEntry::unreadable);
    else contents.files.emplace(std::move(name), std::move(bytes));
  }
  // The loop also ends on a damaged header; without this test the entries read so far would pass
  // for the whole archive.
  if (status != ARCHIVE_EOF) throw std::runtime_error("Cannot read " + archive_path + ": " + error_of(a.get()));
  return contents;
}

}  // namespace pc
