// The medium as one archive file (.zip or .tar): written from a folder of
// the export, and read back into memory for the check of a medium someone
// was handed. Reading never writes an entry to disk, so no name in an archive
// can reach a path outside it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

enum class RefusedEntry {
  not_a_file_name,  // holds "/", "\" or "..", is absolute or empty
  link,             // a symbolic or hard link, not followed
  not_a_file,       // a folder or a device
  repeated,         // a second entry of a name already read
  unreadable,       // its bytes cannot be read
};

struct ArchiveFiles {
  std::map<std::string, std::string> files;                   // plain file name -> bytes
  std::vector<std::pair<std::string, RefusedEntry>> refused;  // in the order of the archive
};

// Reads every plain file of a .zip or .tar archive into memory; a "./"
// before a name is dropped, a "./" folder entry passed over. Throws
// std::runtime_error naming the archive when it cannot be opened or read as
// one, or when it holds more than the medium check takes in (see
// kMaxArchiveBytes).
ArchiveFiles read_archive(const std::string& archive_path);

// What read_archive takes in at most, over all entries: well above any
// export this program writes, and a bound for an archive built to swell.
inline constexpr unsigned long long kMaxArchiveBytes = 4ULL << 30;
inline constexpr std::size_t kMaxArchiveEntries = 10000;

}  // namespace pc
