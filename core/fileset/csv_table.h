// Reading the output tables back, for the business-case cross-check and the
// subsetting, and writing cells again for the subsetting.
//
// The tables are read as this tool writes them: ";" between cells, a header
// row, records ending in CR LF (LF or CR alone are taken as well). The
// conversion puts a cell in double quotes when it holds ";" or a line break
// or begins with a double quote, and doubles the quotes inside; exports of
// earlier versions left a cell that begins with a double quote bare ("Bio"
// Brot). A standard CSV reader would strip or merge such a cell, so a cell
// counts as quoted only when it begins
// with a double quote, its closing quote stands directly before ";" or the
// end of the record, and it holds something that needed the quotes: ";", a
// line break or a doubled quote. The subsetting's own files (any cell with
// ";", a double quote or a line break quoted) read back the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/errors.h"

namespace pc {

// The whole file as bytes. Throws CsvError naming the file when it cannot be
// read.
std::string read_table_file(const std::string& path);

// Splits a table's text into records and cells. The text must outlive the
// reader.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  // The next record's cells; false at the end of the text. Empty lines are
  // skipped.
  bool next(std::vector<std::string>& cells);
  // The line on which the last record returned began, counted from 1.
  std::size_t line() const { return record_line_; }
  // The last record returned as it stands in the text, with its line end.
  std::string_view record_text() const { return text_.substr(record_start_, pos_ - record_start_); }
  // True when nothing but white space and line ends follows the last record.
  bool only_blanks_left() const;

 private:
  bool at_record_end(std::size_t pos) const;
  std::size_t skip_record_end(std::size_t pos);
  // Reads a quoted cell starting at text_[pos] == '"' into `cell`; gives the
  // position after its closing quote, or nothing when the cell is bare.
  std::optional<std::size_t> quoted_cell(std::size_t pos, std::string& cell, std::size_t& lines) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t record_line_ = 0;
  std::size_t record_start_ = 0;
};

// A table with its header: every row must have as many cells as the header.
class CsvTable {
 public:
  // Reads the header; a UTF-8 byte-order mark before it is skipped. Throws
  // CsvError when the text holds no header line.
  explicit CsvTable(std::string_view text);

  const std::vector<std::string>& header() const { return header_; }
  // The next row; false at the end, also before lines of nothing but
  // blanks that end the text (a hand-edited file often has one). Throws
  // CsvError naming the line when its number of cells differs from the
  // header's.
  bool next_row(std::vector<std::string>& cells);
  std::size_t line() const { return reader_.line(); }
  std::string_view record_text() const { return reader_.record_text(); }

 private:
  CsvReader reader_;
  std::vector<std::string> header_;
};

// The position of the first column called `name`, if any.
std::optional<std::size_t> find_column(const std::vector<std::string>& header, std::string_view name);

// Appends one cell as the subsetting and the strict profile write it: in
// double quotes, with every inner double quote doubled, when it holds ";", a
// double quote, CR or LF; bare otherwise. The one quoting of exact text, so
// a subset's cells read back as the conversion wrote them.
void append_csv_cell(std::string& out, std::string_view cell);

}  // namespace pc
