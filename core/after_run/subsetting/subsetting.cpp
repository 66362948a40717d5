#include "after_run/subsetting/subsetting.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "after_run/medium/folder_names.h"
#include "after_run/reconciliation/output_check.h"
#include "fileset/csv_table.h"
#include "fileset/export_folder.h"
#include "fileset/field_format.h"
#include "fileset/file_columns.h"
#include "fileset/folder_path.h"
#include "fileset/hashed_file.h"
#include "fileset/stop_request.h"
#include "fileset/temporary_file.h"
#include "json/text_form.h"
#include "platform/files.h"
#include "platform/path.h"
#include "report/console.h"
#include "report/process_exit.h"
#include "report/run_log.h"
#include "report/warnings.h"

namespace pc {

namespace {

namespace fs = std::filesystem;

// The columns a row is judged by, named through the column table so that a
// misspelt name does not build. Every file holds the closing key; only
// cashpointclosing.csv holds the business day.
constexpr ColumnHandle kClosingId = column_anywhere("Z_KASSE_ID");
constexpr ColumnHandle kCreated = column_anywhere("Z_ERSTELLUNG");
constexpr ColumnHandle kZNr = column_anywhere("Z_NR");
constexpr ColumnHandle kClosingKey[] = {kClosingId, kCreated, kZNr};
constexpr ColumnHandle kBusinessDay = column_in("Z_BUCHUNGSTAG", {OutFile::cashpointclosing});
using std::chrono::year_month_day;

// A file that cannot be subset; the message describes why.
class SubsetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::vector<std::string_view> digit_runs(std::string_view text) {
  std::vector<std::string_view> runs;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    runs.push_back(text.substr(start, i - start));
  }
  return runs;
}

std::optional<unsigned> small_number(std::string_view digits) {
  unsigned value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<year_month_day> make_date(std::string_view y, std::string_view m, std::string_view d) {
  auto year = small_number(y), month = small_number(m), day = small_number(d);
  if (!year || !month || !day || *year < 1 || *year > 9999) return std::nullopt;
  year_month_day date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month), std::chrono::day(*day)};
  if (!date.ok()) return std::nullopt;
  return date;
}

// "['01', '03', '2000']": the runs of digits found in a date bound.
std::string runs_text(std::string_view bound) {
  std::string out = "[";
  bool first = true;
  for (auto run : digit_runs(bound)) {
    if (!first) out += ", ";
    first = false;
    out.append("'").append(run).append("'");
  }
  return out + "]";
}

std::string clean_column_name(std::string name) {
  std::string out;
  for (char c : name)
    if (c != '\'') out.push_back(c);
  const char* white = " \t\r\n\v\f";
  const auto first = out.find_first_not_of(white);
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(white) - first + 1);
}

// The business day of each closing of cashpointclosing.csv, by its closing
// key (the three cells joined by ";").
using BusinessDays = std::map<std::string, year_month_day>;

std::string closing_key_of(const std::vector<std::string>& row, const std::array<std::size_t, 3>& columns) {
  return row[columns[0]] + ";" + row[columns[1]] + ";" + row[columns[2]];
}

// The rule that decides whether a row stays, both ends included.
struct Range {
  std::string mode;
  std::string first_text, second_text;
  std::optional<long long> low, high;        // "ZNR"
  year_month_day first_date{}, last_date{};  // "Date"

  bool keeps(const std::string& z_nr, year_month_day created) const {
    if (mode == "ZNR") {
      if (!low || !high)
        throw SubsetError("the Z number range \"" + first_text + "\" to \"" + second_text +
                          "\" does not consist of whole numbers");
      double value = 0.0;
      if (!parse_decimal(z_nr, value) || !std::isfinite(value) || value != std::floor(value)) return false;
      return static_cast<double>(*low) <= value && value <= static_cast<double>(*high);
    }
    if (mode == kSubsetByDate || mode == kSubsetByBusinessDay) return first_date <= created && created <= last_date;
    return true;
  }

  // By business day: the day of each closing, read before the first file.
  BusinessDays business_days;
};

// A file written under a temporary name beside its target and renamed into
// place only when complete (so a link at the target is replaced, never
// followed); dropped again when it is not committed.
class TempFile {
 public:
  explicit TempFile(const std::string& target) : target_(target) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = temporary_name(target);
      try {
        if (file_.create_new(path_)) return;
      } catch (const std::runtime_error& e) {
        throw SubsetError(e.what());
      }
    }
    throw SubsetError("cannot create a file in the folder of " + target);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    file_.abandon();
    if (!committed_) platform::remove_name(path_);
  }

  void write(std::string_view text) {
    try {
      file_.write(text);
    } catch (const std::runtime_error& e) {
      throw SubsetError("cannot write " + target_ + " (" + e.what() + ")");
    }
  }

  // Gives the file's size and SHA-256 for the completion marker.
  WrittenFile commit(const std::string& name) {
    try {
      file_.close();
    } catch (const std::runtime_error& e) {
      throw SubsetError("cannot write " + target_ + " (" + e.what() + ")");
    }
    if (const int error = platform::replace_name(path_, target_))
      throw SubsetError("cannot replace " + target_ + ": " + std::strerror(error));
    committed_ = true;
    return {name, file_.size(), file_.sha256()};
  }

 private:
  std::string target_;
  std::string path_;
  HashedFile file_;
  bool committed_ = false;
};

void append_record(std::string& line, const std::vector<std::string>& cells) {
  line.clear();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line.push_back(';');
    append_csv_cell(line, cells[i]);
  }
  line += "\r\n";
}

// The bytes of a file of the source folder; a file that cannot be read
// ends the subsetting.
std::string read_source_file(const std::string& source) {
  try {
    return read_table_file(source);
  } catch (const CsvError& e) {
    throw SubsetError(e.what());
  }
}

// The table of a source file, or why it cannot be subset.
CsvTable read_source_table(const std::string& source, const std::string& text) {
  if (!is_valid_utf8(text)) throw SubsetError(source + " is not UTF-8 text");
  try {
    return CsvTable(text);
  } catch (const CsvError& e) {
    throw SubsetError(source + ": the header line cannot be read: " + e.what());
  }
}

// The business day of every closing of cashpointclosing.csv in `source`:
// Z_BUCHUNGSTAG, or the date of Z_ERSTELLUNG where it is empty.
BusinessDays read_business_days(const std::string& source) {
  const std::string text = read_source_file(source);
  CsvTable table = read_source_table(source, text);
  std::array<std::size_t, 3> key{};
  std::size_t k = 0;
  for (const ColumnHandle& handle : kClosingKey) {
    const auto column = find_column(table.header(), handle.name);
    if (!column) throw SubsetError(source + " has no column " + std::string(handle.name));
    key[k++] = *column;
  }
  const auto business_day = find_column(table.header(), kBusinessDay.name);
  if (!business_day) throw SubsetError(source + " has no column " + std::string(kBusinessDay.name));
  BusinessDays days;
  std::vector<std::string> row;
  try {
    while (table.next_row(row)) {
      const std::string& cell = row[*business_day];
      const bool stated = cell.find_first_not_of(" \t") != std::string::npos;
      const auto day = read_year_month_day(stated ? cell : row[key[1]]);
      if (!day)
        throw SubsetError("line " + std::to_string(table.line()) + " of " + source + ": \"" + cell +
                          "\" holds no valid business day");
      days[closing_key_of(row, key)] = *day;
    }
  } catch (const CsvError& e) {
    throw SubsetError(source + ": " + e.what());
  }
  return days;
}

// The day a row is judged by: its closing's business day when the range
// asks for it and cashpointclosing.csv names the closing, else the date of
// its Z_ERSTELLUNG.
year_month_day day_of(const std::vector<std::string>& row, year_month_day created, const Range& range,
                      const std::optional<std::array<std::size_t, 3>>& key) {
  if (range.mode != kSubsetByBusinessDay || !key) return created;
  const auto it = range.business_days.find(closing_key_of(row, *key));
  return it == range.business_days.end() ? created : it->second;
}

// The closing-key columns of a header, when it has all three.
std::optional<std::array<std::size_t, 3>> key_columns(const std::vector<std::string>& header) {
  std::array<std::size_t, 3> key{};
  std::size_t k = 0;
  for (const ColumnHandle& handle : kClosingKey) {
    const auto column = find_column(header, handle.name);
    if (!column) return std::nullopt;
    key[k++] = *column;
  }
  return key;
}

WrittenFile subset_file(const std::string& source, const std::string& target, const std::string& name,
                        const Range& range, std::size_t& rows_kept) {
  console_line("vor dem einlesen von datei: " + source);
  const std::string text = read_source_file(source);
  CsvTable table = read_source_table(source, text);
  console_line("nach dem einlesen");

  std::vector<std::string> header = table.header();
  for (std::size_t i = 0; i < header.size(); ++i) {
    console_line("in der Column " + std::to_string(i));
    header[i] = clean_column_name(header[i]);
  }
  const auto created_column = find_column(header, kCreated.name);
  if (!created_column) throw SubsetError(source + " has no column " + std::string(kCreated.name));
  const auto z_nr_column = find_column(header, kZNr.name);
  if (range.mode == "ZNR" && !z_nr_column) throw SubsetError(source + " has no column " + std::string(kZNr.name));
  const auto key = key_columns(header);

  TempFile out(target);
  std::string line;
  append_record(line, header);
  out.write(line);
  std::vector<std::string> row;
  try {
    while (table.next_row(row)) {
      leave_if_stop_requested();
      const std::string& created_cell = row[*created_column];
      // Only the date counts: the time of day and the time zone play no part.
      auto created = read_year_month_day(created_cell);
      if (!created)
        throw SubsetError("line " + std::to_string(table.line()) + " of " + source + ": Z_ERSTELLUNG \"" +
                          created_cell + "\" holds no valid date");
      if (!range.keeps(z_nr_column ? row[*z_nr_column] : std::string(), day_of(row, *created, range, key))) continue;
      ++rows_kept;
      // A kept row is copied as it stands: its cells are only read, never
      // written anew, so a hand-edited cell keeps its quotes.
      const std::string_view record = table.record_text();
      out.write(record);
      if (record.empty() || (record.back() != '\n' && record.back() != '\r')) out.write(kEndLine);
    }
  } catch (const CsvError& e) {
    throw SubsetError(source + ": " + e.what());
  }
  return out.commit(name);
}

// The closings of a cashpointclosing.csv as (Z_KASSE_ID, Z_NR); empty when
// the file cannot be read.
std::set<std::pair<std::string, std::string>> closing_keys(const std::string& path) {
  std::set<std::pair<std::string, std::string>> keys;
  try {
    const std::string text = read_table_file(path);
    CsvTable table(text);
    std::vector<std::string> header = table.header();
    for (auto& name : header) name = clean_column_name(name);
    const auto id = find_column(header, kClosingId.name);
    const auto number = find_column(header, kZNr.name);
    if (!id || !number) return keys;
    std::vector<std::string> row;
    while (table.next_row(row)) keys.emplace(row[*id], row[*number]);
  } catch (const CsvError&) {
    // Nothing is known to lie outside the range: every loss is carried.
  }
  return keys;
}

// What the conversion lost travels on into the subset's marker, so that the
// subset's receiver learns it too: each left-out record except those of a
// closing known to lie outside the range (a closing of the source the
// subset did not keep), and every serious problem. A record whose closing
// cannot be told stays, as may a document that could not be read.
RunVerdict carried_verdict(const std::optional<MarkerContents>& source,
                           const std::set<std::pair<std::string, std::string>>& source_closings,
                           const std::set<std::pair<std::string, std::string>>& kept_closings) {
  RunVerdict verdict;
  if (!source) return verdict;
  std::map<std::string, std::size_t> counts;
  for (const auto& [kind, count] : source->verdict.left_out_counts) counts[kind];
  bool document = false;
  for (const auto& item : source->verdict.left_out) {
    const std::pair<std::string, std::string> key{item.z_kasse_id, item.z_nr};
    if (source_closings.count(key) && !kept_closings.count(key)) continue;
    verdict.left_out.push_back(item);
    ++counts[item.kind];
    document = document || item.kind == "document";
  }
  for (const auto& [kind, count] : counts) verdict.left_out_counts.emplace_back(kind, count);
  verdict.serious = source->verdict.serious;
  verdict.exit_status = !verdict.serious.empty() ? 2 : document ? 1 : 0;
  return verdict;
}

}  // namespace

std::optional<long long> read_whole_number(std::string_view text) {
  const char* white = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(white);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(white) - first + 1);
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  // Read with the sign so that the smallest 64-bit number fits as well.
  std::string signed_digits = (negative ? "-" : "") + std::string(text);
  long long value = 0;
  auto [ptr, ec] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
  if (ec != std::errc() || ptr != signed_digits.data() + signed_digits.size()) return std::nullopt;
  return value;
}

std::optional<year_month_day> read_day_month_year(std::string_view text) {
  auto runs = digit_runs(text);
  if (runs.size() < 3) return std::nullopt;
  return make_date(runs[2], runs[1], runs[0]);
}

std::optional<year_month_day> read_year_month_day(std::string_view text) {
  auto runs = digit_runs(text);
  if (runs.size() < 3) return std::nullopt;
  return make_date(runs[0], runs[1], runs[2]);
}

namespace {

// The folder the subset is written to, made when missing; a folder that
// cannot be made ends the program.
std::string subset_folder(const SubsetRequest& request) {
  std::string subdir = request.subdir.empty() ? request.OUT_PATH : request.subdir;
  std::error_code ec;
  const fs::path folder = platform::path_of(subdir);
  if (!fs::is_directory(folder, ec)) {
    ec.clear();
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
      const std::string message = "Cannot create the sub-folder " + subdir + ": " +
                                  (ec ? ec.message() : std::string("a file of that name exists"));
      warn(message);
      end_process(2);
    }
  }
  return subdir + "/";
}

// The range the request asks for; a failure when a date bound is no date.
// Z number bounds that are no whole numbers are named when a row is judged.
std::optional<RunResult> read_range(const SubsetRequest& request, Range& range) {
  range.mode = request.mode;
  range.first_text = request.first_bound;
  range.second_text = request.second_bound;
  if (range.mode == kSubsetByDate || range.mode == kSubsetByBusinessDay) {
    console_line(runs_text(request.first_bound));
    for (const auto* bound : {&request.first_bound, &request.second_bound}) {
      if (read_day_month_year(*bound)) continue;
      const std::string message = "Could not subset: the date \"" + *bound + "\" is not a date in the form DD/MM/YYYY";
      console_line("DEBUG: EXCEPTION:  " + message);
      runlog::warning(message);
      return RunResult{false, message};
    }
    range.first_date = *read_day_month_year(request.first_bound);
    range.last_date = *read_day_month_year(request.second_bound);
    if (range.last_date < range.first_date) std::swap(range.first_date, range.last_date);
  } else if (range.mode == "ZNR") {
    range.low = read_whole_number(request.first_bound);
    range.high = read_whole_number(request.second_bound);
    if (range.low && range.high && *range.high < *range.low) std::swap(range.low, range.high);
  }
  return std::nullopt;
}

// What is taken of the source and the target folder before the first file
// is written.
struct Preparation {
  // The folder is visibly incomplete from before its first file is
  // replaced until the last is in place.
  std::shared_ptr<const FolderLock> lock;
  // Read before the subset may replace the source's files and marker.
  std::optional<MarkerContents> source_marker;
  std::set<std::pair<std::string, std::string>> source_closings;
};

std::optional<RunResult> prepare(const std::string& source_prefix, const std::string& subdir,
                                 Preparation& preparation) {
  try {
    preparation.lock = FolderLock::acquire(folder_name(subdir));
    preparation.source_marker = read_completion_marker(source_prefix);
    preparation.source_closings = closing_keys(source_prefix + std::string(spec_of(OutFile::cashpointclosing).name));
    remove_completion_marker(subdir);
    remove_stale_audit_files(subdir);
    remove_abandoned_parts(subdir);
  } catch (const std::runtime_error& e) {
    warn(e.what());
    return RunResult{false, e.what()};
  }
  return std::nullopt;
}

// By business day: the day of every closing of the source.
std::optional<RunResult> read_closing_days(const std::string& source_prefix, Range& range) {
  if (range.mode != kSubsetByBusinessDay) return std::nullopt;
  const std::string closings_file(spec_of(OutFile::cashpointclosing).name);
  try {
    range.business_days = read_business_days(source_prefix + closings_file);
  } catch (const SubsetError& e) {
    console_line(std::string("DEBUG: EXCEPTION:  ") + e.what());
    runlog::warning("Could not subset the following file: " + closings_file);
    return RunResult{false, "Could not subset the following file: " + source_prefix + closings_file};
  }
  return std::nullopt;
}

// Every file of the subset, in order; the first that cannot be written
// ends the subsetting.
std::optional<RunResult> subset_files(const std::string& source_prefix, const std::string& subdir, const Range& range,
                                      std::vector<WrittenFile>& written, std::size_t& closings_kept) {
  const std::string closings_file(spec_of(OutFile::cashpointclosing).name);
  for (std::string_view name_view : files_to_subset()) {
    const std::string name(name_view);
    console_line(name);
    try {
      std::size_t rows_kept = 0;
      written.push_back(subset_file(source_prefix + name, subdir + name, name, range, rows_kept));
      if (name == closings_file) closings_kept = rows_kept;
    } catch (const RunStopped& e) {
      runlog::warning(e.what());
      return RunResult{false, e.what()};
    } catch (const std::exception& e) {
      console_line(std::string("DEBUG: EXCEPTION:  ") + e.what());
      warn("Could not subset the following file: " + name);
      return RunResult{false, "Could not subset the following file: " + source_prefix + name};
    }
  }
  return std::nullopt;
}

// The subset's completion marker, with what the source's conversion lost.
std::optional<RunResult> mark_complete(const std::string& subdir, const std::vector<WrittenFile>& written,
                                       const Preparation& preparation) {
  // A stopped run vouches for nothing.
  if (stop_request_raised()) return RunResult{false, RunStopped().what()};
  try {
    const auto kept = closing_keys(subdir + std::string(spec_of(OutFile::cashpointclosing).name));
    write_completion_marker(subdir, written,
                            carried_verdict(preparation.source_marker, preparation.source_closings, kept));
  } catch (const std::runtime_error& e) {
    runlog::warning(e.what());
    return RunResult{false, e.what()};
  }
  return std::nullopt;
}

RunResult finished(const std::string& subdir, std::size_t closings_kept, Preparation& preparation) {
  runlog::info("Finished " + runlog::local_time_text());
  RunResult result{true, "\nSubsetting in " + subdir, folder_name(subdir)};
  if (closings_kept == 0) {
    // The files are written all the same, so the folder never holds an
    // earlier subset under this one's name; the caller ends with a failure.
    result.empty_subset = true;
    result.message += "\n" + std::string(kEmptySubsetMessage);
    runlog::warning(kEmptySubsetMessage);
  }
  runlog::flush();
  result.lock = std::move(preparation.lock);
  return result;
}

}  // namespace

RunResult runSubParser(const SubsetRequest& arglist2) {
  const std::string subdir = subset_folder(arglist2);
  const std::string source_prefix = platform::kind_of_target(arglist2.OUT_PATH) == platform::Kind::folder
                                        ? arglist2.OUT_PATH + "/"
                                        : arglist2.OUT_PATH;
  Range range;
  if (auto failure = read_range(arglist2, range)) return std::move(*failure);
  Preparation preparation;
  if (auto failure = prepare(source_prefix, subdir, preparation)) return std::move(*failure);
  if (auto failure = read_closing_days(source_prefix, range)) return std::move(*failure);
  std::vector<WrittenFile> written;
  std::size_t closings_kept = 0;
  if (auto failure = subset_files(source_prefix, subdir, range, written, closings_kept)) return std::move(*failure);
  if (auto failure = mark_complete(subdir, written, preparation)) return std::move(*failure);
  return finished(subdir, closings_kept, preparation);
}

}  // namespace pc
