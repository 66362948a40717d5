/*
 * Turns the text of an output table into records and cells, and writes single cells back with the
 * quoting the reader understands. CsvReader walks the text once with a position and a line
 * counter; it first tries a cell that begins with a double quote as quoted and falls back to
 * reading it bare. CsvTable sits on top, takes the first record as header and holds later rows to
 * its width. The reader works on a view, so text from read_table_file must stay alive while rows
 * are read.
 */
#include "fileset/csv_table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace pc {

std::string read_table_file(const std::string& path) {
  // Asked first because opening a folder for reading succeeds on some platforms and fails only at
  // the first read, with a less telling message.
  if (platform::kind_of_target(path) == platform::Kind::folder)
    throw CsvError("Cannot read " + path + ": Is a directory");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw CsvError("Cannot read " + path + ": " + std::strerror(errno));
  std::string text;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw CsvError("Cannot read " + path + " completely");
  return text;
}

bool CsvReader::at_record_end(std::size_t pos) const {
  return pos < text_.size() && (text_[pos] == '\r' || text_[pos] == '\n');
}

// Expects text_[pos] to be CR or LF. CR LF is passed as one line end, so the line number rises by
// one for the pair.
std::size_t CsvReader::skip_record_end(std::size_t pos) {
  ++line_;
  if (text_[pos] == '\r' && pos + 1 < text_.size() && text_[pos + 1] == '\n') return pos + 2;
  return pos + 1;
}

// Changes neither pos_ nor line_, so next() can read the same cell bare after a refusal. "a;b" in
// quotes gives a;b, while "Bio" Brot is refused because a blank follows the second quote.
std::optional<std::size_t> CsvReader::quoted_cell(std::size_t pos, std::string& cell, std::size_t& lines) const {
  bool needed_quotes = false;
  std::size_t i = pos + 1;
  cell.clear();
  lines = 0;
  while (true) {
    std::size_t q = text_.find('"', i);
    if (q == std::string_view::npos) return std::nullopt;
    for (std::size_t k = i; k < q; ++k) {
      const char c = text_[k];
      if (c == ';') needed_quotes = true;
      else if (c == '\n') needed_quotes = true, ++lines;
      else if (c == '\r') {
        needed_quotes = true;
        // A CR directly before LF is not counted here, since the LF counts for the pair.
        if (k + 1 >= q || text_[k + 1] != '\n') ++lines;
      }
    }
    cell.append(text_.substr(i, q - i));
    if (q + 1 < text_.size() && text_[q + 1] == '"') {
      cell.push_back('"');
      needed_quotes = true;
      i = q + 2;
      continue;
    }
    // A closing quote in the right place is not enough: "Bio" as a whole cell held nothing that
    // needed quotes, so it is read bare and keeps them.
    const bool closes_cell = q + 1 == text_.size() || text_[q + 1] == ';' || at_record_end(q + 1);
    if (closes_cell && needed_quotes) return q + 1;
    return std::nullopt;
  }
}

bool CsvReader::next(std::vector<std::string>& cells) {
  while (pos_ < text_.size() && at_record_end(pos_)) pos_ = skip_record_end(pos_);
  if (pos_ >= text_.size()) return false;
  record_line_ = line_;
  record_start_ = pos_;
  // The cells of the last record are written over, so that a long cell's
  // storage serves the same column of the next record.
  std::size_t count = 0;
  const auto next_cell = [&cells, &count]() -> std::string& {
    if (count == cells.size()) cells.emplace_back();
    return cells[count++];
  };
  std::string quoted;
  while (true) {
    std::size_t lines = 0;
    std::optional<std::size_t> after;
    if (pos_ < text_.size() && text_[pos_] == '"') after = quoted_cell(pos_, quoted, lines);
    if (after) {
      // Swapping hands the cell's old storage to the scratch string instead of copying the text.
      next_cell().swap(quoted);
      pos_ = *after;
      line_ += lines;
    } else {
      std::size_t end = pos_;
      while (end < text_.size() && text_[end] != ';' && text_[end] != '\r' && text_[end] != '\n') ++end;
      next_cell().assign(text_.substr(pos_, end - pos_));
      pos_ = end;
    }
    if (pos_ >= text_.size()) break;
    if (text_[pos_] == ';') {
      // A separator promises another cell, even at the end of the text: "a;" gives "a" and an
      // empty cell.
      ++pos_;
      continue;
    }
    pos_ = skip_record_end(pos_);
    break;
  }
  // Drops cells left over from a longer record before this one.
  cells.resize(count);
  return true;
}

bool CsvReader::only_blanks_left() const {
  for (std::size_t i = pos_; i < text_.size(); ++i)
    if (text_[i] != ' ' && text_[i] != '\t' && text_[i] != '\r' && text_[i] != '\n') return false;
  return true;
}

namespace {

std::string_view without_bom(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  return text.substr(0, kBom.size()) == kBom ? text.substr(kBom.size()) : text;
}

bool is_blank(const std::vector<std::string>& cells) {
  return cells.size() == 1 && cells[0].find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

CsvTable::CsvTable(std::string_view text) : reader_(without_bom(text)) {
  if (!reader_.next(header_)) throw CsvError("no header line");
}

bool CsvTable::next_row(std::vector<std::string>& cells) {
  if (!reader_.next(cells)) return false;
  // In a table with one column a blank line could be a real row, so it ends the table only when
  // nothing but blanks follows.
  if (is_blank(cells) && reader_.only_blanks_left()) return false;
  if (cells.size() != header_.size())
    throw CsvError("line " + std::to_string(reader_.line()) + " has " + std::to_string(cells.size()) +
                   " cells, the header has " + std::to_string(header_.size()));
  return true;
}

std::optional<std::size_t> find_column(const std::vector<std::string>& header, std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i] == name) return i;
  return std::nullopt;
}

void append_csv_cell(std::string& out, std::string_view cell) {
  if (cell.find_first_of(";\"\r\n") == std::string_view::npos) {
    out += cell;
    return;
  }
  out.push_back('"');
  for (char c : cell) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace pc
