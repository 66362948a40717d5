/*
 * Writes a medium into a zip or tar archive and reads one back, both through libarchive. Writing
 * goes from write_medium_archive, which settles names and order, to write_archive, which streams
 * the files into a temporary file and commits it at the end. Reading rests on ArchivePass: its
 * constructor checks the raw bytes at both ends of the file before libarchive parses it, then
 * next() and read() take turns and count entries and bytes against the limits. Trouble with a
 * single entry is reported to the caller, while trouble with the archive as a whole throws.
 */
#include "after_run/medium/medium_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>

#include "after_run/medium/medium.h"
#include "fileset/c_handle.h"
#include "fileset/folder_path.h"
#include "fileset/stop_request.h"
#include "fileset/temporary_file.h"
#include "json/errors.h"
#include "platform/files.h"
#include "platform/path.h"

namespace pc {

namespace {

namespace fs = std::filesystem;

using Writer = CHandle<archive, archive_write_free>;
using Reader = CHandle<archive, archive_read_free>;
using Entry = CHandle<archive_entry, archive_entry_free>;

std::string error_of(archive* a) {
  // libarchive gives null here when it has recorded no message, and a std::string must not be
  // built from null.
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

Writer open_writer(const std::string& archive_path, int temporary) {
  Writer a(archive_write_new());
  if (!a) throw std::runtime_error("Cannot write " + archive_path + ": out of memory");
  // pax only where plain tar cannot hold a name or a size.
  const int set = archive_format_of(archive_path) == ArchiveFormat::zip
                      ? archive_write_set_format_zip(a.get())
                      : archive_write_set_format_pax_restricted(a.get());
  if (set != ARCHIVE_OK) throw std::runtime_error("Cannot write " + archive_path + ": " + error_of(a.get()));
  // libarchive does not take over a descriptor opened this way: it stays with the TemporaryFile,
  // which still needs it for the commit. Messages name the final path, not the temporary one.
  if (archive_write_open_fd(a.get(), temporary) != ARCHIVE_OK)
    throw std::runtime_error("Cannot write " + archive_path + ": " + error_of(a.get()));
  return a;
}

void add_entry(archive* a, const std::string& archive_path, const ArchiveEntry& item) {
  platform::File file = platform::open_reading_followed(item.source);
  errno = 0;
  const platform::Kind kind = file.is_open() ? file.kind() : platform::Kind::missing;
  if (kind == platform::Kind::missing)
    throw std::runtime_error("Cannot read " + item.source + ": " + std::strerror(errno));
  if (kind != platform::Kind::file) throw std::runtime_error("Cannot read " + item.source + ": not a file");
  // The header precedes the data and states its length, so the size is fixed here and compared
  // with the bytes copied at the end.
  const auto size = static_cast<la_int64_t>(file.size());
  Entry entry(archive_entry_new());
  archive_entry_set_pathname_utf8(entry.get(), item.name.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  // The same mode for each entry, whatever the source file has.
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), size);
  archive_entry_set_mtime(entry.get(), static_cast<time_t>(file.modified()), 0);
  // ARCHIVE_WARN fails here too: a header libarchive could write only with reservations ends the
  // whole archive.
  if (archive_write_header(a, entry.get()) != ARCHIVE_OK)
    throw std::runtime_error("Cannot write " + archive_path + ": " + error_of(a));
  char buffer[1 << 16];
  long long copied = 0;
  long long n;
  while ((n = file.read(buffer, sizeof buffer)) > 0) {
    leave_if_stop_requested();
    if (archive_write_data(a, buffer, static_cast<std::size_t>(n)) != static_cast<la_ssize_t>(n))
      throw std::runtime_error("Cannot write " + archive_path + ": " + error_of(a));
    copied += n;
  }
  // A file that changed its length while it was copied would not match its
  // header.
  if (n < 0 || copied != static_cast<long long>(size))
    throw std::runtime_error("Cannot read " + item.source + " completely");
}

// The name an entry stands for, or why it is not read.
std::optional<RefusedEntry> refusal_of(archive_entry* entry, std::string& name) {
  // Changes the caller's string, so the name is stored without its "./". Only one is dropped:
  // "././a" becomes "./a" and is then refused for its slash.
  if (name.rfind("./", 0) == 0) name.erase(0, 2);
  // Links are tested first, so a link whose name holds a slash is still reported as a link. In the
  // same way a folder "sub/" is reported for its name, not its type.
  if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || archive_entry_filetype(entry) == AE_IFLNK)
    return RefusedEntry::link;
  if (!is_plain_file_name(name)) return RefusedEntry::not_a_file_name;
  if (archive_entry_filetype(entry) != AE_IFREG) return RefusedEntry::not_a_file;
  return std::nullopt;
}

// Up to `size` bytes at `offset`; fewer only at the end of the file.
std::string bytes_at(const platform::File& file, unsigned long long offset, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const long long n = file.read_at(bytes.data() + got, size - got, offset + got);
    // A read error ends the loop just as the end of the file does; callers see a shorter string,
    // not an exception.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

constexpr std::string_view kZipLocalHeader("PK\3\4", 4);
constexpr std::string_view kZipEndRecord("PK\5\6", 4);
constexpr std::size_t kZipEndRecordSize = 22;

// Whether a zip's end record closes the file exactly: found within the last
// 64 KiB and 22 bytes, its comment reaching to the last byte.
bool zip_end_record_closes(const platform::File& fd, unsigned long long size) {
  // 65535 is the longest comment the two length bytes can state, so the record cannot start
  // further from the end than 65557 bytes. The minimum also keeps size - tail_size from wrapping
  // in a shorter file.
  const std::size_t tail_size = static_cast<std::size_t>(std::min<unsigned long long>(size, 65535 + kZipEndRecordSize));
  const std::string tail = bytes_at(fd, size - tail_size, tail_size);
  // Searches backwards and goes on after a mismatch, since a comment may itself contain the
  // signature. The test for 0 is needed because at - 1 would wrap to npos and start the search
  // over without end.
  for (std::size_t at = tail.rfind(kZipEndRecord); at != std::string::npos;
       at = at == 0 ? std::string::npos : tail.rfind(kZipEndRecord, at - 1)) {
    if (at + kZipEndRecordSize > tail.size()) continue;
    // The length is little-endian: bytes 0x2C 0x01 give 44 + 256 = 300.
    const std::size_t comment = static_cast<unsigned char>(tail[at + 20]) | static_cast<unsigned char>(tail[at + 21])
                                                                                << 8;
    // In a file of 1000 bytes a record without a comment must start at 978, and one with a comment
    // of 5 bytes at 973.
    if (at + kZipEndRecordSize + comment == tail.size()) return true;
  }
  return false;
}

// A tar header block: its checksum (bytes 148 to 155, octal) is the sum of
// its bytes with those eight counted as blanks.
bool is_tar_header(std::string_view block) {
  if (block.size() < 512) return false;
  unsigned long sum = 0;
  // The stored sum cannot include itself, so its own eight bytes count as 32 each.
  for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
  unsigned long stored = 0;
  bool digits = false;
  // Skips blanks and NULs before the number and stops at the first other character after it:
  // "001750" followed by NUL and a blank gives 1000. A field without digits is no header.
  for (std::size_t i = 148; i < 156; ++i) {
    const char c = block[i];
    if (c >= '0' && c <= '7') stored = stored * 8 + static_cast<unsigned long>(c - '0'), digits = true;
    else if (digits || (c != ' ' && c != '\0')) break;
  }
  return digits && stored == sum;
}

// Why the file is not one archive of `format` from its first byte to its
// last, or nothing.
std::optional<std::string> framing_problem(const platform::File& fd, unsigned long long size, ArchiveFormat format) {
  const std::string start = bytes_at(fd, 0, 512);
  if (format == ArchiveFormat::zip) {
    // An archive without entries consists of the end record alone, hence the second signature.
    if (!start.starts_with(kZipLocalHeader) && !start.starts_with(kZipEndRecord))
      return "the zip archive does not start with its first entry (data before it, or no zip)";
    if (!zip_end_record_closes(fd, size))
      return "the zip archive has no end record closing it (cut short, or data after it)";
    if (is_tar_header(start)) return "its bytes read as a zip and as a tar archive";
    return std::nullopt;
  }
  // This branch only rules out a zip at the end of the file; whether the bytes are a tar at all is
  // left to libarchive's tar reader.
  if (size >= kZipEndRecordSize && zip_end_record_closes(fd, size))
    return "its bytes read as a tar and as a zip archive";
  return std::nullopt;
}

// The bytes after a tar's end must be the zeros that pad it, nothing else.
bool only_zeros_after(const platform::File& file, unsigned long long offset, unsigned long long size) {
  char buffer[1 << 16];
  while (offset < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<unsigned long long>(sizeof buffer, size - offset));
    const long long n = file.read_at(buffer, want, offset);
    // Bytes that cannot be read count as not zero, so the archive is refused rather than accepted
    // unseen.
    if (n <= 0) return false;
    for (long long i = 0; i < n; ++i)
      if (buffer[i] != 0) return false;
    offset += static_cast<unsigned long long>(n);
  }
  return true;
}

// One archive file opened for one pass over its entries.
class ArchivePass {
 public:
  // open_file() runs among the initialisers and uses path_, which works because path_ is declared
  // before fd_. The steps below build on each other: the size is needed for the framing check, and
  // the format for both that check and the choice of reader.
  ArchivePass(const std::string& path, const ArchiveLimits& limits) : path_(path), limits_(limits), fd_(open_file()) {
    errno = 0;
    const platform::Kind kind = fd_.kind();
    if (kind == platform::Kind::missing) fail(std::strerror(errno));
    if (kind != platform::Kind::file) fail("not a file");
    size_ = fd_.size();
    // A name ending in .zip or .tar decides, and the first bytes only do so for other names. A tar
    // named .zip is therefore not read as a tar but fails the framing check.
    format_ = archive_format_of(path).value_or(sniffed_format());
    if (const auto problem = framing_problem(fd_, size_, format_)) fail(*problem);
    reader_.reset(archive_read_new());
    if (!reader_) fail("out of memory");
    // Only the one format is enabled, so libarchive cannot settle on another. The seekable zip
    // reader goes by the central directory. No decompression filter is enabled, so a compressed
    // tar is not unpacked.
    if (format_ == ArchiveFormat::zip) archive_read_support_format_zip_seekable(reader_.get());
    else archive_read_support_format_tar(reader_.get());
    if (archive_read_open_fd(reader_.get(), fd_.descriptor(), 1 << 16) != ARCHIVE_OK) fail(error_of(reader_.get()));
  }

  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error("Cannot read " + path_ + ": " + why);
  }

  // The next entry, or null at the end.
  archive_entry* next() {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader_.get(), &entry);
    if (status == ARCHIVE_EOF) {
      finish();
      return nullptr;
    }
    // After ARCHIVE_WARN the entry is still usable; with other statuses the pass cannot go on.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) fail(error_of(reader_.get()));
    // Counts entries the caller will refuse or pass over as well. With a limit of 10000 the
    // 10001st entry fails.
    if (++entries_ > limits_.max_entries) fail("more than " + std::to_string(limits_.max_entries) + " entries");
    // Adds up the stated sizes over all entries so far, so an archive that admits to being too
    // large is refused before this entry is unpacked. An entry without a size adds nothing here
    // and is caught by the count in read().
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
      declared_ += static_cast<unsigned long long>(archive_entry_size(entry));
    if (declared_ > bound()) refuse("declares");
    return entry;
  }

  // Streams the entry's bytes into `file`; false with the reason when they
  // cannot be read whole (a CRC or a length that does not match).
  bool read(archive_entry* entry, StreamedFile& file, std::string& why) {
    const bool sized = archive_entry_size_is_set(entry);
    const auto declared = static_cast<unsigned long long>(sized ? archive_entry_size(entry) : 0);
    unsigned long long read = 0;
    char buffer[1 << 16];
    la_ssize_t n;
    while ((n = archive_read_data(reader_.get(), buffer, sizeof buffer)) > 0) {
      read += static_cast<unsigned long long>(n);
      // Counts the bytes that really come out, over all entries read in this pass, since a stated
      // size may be absent or wrong.
      unpacked_ += static_cast<unsigned long long>(n);
      if (unpacked_ > bound()) refuse("unpacks to");
      // Stops before the surplus piece is added. After any false return `file` holds only part of
      // the entry and must be dropped.
      if (sized && read > declared) {
        why = "more bytes than its size";
        return false;
      }
      file.add(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    // A fatal error leaves the reader unusable, so it ends the pass; the lesser errors below cost
    // only this entry, and next() can go on.
    if (n == ARCHIVE_FATAL) fail(error_of(reader_.get()));
    if (n < 0) {
      why = error_of(reader_.get());
      return false;
    }
    if (sized && read != declared) {
      why = "fewer bytes than its size";
      return false;
    }
    return true;
  }

 private:
  platform::File open_file() const {
    // Never waits on a FIFO or a device given as the archive.
    platform::File file = platform::open_reading_followed(path_);
    if (!file.is_open()) fail(std::strerror(errno));
    return file;
  }

  ArchiveFormat sniffed_format() const {
    const std::string start = bytes_at(fd_, 0, 4);
    // Whatever does not start as a zip is tried as a tar.
    return start == kZipLocalHeader || start == kZipEndRecord ? ArchiveFormat::zip : ArchiveFormat::tar;
  }

  unsigned long long bound() const {
    // With the default limits an archive of 100 KiB may unpack to 64 MiB (the floor, as 200 times
    // its size is less), one of 1 MiB to 200 MiB, and one of 30 MiB to 4 GiB (the cap, as 200
    // times its size is more). An empty file counts as one byte.
    return std::min(limits_.max_bytes, std::max(limits_.ratio_floor, limits_.max_ratio * std::max(size_, 1ULL)));
  }

  [[noreturn]] void refuse(const char* verb) const {
    throw ArchiveRefused("Cannot read " + path_ + ": it " + verb + " more than " + std::to_string(bound()) +
                             " bytes unpacked (at most " + std::to_string(limits_.max_ratio) + " times its size, and " +
                             std::to_string(limits_.max_bytes >> 30) + " GiB)",
                         unpacked_);
  }

  void finish() {
    // A zip needs no check here, because its end record was already found to reach the last byte.
    // For a tar the end is known only once the reader has got there, so this waits for the last
    // entry.
    if (format_ == ArchiveFormat::tar) {
      const la_int64_t end = archive_filter_bytes(reader_.get(), 0);
      if (end < 0 || !only_zeros_after(fd_, static_cast<unsigned long long>(end), size_))
        fail("data after the end of the tar archive");
    }
  }

  std::string path_;
  ArchiveLimits limits_;
  platform::File fd_;
  // Declared after fd_ and so destroyed before it: the reader goes while its file still exists.
  Reader reader_;
  unsigned long long size_ = 0;
  ArchiveFormat format_ = ArchiveFormat::tar;
  std::size_t entries_ = 0;
  unsigned long long declared_ = 0;
  unsigned long long unpacked_ = 0;
};

// The entry's name, or why it is not read (its raw name then in `raw`).
std::optional<RefusedEntry> name_of(archive_entry* entry, std::string& name, std::string& raw) {
  const char* text = archive_entry_pathname_utf8(entry);
  // The UTF-8 form is null when the name cannot be converted; the bytes as stored then serve. With
  // neither, the name is empty and refusal_of rejects it.
  if (!text) text = archive_entry_pathname(entry);
  raw = text ? text : "";
  name = raw;
  return refusal_of(entry, name);
}

bool is_dot_folder(archive_entry* entry, const std::string& raw) {
  // An archive made from "." often begins with this entry. It is harmless, but name_of refuses it,
  // as "./" is cut down to an empty name, so it is tested on the raw name.
  return (raw == "." || raw == "./") && archive_entry_filetype(entry) == AE_IFDIR;
}

}  // namespace

std::optional<ArchiveFormat> archive_format_of(const std::string& path) {
  if (path.size() < 4) return std::nullopt;
  std::string end = path.substr(path.size() - 4);
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF, which bytes of a UTF-8 name can be.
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
  const fs::path target = platform::path_of(archive_path);
  // Must come before the new temporary is created, so that the clearing cannot touch it.
  remove_abandoned_temporaries(platform::utf8_of(target.parent_path()), {platform::utf8_of(target.filename())});
  TemporaryFile temporary(archive_path);
  {
    // The inner block frees the writer before the commit, so nothing of libarchive still holds the
    // file when it is renamed.
    Writer a = open_writer(archive_path, temporary.fd());
    for (const auto& item : entries) add_entry(a.get(), archive_path, item);
    // Closing writes the zip's central directory: the archive is whole only
    // after it.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
      throw std::runtime_error("Cannot write " + archive_path + ": " + error_of(a.get()));
  }
  // Reached only when each entry was written and the archive closed; an exception above leaves the
  // target untouched.
  temporary.commit();
}

void write_medium_archive(const std::string& archive_path, const std::string& directory,
                          const std::vector<std::string>& extra_files) {
  std::vector<ArchiveEntry> entries;
  std::set<std::string> names;
  // Refuses a second use of a name before the archive is begun. Extra files lose their folders, so
  // "a/x.log" and "b/x.log" clash, and so does an extra file called index.xml.
  auto add = [&](const std::string& name, const std::string& source) {
    if (!names.insert(name).second)
      throw std::runtime_error("Cannot write " + archive_path + ": two files are called " + name);
    entries.push_back({name, source});
  };
  for (const auto& name : medium_file_names()) add(name, in_folder(directory, name));
  for (const auto& path : extra_files) add(platform::utf8_of(platform::path_of(path).filename()), path);
  const std::string list(kChecksumListName);
  add(list, in_folder(directory, list));
  write_archive(archive_path, entries);
}

ArchiveFiles read_archive(const std::string& archive_path, const HoldWhole& hold, const ArchiveLimits& limits) {
  ArchivePass pass(archive_path, limits);
  ArchiveFiles contents;
  std::string name, raw, why;
  while (archive_entry* entry = pass.next()) {
    // Runs before the test for the "./" folder because it fills `raw`, which that test and the
    // refusals use.
    const auto refused = name_of(entry, name, raw);
    if (is_dot_folder(entry, raw)) continue;
    if (refused) {
      contents.refused.emplace_back(raw, *refused);
      continue;
    }
    // The first entry that was read keeps the name; the data of this one is not read, and next()
    // moves past it.
    if (contents.files.count(name)) {
      contents.refused.emplace_back(name, RefusedEntry::repeated);
      continue;
    }
    // `hold` may be empty, as it is by default, and calling an empty std::function throws; hence
    // the test first.
    StreamedFile file(hold && hold(name));
    if (pass.read(entry, file, why)) contents.files.emplace(name, file.finish());
    else contents.refused.emplace_back(name, RefusedEntry::unreadable);
  }
  return contents;
}

std::string read_archive_entry(const std::string& archive_path, const std::string& name, const ArchiveLimits& limits) {
  try {
    ArchivePass pass(archive_path, limits);
    std::string entry_name, raw, why;
    while (archive_entry* entry = pass.next()) {
      // A refused entry is passed over even if its name matches, so a link called `name` never
      // answers for the file.
      if (name_of(entry, entry_name, raw) || entry_name != name) continue;
      // Held up to the archive's own limit instead of the 16 MiB default, since the caller wants
      // the whole file whatever its size.
      StreamedFile file(true, static_cast<std::size_t>(limits.max_bytes));
      // The first plain file of that name decides: if it cannot be read whole, no later one is
      // tried.
      if (!pass.read(entry, file, why)) throw CsvError("Cannot read " + name + " in " + archive_path + ": " + why);
      MediumFile read = file.finish();
      if (!read.bytes) throw CsvError("Cannot read " + name + " in " + archive_path + ": too large");
      return std::move(*read.bytes);
    }
  } catch (const ArchiveRefused&) {
    // ArchiveRefused is a std::runtime_error too, so it must be caught before the next handler,
    // which would turn it into a CsvError and lose the count of unpacked bytes.
    throw;
  } catch (const std::runtime_error& e) {
    // A CsvError thrown above already names entry and archive and goes on unchanged; other runtime
    // errors, such as those of fail(), become one, so callers handle a bad archive like a bad CSV
    // file.
    if (dynamic_cast<const CsvError*>(&e)) throw;
    throw CsvError(e.what());
  }
  throw CsvError(archive_path + " holds no " + name);
}

}  // namespace pc
