// The twenty files of the output file set: names, header lines, order of
// creation, and the record line builder every record group writes through.
#pragma once

#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "json/json_value.h"

namespace pc {

// In order of creation.
enum class OutFile {
  lines,
  lines_vat,
  subitems,
  location,
  cashpointclosing,
  cashregister,
  slaves,
  pa,
  vat,
  tse,
  businesscases,
  cash_per_currency,
  payment,
  transactions,
  transactions_tse,
  references,
  transactions_vat,
  datapayment,
  itemamounts,
  allocation_groups,
};
inline constexpr std::size_t kOutFileCount = 20;

// What a column may hold, as the export's description states it for the
// auditors' tools: text of at most `max_length` characters, or a number in
// German form with at most `accuracy` decimals. A numeric column without an
// accuracy of its own holds whole numbers.
struct ColumnType {
  enum class Kind { alphanumeric, numeric };
  Kind kind;
  int max_length = 0;     // alphanumeric only
  int accuracy = 0;       // numeric only
  bool has_accuracy = false;  // numeric: whether the description names the accuracy
};

struct Column {
  std::string_view name;
  ColumnType type;
};

struct OutFileSpec {
  OutFile id;
  std::string_view name;    // file name in the output directory
  std::string_view header;  // column names joined by ";"
  std::span<const Column> columns;  // in file order; the header is made from their names
};

// The twenty files in order of creation.
const std::array<OutFileSpec, kOutFileCount>& output_file_specs();
const OutFileSpec& spec_of(OutFile id);

inline constexpr std::string_view kSeparator = ";";  // DEFAULT_SEPERATOR
inline constexpr std::string_view kEndLine = "\r\n";  // DEFAULT_ENDLINE

// One record line under construction. It starts with the closing key and is
// written only once it is complete, so a failure while building it leaves
// nothing half-written. Every field passes the quoting guard of fix_string.
class Record {
 public:
  // `closing_key` is the three key columns, already guarded and joined.
  explicit Record(std::string_view closing_key);

  Record& text(Value v);                   // fix_string
  Record& text(std::string_view v);        // fix_string of a computed text
  Record& amount(Value v, int decimals);   // format_float
  Record& amount(double v, int decimals);  // format_float of a computed number
  Record& flag(Value v);                   // format_bool

  const std::string& line() const { return line_; }

 private:
  Record& field(std::string_view text);
  std::string line_;
};

// The open output file set of one run.
class OutputFiles {
 public:
  OutputFiles() = default;
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  ~OutputFiles();

  // Creates (or empties) every file in order and writes its header line.
  // Throws std::runtime_error naming the file that cannot be created.
  void open(const std::string& directory_prefix);
  void write(OutFile id, const Record& record);
  // Flushes and closes all files. Throws std::runtime_error naming the first
  // file that could not be written completely.
  void close();
  // Flushes what is buffered, for a process that ends at once.
  void flush() noexcept;
  bool is_open() const { return files_[0] != nullptr; }

 private:
  std::array<std::FILE*, kOutFileCount> files_{};
  std::array<std::string, kOutFileCount> paths_{};
};

}  // namespace pc
