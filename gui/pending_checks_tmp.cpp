// Temporary stand-ins with the behaviour the core's output check and
// subsetting will have; removed once those are in.
#include "pending_checks_tmp.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "console.h"
#include "process_exit.h"
#include "run_log.h"

namespace pc {

namespace {
namespace fs = std::filesystem;

// Counts the exported tables that hold no data and cuts the tables down to a range of closings or
// days. Both jobs walk the same list of file names in order: check_csvs only counts lines, while
// runSubParser parses each table with read_table, filters its rows and writes them back through
// cell_out. The check throws at the first table it cannot open; the subsetting answers with a
// failed result at the first table that gives trouble, leaving those already written. Folder names
// get a slash only if the folder exists; other text is put before the file name as it stands.
std::string prefix_of(const std::string& d) {
  std::error_code ec;
  return fs::is_directory(d, ec) ? d + "/" : d;
}

// Splits a semicolon-separated text into rows of cells, one character at a time, since quoted
// cells may contain semicolons and line breaks. For example, a;"b;""c""" gives the two cells a and
// b;"c". Blank lines give no row.
std::vector<std::vector<std::string>> read_table(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string cell;
  // any records that the current row has begun, even if its cells are empty: a line holding just
  // "" yields one empty cell, a blank line yields no row.
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one, and the extra step skips its second half.
      // This must be tested before the closing quote.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += '"', ++i;
      else if (c == '"') quoted = false;
      else cell += c;
    } else if (c == '"') {
      quoted = true, any = true;
    } else if (c == ';') {
      row.push_back(cell), cell.clear(), any = true;
    } else if (c == '\r' || c == '\n') {
      // A carriage return followed by a line feed counts as one line end.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (any || !cell.empty()) row.push_back(cell), rows.push_back(row);
      row.clear(), cell.clear(), any = false;
    } else {
      cell += c, any = true;
    }
  }
  // Picks up a last row that has no line end after it.
  if (any || !cell.empty()) row.push_back(cell), rows.push_back(row);
  return rows;
}

// Collects the groups of digits as numbers, whatever separates them: "2024-01-31T10" gives 2024,
// 1, 31, 10, and "31.01.2024" gives 31, 1, 2024.
std::vector<int> digit_runs(const std::string& text) {
  std::vector<int> runs;
  for (std::size_t i = 0; i < text.size();) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      std::size_t j = i;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      // Nine digits always fit an int, so std::stoi cannot overflow; further digits of the same
      // group are skipped.
      runs.push_back(std::stoi(text.substr(i, std::min<std::size_t>(j - i, 9))));
      i = j;
    } else {
      ++i;
    }
  }
  return runs;
}

// Accepts white space around the number but nothing else: "12 " gives 12, "12a" throws
// runtime_error. Text without a leading number throws std::invalid_argument from std::stoll, a
// difference the row filter relies on.
long long whole(const std::string& text) {
  std::size_t used = 0;
  long long v = std::stoll(text, &used);
  while (used < text.size() && std::isspace(static_cast<unsigned char>(text[used]))) ++used;
  if (used != text.size()) throw std::runtime_error("not a whole number: " + text);
  return v;
}

// The counterpart of read_table: a cell is quoted only if it contains a separator, quote or line
// break, so a;"b becomes "a;""b".
std::string cell_out(const std::string& cell) {
  if (cell.find_first_of(";\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (char c : cell) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}
}  // namespace

const std::array<std::string_view, 20>& files_to_subset() {
  static const std::array<std::string_view, 20> names = {
      "references.csv", "transactions.csv", "allocation_groups.csv", "transactions_vat.csv", "datapayment.csv",
      "lines.csv",      "lines_vat.csv",    "itemamounts.csv",       "subitems.csv",         "cashpointclosing.csv",
      "pa.csv",         "cashregister.csv", "location.csv",          "slaves.csv",           "tse.csv",
      "vat.csv",        "transactions_tse.csv", "businesscases.csv", "cash_per_currency.csv", "payment.csv"};
  return names;
}

// Counts the tables with at most one line besides blanks and comments, so a missing header counts
// as empty too. A language other than DE or ENG gives no text, though the files are still read.
std::optional<std::string> check_csvs(const std::string& lan_selection, const std::string& d, bool sub) {
  const std::string prefix = prefix_of(d);
  int n = 0;
  for (auto name : files_to_subset()) {
    std::ifstream in(prefix + std::string(name), std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + prefix + std::string(name));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      bool blank = std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c); });
      // An empty line counts as blank, which keeps front() from being called on it.
      if (!blank && line.front() != '#') ++count;
    }
    if (count <= 1) ++n;
  }
  const std::string count = std::to_string(n);
  if (lan_selection == "DE") {
    if (n == 0) return "0 leere Dateien erstellt. Sieht gut aus!";
    if (!sub) return count + " leere Datei(en) (nur mit Kopfzeile) erstellt. Muss nicht bedeuten, dass etwas schief gegangen ist.\n";
    return count + " leere Datei(en) (nur mit Kopfzeile) erstellt.\nWenn Anzahl zu der vor dem Unterteilen sich stark unterscheidet, evtl ausgewählten Bereich überprüfen!.\n";
  }
  if (lan_selection == "ENG") {
    if (n == 0) return "0 empty files created. Looks good!";
    if (!sub) return count + " empty files (only header) created. Does not necessarily imply that something went wrong.\n";
    return count + " empty files (only header) created. If number differs files before subset, check subsetting range!.\n";
  }
  return std::nullopt;
}

// Without a folder of its own the subset replaces the tables in OUT_PATH. That works because each
// table is read completely before its file is opened for writing.
RunResult runSubParser(const SubsetRequest& arglist2) {
  std::string subdir = arglist2.subdir.empty() ? arglist2.OUT_PATH : arglist2.subdir;
  std::error_code ec;
  if (!fs::is_directory(subdir, ec)) {
    fs::create_directories(subdir, ec);
    if (ec || !fs::is_directory(subdir)) end_process(2);
  }
  subdir += "/";
  const std::string source = prefix_of(arglist2.OUT_PATH);
  for (auto name : files_to_subset()) {
    try {
      auto rows = read_table(source + std::string(name));
      if (rows.empty()) throw std::runtime_error("no header");
      auto& header = rows.front();
      // Apostrophes are taken out of the column names so the lookups match; the header is written
      // without them as well.
      for (auto& h : header) h.erase(std::remove(h.begin(), h.end(), '\''), h.end());
      auto col = [&](const char* n) {
        auto it = std::find(header.begin(), header.end(), n);
        if (it == header.end()) throw std::runtime_error(std::string("no column ") + n);
        return static_cast<std::size_t>(it - header.begin());
      };
      // Needed in every mode, because each row's date is parsed before the mode is looked at.
      const std::size_t date_col = col("Z_ERSTELLUNG");
      std::ostringstream out;
      for (std::size_t i = 0; i < header.size(); ++i) out << (i ? ";" : "") << cell_out(header[i]);
      out << "\r\n";
      for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        // at() throws on a row too short to have the column, which fails the whole table.
        auto date = digit_runs(row.at(date_col));
        if (date.size() < 3) throw std::runtime_error("no date");
        // A mode other than the two below keeps all rows.
        bool keep = true;
        if (arglist2.mode == "ZNR") {
          // The bounds may come in either order, and the upper one is excluded: 9 and 5 keep the
          // closings 5 to 8.
          long long a = whole(arglist2.first_bound), b = whole(arglist2.second_bound);
          long long z = 0;
          // A Z_NR that is empty or starts with no number only drops its row; one such as "12a"
          // throws runtime_error and fails the table.
          try { z = whole(row.at(col("Z_NR"))); } catch (const std::invalid_argument&) { keep = false; }
          keep = keep && std::min(a, b) <= z && z < std::max(a, b);
        } else if (arglist2.mode == "Date") {
          auto f = digit_runs(arglist2.first_bound), s = digit_runs(arglist2.second_bound);
          // The bounds are read as day, month, year and the rows as year, month, day. Both become
          // one comparable number: 31.01.2024 gives 2024 * 10000 + 1 * 100 + 31 = 20240131. Here
          // both ends belong to the range.
          long long first = f.at(2) * 10000LL + f.at(1) * 100 + f.at(0);
          long long second = s.at(2) * 10000LL + s.at(1) * 100 + s.at(0);
          long long day = date[0] * 10000LL + date[1] * 100 + date[2];
          keep = std::min(first, second) <= day && day <= std::max(first, second);
        }
        if (!keep) continue;
        for (std::size_t i = 0; i < row.size(); ++i) out << (i ? ";" : "") << cell_out(row[i]);
        out << "\r\n";
      }
      // Opened only after all rows have passed, so a bad row leaves an existing target untouched.
      std::ofstream file(subdir + std::string(name), std::ios::binary | std::ios::trunc);
      file << out.str();
      if (!file) throw std::runtime_error("write error");
    } catch (const std::exception& e) {
      console_line(std::string("DEBUG: EXCEPTION:  ") + e.what());
      console_line("Could not subset the following file: " + std::string(name));
      runlog::warning("Could not subset the following file: " + std::string(name));
      return {false, "Could not subset the following file: " + source + std::string(name)};
    }
  }
  return {true, "\nSubsetting in " + subdir};
}

}  // namespace pc
