/*
 * Checks an export's CSV files value by value and across files, and turns the outcome into a log
 * and a summary. ExportChecker reads the files in index order, judges every cell by its column's
 * type and notes closings and receipts on the way; only after the last file does it look for the
 * ones that a required file lacks. Bad input becomes a finding with file, line, column and
 * shortened value, and a file that raises CsvError does not stop the others. validate_export runs
 * this on a folder, adds findings on completeness and, if given, on the conversion run, then
 * writes the log into that folder.
 */
#include "after_run/export_validation.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <unordered_set>

#include "after_run/index_xml.h"
#include "after_run/reconciliation.h"
#include "fileset/csv_table.h"
#include "fileset/export_folder.h"
#include "fileset/file_table.h"
#include "fileset/text_file.h"

namespace pc {

namespace {

// Longest piece of a value that shown_value puts into a finding, counted in characters, not bytes.
constexpr std::size_t kShownCharacters = 60;

// Compares with ASCII digits directly, because std::isdigit is undefined for the negative char
// values that UTF-8 bytes can have.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The checker's messages in two languages. Only the exact text "DE" selects German; any other
// language value, "de" included, gives English.
class Wording {
 public:
  explicit Wording(const std::string& language) : german_(language == "DE") {}

  std::string too_long(std::size_t length, int max_length) const {
    return german_ ? std::to_string(length) + " Zeichen, höchstens " + std::to_string(max_length) + " erlaubt"
                   : std::to_string(length) + " characters, at most " + std::to_string(max_length) + " allowed";
  }
  std::string not_a_number() const {
    return german_ ? "keine Zahl in deutscher Schreibweise (1.234,56)" : "not a number in German form (1.234,56)";
  }
  std::string not_whole() const { return german_ ? "keine ganze Zahl" : "not a whole number"; }
  std::string too_many_decimals(int decimals, int accuracy) const {
    return german_ ? std::to_string(decimals) + " Nachkommastellen, höchstens " + std::to_string(accuracy) + " erlaubt"
                   : std::to_string(decimals) + " decimals, at most " + std::to_string(accuracy) + " allowed";
  }
  std::string unreadable(const std::string& why) const {
    return german_ ? "Datei nicht lesbar: " + why : "file cannot be read: " + why;
  }
  std::string header_differs() const {
    return german_ ? "Kopfzeile weicht von den Spalten der Datei ab; Werte nicht geprüft"
                   : "header differs from the columns of this file; values not checked";
  }
  std::string closing_without_row(std::string_view file) const {
    return german_ ? "Abschluss ohne Zeile in " + std::string(file) : "closing has no row in " + std::string(file);
  }
  std::string receipt_without_row(std::string_view file) const {
    return german_ ? "Beleg ohne Zeile in " + std::string(file)
                   : "receipt of type Beleg has no row in " + std::string(file);
  }
  bool german() const { return german_; }

 private:
  bool german_;
};

// Cells joined with a separator that no cell of ours holds.
std::string key_of(const std::vector<std::string>& cells, std::size_t count) {
  std::string key;
  for (std::size_t i = 0; i < count; ++i) {
    // Without a separator, the cells 1 and 23 would give the same key as 12 and 3.
    if (i > 0) key += '\x1f';
    key += cells[i];
  }
  return key;
}

// The same cells as key_of, but joined for a reader; keys are compared only in the key_of form,
// since " / " may well occur inside a cell.
std::string shown_key(const std::vector<std::string>& cells, std::size_t count) {
  std::string key;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) key += " / ";
    key += cells[i];
  }
  return key;
}

// Where a closing or receipt was seen, kept so that a finding made after all files are read can
// still name file and line.
struct Place {
  std::string file;
  std::size_t line;
  std::string shown;
};

// The closings and receipts seen, for the checks across files.
struct CrossFileFacts {
  // Keys are taken from the front of a row, so every file must begin with these three columns in
  // this order, and the receipt files and the transactions file must have BON_ID as the fourth.
  static constexpr std::size_t kClosingKeyCells = 3;  // Z_KASSE_ID, Z_ERSTELLUNG, Z_NR
  static constexpr std::size_t kReceiptKeyCells = 4;  // the closing key and BON_ID

  std::vector<std::pair<std::string, Place>> closings;  // in the order first seen
  // Keeps `closings` free of duplicates while the vector keeps the order, so a closing that is
  // missing somewhere is reported once per lacking file and not once per row.
  std::unordered_set<std::string> closings_seen;
  // An entry means that the file's rows count as known. An empty set therefore says "read, but
  // holds no closing", while no entry says "cannot be judged".
  std::map<OutFile, std::unordered_set<std::string>> closings_in;  // of the mandatory files read
  std::vector<std::pair<std::string, Place>> receipts;             // of type "Beleg"
  std::map<OutFile, std::unordered_set<std::string>> receipts_in;  // lines and payments read
};

// Each closing seen in any file must have a row in all four of these.
constexpr OutFile kClosingFiles[] = {OutFile::cashpointclosing, OutFile::location, OutFile::cashregister, OutFile::vat};
// Each receipt of type "Beleg" must have a row in both of these.
constexpr OutFile kReceiptFiles[] = {OutFile::lines, OutFile::datapayment};

template <std::size_t N>
bool is_one_of(OutFile file, const OutFile (&files)[N]) {
  return std::find(std::begin(files), std::end(files), file) != std::end(files);
}

// One pass over an export. The source is held by reference and must outlive the checker; run()
// moves the result out, so an object serves for a single run.
class ExportChecker {
 public:
  ExportChecker(const ExportFileSource& source, const std::string& language) : source_(source), wording_(language) {}

  ExportCheckResult run() {
    // All files come before the cross checks, since a closing may first turn up in a file that is
    // read after the one lacking it.
    for (OutFile file : index_order()) check_file(file);
    check_closings();
    check_receipts();
    // Tallies are matched by file name and counted at the end, because the cross checks add
    // findings to files that were finished long before.
    for (const auto& finding : result_.findings)
      for (auto& tally : result_.files)
        if (tally.file == finding.file) ++tally.findings;
    return std::move(result_);
  }

 private:
  void add(const std::string& file, std::size_t line, std::string column, std::string_view value, std::string problem) {
    result_.findings.push_back({file, line, std::move(column), shown_value(value), std::move(problem)});
  }

  void check_file(OutFile id) {
    const OutFileSpec& spec = spec_of(id);
    const std::string file(spec.name);
    // Entered before reading, so that an unreadable file still appears in the log with 0 rows. The
    // reference below stays valid because the vector does not grow again until the next file.
    result_.files.push_back({file, 0, 0});
    FileTally& tally = result_.files.back();
    std::vector<std::string> cells;
    try {
      const std::string text = source_(file);
      CsvTable table(text);
      // Names and order must both match, as cells are judged purely by position further down. On a
      // difference the file is left before it gets an entry in the facts, so nothing is reported
      // as missing from it.
      if (table.header() != column_names(spec)) {
        std::string found;
        for (const auto& name : table.header()) found += (found.empty() ? "" : ";") + name;
        add(file, 1, "", found, wording_.header_differs());
        return;
      }
      const bool closing_file = is_one_of(id, kClosingFiles);
      const bool receipt_file = is_one_of(id, kReceiptFiles);
      // operator[] creates the empty set even if no row follows: a file with only a header counts
      // as read, and every closing is then missing from it.
      if (closing_file) facts_.closings_in[id];
      if (receipt_file) facts_.receipts_in[id];
      const auto bon_typ = find_column(table.header(), "BON_TYP");
      while (table.next_row(cells)) {
        ++tally.rows;
        const std::size_t line = table.line();
        check_values(spec, line, cells);
        note_closing(file, line, cells);
        if (closing_file) facts_.closings_in[id].insert(key_of(cells, CrossFileFacts::kClosingKeyCells));
        if (receipt_file) facts_.receipts_in[id].insert(key_of(cells, CrossFileFacts::kReceiptKeyCells));
        if (id == OutFile::transactions && bon_typ && cells[*bon_typ] == "Beleg")
          facts_.receipts.push_back({key_of(cells, CrossFileFacts::kReceiptKeyCells),
                                     {file, line, shown_key(cells, CrossFileFacts::kReceiptKeyCells)}});
      }
    } catch (const CsvError& e) {
      add(file, 0, "", "", wording_.unreadable(e.what()));
      // Rows past the fault are unknown: no closing or receipt is judged missing from this file.
      facts_.closings_in.erase(id);
      facts_.receipts_in.erase(id);
    }
  }

  static std::vector<std::string> column_names(const OutFileSpec& spec) {
    std::vector<std::string> names;
    for (const auto& column : spec.columns) names.emplace_back(column.name);
    return names;
  }

  void check_values(const OutFileSpec& spec, std::size_t line, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < spec.columns.size(); ++i) {
      const Column& column = spec.columns[i];
      const std::string& value = cells[i];
      if (column.type.kind == ColumnType::Kind::alphanumeric) {
        // Counted in characters, so an umlaut, which takes two bytes in UTF-8, uses up only one
        // place of the allowed length.
        const std::size_t length = character_count(value);
        if (length > static_cast<std::size_t>(column.type.max_length))
          add(std::string(spec.name), line, std::string(column.name), value,
              wording_.too_long(length, column.type.max_length));
        continue;
      }
      if (value.empty()) continue;  // no value given
      // Decimals are counted as written, trailing zeros included: with an accuracy of 2, "1,50"
      // passes and "1,500" is reported as having 3.
      const int decimals = german_decimals(value);
      if (decimals < 0) add(std::string(spec.name), line, std::string(column.name), value, wording_.not_a_number());
      else if (decimals > column.type.accuracy)
        add(std::string(spec.name), line, std::string(column.name), value,
            column.type.has_accuracy ? wording_.too_many_decimals(decimals, column.type.accuracy)
                                     : wording_.not_whole());
    }
  }

  // Runs for rows of every file, so a closing that appears only in a detail file is still checked
  // against the mandatory ones. The place kept is the first one seen.
  void note_closing(const std::string& file, std::size_t line, const std::vector<std::string>& cells) {
    std::string key = key_of(cells, CrossFileFacts::kClosingKeyCells);
    if (facts_.closings_seen.insert(key).second)
      facts_.closings.push_back({std::move(key), {file, line, shown_key(cells, CrossFileFacts::kClosingKeyCells)}});
  }

  // A mandatory file that could not be read is named once as such, not once
  // per closing.
  void check_closings() {
    for (const auto& [key, place] : facts_.closings)
      for (OutFile id : kClosingFiles) {
        // Looked up with find, because operator[] would create an empty set for an unreadable file
        // and make every closing seem missing from it.
        const auto read = facts_.closings_in.find(id);
        if (read != facts_.closings_in.end() && !read->second.count(key))
          add(place.file, place.line, "Z_KASSE_ID / Z_ERSTELLUNG / Z_NR", place.shown,
              wording_.closing_without_row(spec_of(id).name));
      }
  }

  void check_receipts() {
    for (const auto& [key, place] : facts_.receipts)
      for (OutFile id : kReceiptFiles) {
        const auto read = facts_.receipts_in.find(id);
        if (read != facts_.receipts_in.end() && !read->second.count(key))
          add(place.file, place.line, "Z_KASSE_ID / Z_ERSTELLUNG / Z_NR / BON_ID", place.shown,
              wording_.receipt_without_row(spec_of(id).name));
      }
  }

  const ExportFileSource& source_;
  Wording wording_;
  CrossFileFacts facts_;
  ExportCheckResult result_;
};

}  // namespace

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "Grün" has five bytes, one of
// them a continuation, and gives 4.
std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Number of decimals in a German number, or -1 if the text is not one. "1.234,56" gives 2, "-5"
// gives 0; "+5", ",5" and "5," give -1. Grouping points are optional, but once one is used all
// groups must be right.
int german_decimals(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const auto comma = text.find(',');
  const std::string_view whole = text.substr(0, comma);
  if (whole.empty()) return -1;
  if (whole.find('.') == std::string_view::npos) {
    if (!std::all_of(whole.begin(), whole.end(), is_digit)) return -1;
  } else {
    // 1 to 3 digits, then groups of ". and three digits".
    const auto first_point = whole.find('.');
    if (first_point == 0 || first_point > 3) return -1;
    // Points must stand at first_point and every fourth place after it, digits everywhere else. In
    // "1.234.567" these are places 1 and 5. The range test comes first because i - first_point
    // would wrap around for smaller i.
    for (std::size_t i = 0; i < whole.size(); ++i) {
      const bool point_here = i >= first_point && (i - first_point) % 4 == 0;
      if (point_here ? whole[i] != '.' : !is_digit(whole[i])) return -1;
    }
    // The last group must be complete as well: "1.234" leaves 5 - 1 = 4 and passes, "12.34" leaves
    // 5 - 2 = 3 and fails.
    if ((whole.size() - first_point) % 4 != 0) return -1;
  }
  if (comma == std::string_view::npos) return 0;
  const std::string_view fraction = text.substr(comma + 1);
  // A second comma ends up in the fraction and fails the digit test here.
  if (fraction.empty() || !std::all_of(fraction.begin(), fraction.end(), is_digit)) return -1;
  return static_cast<int>(fraction.size());
}

// Makes a value fit for one log line: line breaks become the visible texts \n and \r, and anything
// beyond the limit is replaced by "...".
std::string shown_value(std::string_view value) {
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // The counter moves only on a byte that starts a character, so the cut never splits a UTF-8
    // sequence. Exactly 60 characters pass whole; the start of the 61st triggers the dots.
    if (starts_character && characters++ == kShownCharacters) {
      out += "...";
      break;
    }
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out.push_back(c);
  }
  return out;
}

ExportCheckResult check_export(const ExportFileSource& source, const std::string& language) {
  return ExportChecker(source, language).run();
}

ExportCheckResult check_export(const std::string& directory, const std::string& language) {
  return check_export(
      [&directory](const std::string& name) {
        // The lambda holds the directory by reference, which suffices because the check is
        // finished before this function returns.
        return read_table_file((std::filesystem::path(directory) / name).string());
      },
      language);
}

std::string validation_log_text(const ExportCheckResult& result, const std::string& language) {
  const Wording wording(language);
  std::string log;
  for (const auto& f : result.findings) {
    log += f.file + "; " + (f.line == 0 ? std::string("-") : std::to_string(f.line)) + "; " +
           (f.column.empty() ? std::string("-") : f.column) + "; \"" + f.value + "\"; " + f.problem + "\n";
  }
  if (!result.findings.empty()) log += "\n";
  for (const auto& tally : result.files)
    log += tally.file + ": " + std::to_string(tally.rows) + (wording.german() ? " Zeilen, " : " rows, ") +
           std::to_string(tally.findings) + (wording.german() ? " Beanstandungen\n" : " findings\n");
  return log;
}

// A single reassuring sentence appears only when the findings are empty, so an incomplete export
// or a conversion finding added by validate_export rules it out.
std::string validation_summary(const ExportCheckResult& result, const std::string& language,
                               const std::string& log_path) {
  const bool german = language == "DE";
  if (result.findings.empty())
    return german ? "Exportprüfung: keine Beanstandungen in den zwanzig Dateien."
                  : "Export check: no findings in the twenty files.";
  return findings_summary(result, german ? "Exportprüfung" : "Export check", language, log_path);
}

std::string findings_summary(const ExportCheckResult& result, std::string_view lead, const std::string& language,
                             const std::string& log_path) {
  const bool german = language == "DE";
  std::string summary = std::string(lead) + ": " + std::to_string(result.findings.size()) +
                        (german ? " Beanstandung(en)" : " finding(s)");
  // An empty path leaves out the pointer to the log.
  if (!log_path.empty()) summary += (german ? ", Einzelheiten in " : ", details in ") + log_path;
  for (const auto& tally : result.files)
    if (tally.findings > 0) summary += "\n" + tally.file + ": " + std::to_string(tally.findings);
  // Findings of the conversion itself that name no file of the twenty
  // (sum_check.log, a document), in the order they were found.
  std::vector<std::pair<std::string, std::size_t>> others;
  for (const auto& finding : result.findings) {
    const bool in_files = std::any_of(result.files.begin(), result.files.end(),
                                      [&](const FileTally& tally) { return tally.file == finding.file; });
    if (in_files) continue;
    // A linear search in a vector keeps the order of first appearance, which a map sorted by name
    // would lose.
    auto it = std::find_if(others.begin(), others.end(), [&](const auto& o) { return o.first == finding.file; });
    if (it == others.end()) others.emplace_back(finding.file, 1);
    else ++it->second;
  }
  for (const auto& [file, count] : others) summary += "\n" + file + ": " + std::to_string(count);
  return summary;
}

// Turns what the conversion itself reported into findings without a line or column. Each left-out
// item gives one finding, while the two verdict counts give at most one each with the number in
// its text: five sum differences are a single finding.
std::vector<ExportFinding> conversion_findings(const RunResult& conversion, const std::string& language) {
  const bool german = language == "DE";
  std::vector<ExportFinding> findings;
  for (const auto& closing : conversion.left_out) {
    for (const auto& item : closing.items) {
      // Items of kind order are not reported as findings.
      if (item.kind == LeftOutKind::order) continue;
      // An item that names no file is listed under the path of its closing.
      const std::string file = item.file.empty() ? closing.path : item.file;
      findings.push_back(
          {file, 0, "", shown_value(item.where),
           (german ? "von der Umwandlung ausgelassen: " : "left out by the conversion: ") + item.reason});
    }
  }
  const Verdicts& v = conversion.verdicts;
  if (v.sum_differences > 0)
    findings.push_back(
        {std::string(kSumCheckFile), 0, "", "",
         german ? "Summenprüfung: " + std::to_string(v.sum_differences) +
                      " Ergebnis(se) weichen ab oder sind nicht prüfbar"
                : "sum check: " + std::to_string(v.sum_differences) + " verdict(s) differ or cannot be checked"});
  if (v.cross_differences > 0)
    findings.push_back({std::string(spec_of(OutFile::businesscases).name), 0, "", "",
                        german ? "Abgleich der Geschäftsvorfälle: " + std::to_string(v.cross_differences) +
                                     " Geschäftsvorfall/-fälle passen nicht zu den Belegen oder sind nicht prüfbar"
                               : "business-case cross-check: " + std::to_string(v.cross_differences) +
                                     " business case(s) do not add up with the receipts or cannot be checked"});
  return findings;
}

// The order matters: the folder is checked first, an incompleteness goes to the front of the
// findings, conversion findings go to the end, and only then is the log written, so that log and
// summary draw on the same list. A null `conversion` means that the folder alone is judged.
ExportCheckReport validate_export(const std::string& directory, const std::string& language,
                                  const RunResult* conversion) {
  ExportCheckReport report;
  report.result = check_export(directory, language);
  // Files that a finished run did not vouch for, or that changed since, are
  // not the export whatever their values.
  if (auto why = incompleteness(directory + "/", true))
    report.result.findings.insert(
        report.result.findings.begin(),
        ExportFinding{std::string(kCompletionMarker), 0, "", "",
                      (language == "DE" ? "Export unvollständig: " : "Export incomplete: ") + *why});
  if (conversion)
    for (auto& finding : conversion_findings(*conversion, language))
      report.result.findings.push_back(std::move(finding));
  report.log_path = (std::filesystem::path(directory) / std::string(kValidationLogName)).string();
  write_text_file(report.log_path, validation_log_text(report.result, language));
  report.summary = validation_summary(report.result, language, report.log_path);
  return report;
}

}  // namespace pc
