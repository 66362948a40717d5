// The folder an export is written into, and what makes it trustworthy: a
// folder is complete only when the run that wrote it finished, and nothing
// in it vouches for another run.
//
// - The completion marker (.export-complete) is removed before a run empties
//   any file and written last, after every file is closed and durable. It
//   names each file's size and SHA-256, taken while the bytes were written.
//   A killed or failed run therefore leaves a folder without a marker, and a
//   file changed afterwards no longer matches it.
// - The folder lock (flock on the folder itself, and on .export-lock for
//   earlier versions) keeps a second run out of a folder while the first
//   converts, subsets and checks it; deleting .export-lock does not end it.
// - A run writes through no symbolic link: a link at a name the run writes
//   ends the run before any file is touched.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fileset/output_files.h"
#include "platform/files.h"

namespace pc {

inline constexpr std::string_view kCompletionMarker = ".export-complete";
inline constexpr std::string_view kFolderLock = ".export-lock";

// What an earlier run may have left beside its files that would vouch for
// them: index.xml, validation.log, SHA256SUMS, report.json and the marker.
const std::vector<std::string_view>& audit_file_names();

// Another run holds the folder.
class FolderInUse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The exclusive lock of one output folder for as long as the object lives.
// Within one process the folder's lock is shared, so that a subset into the
// folder of its own conversion does not wait for itself.
class FolderLock {
 public:
  // Waits up to `patience` for the lock. Throws FolderInUse ("Output
  // directory is in use by another run: <folder>") when it stays taken, and
  // std::runtime_error when the lock file cannot be made.
  static std::shared_ptr<const FolderLock> acquire(const std::string& folder,
                                                   std::chrono::milliseconds patience = std::chrono::seconds(3));
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  FolderLock(std::string key, platform::File file, platform::File dir)
      : key_(std::move(key)), file_(std::move(file)), dir_(std::move(dir)) {}
  std::string key_;
  platform::File file_;  // .export-lock
  platform::File dir_;   // the folder itself: its lock is the one that counts
};

// Throws std::runtime_error naming the first of `names` in the folder that
// is a symbolic link.
void refuse_links(const std::string& directory_prefix, const std::vector<std::string>& names);

// Every name a conversion writes into its folder: the twenty files, the
// scratch totals, the run log, sum_check.log, the marker and the lock.
std::vector<std::string> conversion_file_names();

// Removes the marker, then the audit files of an earlier run: only those
// names, only regular files in the form this tool writes them (a run
// report of this tool, a digest list, ...), never one of `inputs` (compared
// by file identity). Throws std::runtime_error naming a file that cannot be
// removed.
void remove_completion_marker(const std::string& directory_prefix);
void remove_stale_audit_files(const std::string& directory_prefix, const std::vector<std::string>& inputs = {});

// What the run that wrote a folder says of itself, carried by its marker so
// that whoever receives the medium learns it too: the exit status, what the
// conversion left out, and its serious problems (the conditions that once
// ended the process). The kinds are the words of the left-out tally
// ("document", "receipt", "line", "entry", "order").
struct MarkerLeftOut {
  std::string kind;
  std::string z_kasse_id;  // the closing's key; empty when it could not be read
  std::string z_nr;
  std::string document;  // the document's path as the run was given it
  std::string file;      // the output file the rows were due in; may be empty
  std::string where;
  std::string reason;
};
struct RunVerdict {
  int exit_status = 0;
  std::vector<std::pair<std::string, std::size_t>> left_out_counts;  // per kind, every kind named
  std::vector<MarkerLeftOut> left_out;
  std::vector<std::string> serious;
};

// Writes the marker under a temporary name, makes it durable and renames it
// into place. `files` are the files of the export as they were closed.
// Throws std::runtime_error naming the marker.
void write_completion_marker(const std::string& directory_prefix, const std::vector<WrittenFile>& files,
                             const RunVerdict& verdict);

// A marker's contents, read from its bytes (a folder's file or an archive's
// entry): the files it names and the run's verdict. Nothing, with `problem`
// set, when the text is no marker or a line of it cannot be read. A marker
// written before markers carried a verdict gives its exit status alone.
struct MarkerContents {
  std::vector<WrittenFile> files;
  RunVerdict verdict;
};
std::optional<MarkerContents> parse_completion_marker(std::string_view text, std::string& problem);
// The folder's marker; nothing when it is missing or cannot be read.
std::optional<MarkerContents> read_completion_marker(const std::string& directory_prefix);

// Why the folder is not a complete export, or nothing when it is: no marker,
// a marker that cannot be read, a file of the twenty it does not name, or a
// file whose size differs from it (with `compare_digests`, whose SHA-256
// differs, which means reading every file).
std::optional<std::string> incompleteness(const std::string& directory_prefix, bool compare_digests);

}  // namespace pc
