// The medium as one archive file (.zip or .tar): written from a folder of
// the export, and read back for the check of a medium someone was handed.
// Reading never writes an entry to disk, so no name in an archive can reach
// a path outside it, and it reads what unpacking tools read: a zip through
// its central directory, and nothing that is two archives at once.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "after_run/medium/medium_contents.h"

namespace pc {

enum class ArchiveFormat { zip, tar };

// The format a name asks for: ".zip" or ".tar" at its end, in any case;
// nothing for any other name.
std::optional<ArchiveFormat> archive_format_of(const std::string& path);

struct ArchiveEntry {
  std::string name;    // the name in the archive
  std::string source;  // the file whose bytes it holds
};

// Writes the entries, in their order, into a new archive at `archive_path`
// in the format its name asks for. The archive is written under a temporary
// name beside it and renamed into place when complete, so a failure leaves
// neither a half-written archive nor the temporary file behind (an archive
// already there stays as it was). Throws std::runtime_error naming the path
// that failed.
void write_archive(const std::string& archive_path, const std::vector<ArchiveEntry>& entries);

// Writes the medium in `directory` into an archive: the twenty files,
// index.xml, the document type, then each of `extra_files` (paths, stored
// under their file names; validation.log, for one), SHA256SUMS last. Throws
// std::runtime_error as write_archive does, and when two files would have
// the same name.
void write_medium_archive(const std::string& archive_path, const std::string& directory,
                          const std::vector<std::string>& extra_files);

struct ArchiveLimits {
  // What an archive unpacks to at most, over all entries: well above any
  // export this program writes, and a bound for an archive built to swell.
  unsigned long long max_bytes = 4ULL << 30;
  // Unpacked bytes per byte of the archive file, once more than
  // `ratio_floor` is unpacked: text compresses tenfold or so, a bomb a
  // thousandfold.
  unsigned long long max_ratio = 200;
  unsigned long long ratio_floor = 64ULL << 20;
  std::size_t max_entries = 10000;
};

// An archive that would unpack beyond the limits; refused as soon as that
// shows (from the sizes a zip declares, before anything is unpacked).
class ArchiveRefused : public std::runtime_error {
 public:
  ArchiveRefused(const std::string& what, unsigned long long unpacked)
      : std::runtime_error(what), unpacked_(unpacked) {}
  // The bytes unpacked before the refusal.
  unsigned long long unpacked() const { return unpacked_; }

 private:
  unsigned long long unpacked_;
};

using ArchiveFiles = MediumContents;

// Reads every entry of a .zip or .tar archive once, streaming: hashes each
// plain file and holds the bytes only of those `hold` asks for; a "./"
// before a name is dropped, a "./" folder entry passed over. A zip is read
// through its central directory, as unpacking tools read it. Throws
// std::runtime_error naming the archive when it cannot be opened or read as
// one (cut short, data before or after the archive, bytes that read as both
// formats), and ArchiveRefused when it unpacks beyond `limits`.
ArchiveFiles read_archive(const std::string& archive_path, const HoldWhole& hold = nullptr,
                          const ArchiveLimits& limits = {});

// The bytes of the plain file `name` in the archive, read again on its own.
// Throws CsvError when the archive holds no such file or it cannot be read,
// ArchiveRefused beyond `limits`.
std::string read_archive_entry(const std::string& archive_path, const std::string& name,
                               const ArchiveLimits& limits = {});

inline constexpr unsigned long long kMaxArchiveBytes = ArchiveLimits{}.max_bytes;
inline constexpr std::size_t kMaxArchiveEntries = ArchiveLimits{}.max_entries;

}  // namespace pc
