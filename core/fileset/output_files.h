// The row builder every record group writes through, and the open output
// file set that takes the rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fileset/file_table.h"
#include "fileset/hashed_file.h"
#include "fileset/profile.h"
#include "json/json_value.h"

namespace pc {

// A row whose number of fields differs from its file's columns: every
// column after the gap would hold its neighbour's value. A fault of the
// record code, never of the input, so the run stops instead of writing it.
class RowWidthError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One record line under construction. It starts with the closing key and is
// written only once it is complete, so a failure while building it leaves
// nothing half-written. Every field passes the quoting guard of fix_string,
// or of append_csv_cell under the strict profile.
class Record {
 public:
  // A row of `file`; `closing_key` is the three key columns, already
  // guarded and joined.
  Record(OutFile file, std::string_view closing_key, Profile profile = Profile::classic);
  // A record's line buffer goes back to a small pool of this thread when
  // it is done, so that building a row allocates nothing once the pool is
  // warm.
  ~Record();
  Record(const Record&) = default;
  Record(Record&&) = default;
  Record& operator=(const Record&) = default;
  Record& operator=(Record&&) = default;

  // fix_string. Strict: throws FieldError naming the column when `v` is
  // absent, and writes a null as empty.
  Record& text(Value v);
  Record& text(std::string_view v);  // fix_string of a computed text
  // format_amount: classic with `decimals`, strict by the accuracy of the
  // column the field fills.
  Record& amount(Value v, int decimals);
  Record& amount(double v, int decimals);
  Record& flag(Value v);  // format_bool

  OutFile file() const { return file_; }
  std::size_t width() const { return width_; }  // fields so far, the closing key's three included
  const std::string& line() const { return line_; }
  // No field holds a double quote or needed the quoting guard, so the line
  // reads back cell for cell by splitting it at ";" and is one line of its
  // file (the closing key, guarded and joined before, is not looked at).
  bool bare() const { return bare_; }
  // The fields of a bare row whose ends were kept as it was built: the
  // first kKeptEnds, none when the closing key does not split into its
  // three columns at ";". Field `i` (i < kept_cells()) is then the cell `i`
  // the line reads back as, split at ";", without splitting it again.
  static constexpr std::size_t kKeptEnds = 32;
  std::size_t kept_cells() const { return key_split_ ? (width_ < kKeptEnds ? width_ : kKeptEnds) : 0; }
  std::string_view cell(std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1] + 1;
    return std::string_view(line_).substr(start, ends_[i] - start);
  }

 private:
  Record& field(std::string_view text);
  // Notes where the field just appended ends, and counts it.
  void end_field() {
    if (width_ < kKeptEnds) ends_[width_] = static_cast<std::uint32_t>(line_.size());
    ++width_;
  }
  std::string_view column_name() const;  // of the next field
  int next_accuracy(int decimals) const;
  OutFile file_;
  Profile profile_;
  std::size_t width_;
  bool bare_ = true;
  bool key_split_ = true;
  std::array<std::uint32_t, kKeptEnds> ends_{};
  std::string line_;
};

// Sees every row as it is written, for figures tallied from the written
// bytes instead of reading the files back.
class RowObserver {
 public:
  // The row as written into its file: record.line() without its line end;
  // when record.bare(), its cells are those of splitting it at ";", the
  // first record.kept_cells() of them at hand as record.cell(i).
  virtual void row(const Record& record) = 0;

 protected:
  ~RowObserver() = default;
};

// What one file of the set held when it was closed, for the completion
// marker.
struct WrittenFile {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;
};

// The open output file set of one run.
class OutputFiles {
 public:
  OutputFiles() = default;
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Creates (or empties) every file in order and writes its header line;
  // tse.csv gets `certificate_columns` certificate columns, the table's two
  // and the further ones its certificates need. Throws std::runtime_error
  // naming the file that cannot be created (a symbolic link at its name
  // included).
  void open(const std::string& directory_prefix, std::size_t certificate_columns = kTableCertificateColumns);
  // As open, but every file is a new one under a temporary name beside its
  // own ("<name>.part-XXXXXX", locked while open, so that another run
  // removes it only once this process is gone): the folder keeps what it
  // held until commit() renames the closed files into place, or discard()
  // removes them again. Throws std::runtime_error naming the file.
  void open_staged(const std::string& directory_prefix, std::size_t certificate_columns = kTableCertificateColumns);
  // After close(): renames every file under a temporary name into place
  // (replacing, never following, what stands there) and makes the names
  // durable. Throws std::runtime_error naming the file that could not be
  // renamed; those renamed stay, the others are removed.
  void commit();
  // Closes and removes every file still under a temporary name.
  void discard() noexcept;
  bool staged() const { return !targets_.empty(); }
  // Writes the row into its file. Throws RowWidthError, writing nothing,
  // when the row has not exactly as many fields as the file has columns, and
  // std::runtime_error naming the file when it cannot be written.
  void write(const Record& record);
  // Writes out, makes durable and closes all files. Throws
  // std::runtime_error naming the first file that could not be written
  // completely.
  void close();
  // Writes what is buffered, for a process that ends at once.
  void flush() noexcept;
  // Closes every file without writing what is buffered (a run that failed).
  void abandon() noexcept;
  bool is_open() const { return files_[0].is_open(); }
  // How far every file was written: a point to cut back to.
  struct Mark {
    std::array<std::uint64_t, kOutFileCount> bytes{};
    std::array<std::size_t, kOutFileCount> rows{};
  };
  Mark mark() const;
  // Drops every row written after `mark`, as if it had never been written.
  // Throws std::runtime_error naming a file that cannot be cut back.
  void cut_back(const Mark& mark);
  // Rows written per file since open, in the order of OutFile.
  const std::array<std::size_t, kOutFileCount>& rows_written() const { return rows_; }
  // Each file's name, size and SHA-256, in the order of OutFile; valid after close.
  std::vector<WrittenFile> written() const;
  // The lines of each file that the output check counts (those that hold
  // more than blanks and do not begin with "#"), tallied as the rows were
  // written; absent for a file with a row whose line that count cannot be
  // told from the row alone.
  std::array<std::optional<std::size_t>, kOutFileCount> counted_lines() const;
  // Shows every row written from now on to `observer` (nullptr: none).
  void observe(RowObserver* observer) { observer_ = observer; }

 private:
  // Starts the file: its header line, tse.csv with its certificate columns.
  void start(std::size_t i, std::size_t certificate_columns);

  std::array<HashedFile, kOutFileCount> files_{};
  // With open_staged: each file's own name, until it is committed.
  std::vector<std::string> targets_;
  std::array<std::size_t, kOutFileCount> rows_{};
  std::array<std::size_t, kOutFileCount> widths_{};
  // Files with a row that is not one plain counted line (a line break or a
  // double quote inside, or a "#" at its start).
  std::array<bool, kOutFileCount> uncounted_{};
  RowObserver* observer_ = nullptr;
};

}  // namespace pc
