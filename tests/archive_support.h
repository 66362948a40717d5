// Archives for the tests, through libarchive's own interface rather than the
// program's: listing what an archive holds, and building archives the
// program would never write (links, paths, repeated names) to hand to it.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pc::test {

// Every entry in the order of the archive: name and bytes.
inline std::vector<std::pair<std::string, std::string>> archive_entries(const std::string& path) {
  archive* a = archive_read_new();
  archive_read_support_format_all(a);
  archive_read_support_filter_all(a);
  if (archive_read_open_filename(a, path.c_str(), 1 << 16) != ARCHIVE_OK) {
    archive_read_free(a);
    throw std::runtime_error("cannot open " + path);
  }
  std::vector<std::pair<std::string, std::string>> entries;
  archive_entry* entry;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    std::string bytes;
    char buffer[4096];
    la_ssize_t n;
    while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    entries.emplace_back(archive_entry_pathname(entry), std::move(bytes));
  }
  archive_read_free(a);
  return entries;
}

inline std::vector<std::string> names_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.first);
  return names;
}

struct RawEntry {
  enum Kind { file, symlink, hardlink, folder } kind = file;
  std::string name;
  std::string bytes;   // of a file
  std::string target;  // of a link
};

// A .tar (or .zip when the name ends so) holding exactly `entries`.
inline void write_raw_archive(const std::string& path, const std::vector<RawEntry>& entries) {
  archive* a = archive_write_new();
  const bool zip = path.size() >= 4 && path.compare(path.size() - 4, 4, ".zip") == 0;
  if (zip) archive_write_set_format_zip(a);
  else archive_write_set_format_pax_restricted(a);
  archive_write_open_filename(a, path.c_str());
  for (const auto& raw : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, raw.name.c_str());
    archive_entry_set_perm(entry, 0644);
    switch (raw.kind) {
      case RawEntry::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(raw.bytes.size()));
        break;
      case RawEntry::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, raw.target.c_str());
        break;
      case RawEntry::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, raw.target.c_str());
        break;
      case RawEntry::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
    }
    archive_write_header(a, entry);
    if (raw.kind == RawEntry::file) archive_write_data(a, raw.bytes.data(), raw.bytes.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace pc::test
