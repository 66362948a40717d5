// The row builder every record group writes through, and the open output
// file set that takes the rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
// or of append_exact under the strict profile.
class Record {
 public:
  // A row of `file`; `closing_key` is the three key columns, already
  // guarded and joined.
  Record(OutFile file, std::string_view closing_key, Profile profile = Profile::classic);

  Record& text(Value v);                   // fix_string
  Record& text(std::string_view v);        // fix_string of a computed text
  // format_amount: classic with `decimals`, strict by the accuracy of the
  // column the field fills.
  Record& amount(Value v, int decimals);
  Record& amount(double v, int decimals);
  Record& flag(Value v);  // format_bool

  OutFile file() const { return file_; }
  std::size_t width() const { return width_; }  // fields so far, the closing key's three included
  const std::string& line() const { return line_; }

 private:
  Record& field(std::string_view text);
  int next_accuracy(int decimals) const;
  OutFile file_;
  Profile profile_;
  std::size_t width_;
  std::string line_;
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
  // Rows written per file since open, in the order of OutFile.
  const std::array<std::size_t, kOutFileCount>& rows_written() const { return rows_; }
  // Each file's name, size and SHA-256, in the order of OutFile; valid after close.
  std::vector<WrittenFile> written() const;

 private:
  std::array<HashedFile, kOutFileCount> files_{};
  std::array<std::size_t, kOutFileCount> rows_{};
  std::array<std::size_t, kOutFileCount> widths_{};
};

}  // namespace pc
