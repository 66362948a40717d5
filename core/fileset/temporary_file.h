// Every file the tool writes in one piece (the completion marker, index.xml,
// SHA256SUMS, validation.log, the archive, the run report, a subset's files)
// is written under a temporary name beside its target and renamed into
// place, so a reader never finds half a file. The temporary name is
// unpredictable and made with O_CREAT|O_EXCL|O_NOFOLLOW: nothing planted at
// it beforehand (a link, a file of someone else) is written through. The
// file is flock-ed for as long as it is written, so a later run can tell a
// temporary abandoned by a killed run (its lock is free) from one another
// process is still writing (its lock is held), and removes only the former.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace pc {

// "<target>.part-" and six random letters or digits.
std::string temporary_name(const std::string& target);

// True when `name` (a file name, no folder) is a temporary of the tool for
// the file `target_name`: "<target_name>.part-<suffix>" or the hidden
// ".<target_name>.part-<suffix>", the suffix of letters, digits and dashes.
bool is_temporary_of(std::string_view name, std::string_view target_name);

// Removes the temporaries of `target_names` in `directory` that no process
// holds: left behind by a run that was killed. Returns the paths removed;
// what cannot be removed is left alone.
std::vector<std::string> remove_abandoned_temporaries(const std::string& directory,
                                                      const std::vector<std::string>& target_names);

namespace detail {
// Creates `path` anew (O_CREAT|O_EXCL|O_NOFOLLOW): whatever is there already,
// a link included, fails it with EEXIST. The descriptor, or -1 and errno.
int create_exclusive(const std::string& path);
}  // namespace detail

// A new file under a temporary name beside `target`, locked while it lives;
// removed again unless committed.
class TemporaryFile {
 public:
  // Throws std::runtime_error ("Cannot write <label>: <reason>"; the label
  // is the target unless given).
  explicit TemporaryFile(std::string target, std::string label = {});
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return file_.descriptor(); }
  const std::string& path() const { return path_; }
  // Throws std::runtime_error ("Cannot write <label>: ...").
  void write(std::string_view bytes);
  // Makes the bytes durable, renames the file into place (replacing, never
  // following, whatever the target names) and makes the rename durable.
  // The lock is held until the name is gone. Throws std::runtime_error.
  void commit();

 private:
  [[noreturn]] void fail(int error);

  std::string target_;
  std::string label_;
  std::string path_;
  platform::File file_;
};

}  // namespace pc
