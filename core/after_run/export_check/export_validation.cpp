/*
 * Runs the export's files through value, cross-file and signature checks and turns the findings
 * into a log and a short summary. An ExportChecker opens the tables in index order, through a
 * mapped folder or a caller's source, and feeds each parsed row to the three checks, which report
 * through one shared sink. Checks that span files are finished after the last table, and the
 * per-file totals are counted last. validate_export adds what the completion marker and the
 * conversion itself have to say, then writes the log and builds the summary. Number parsing and
 * value shortening for the checks live here too.
 */
#include "after_run/export_check/export_validation.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "after_run/export_check/check_keys.h"
#include "after_run/export_check/check_signatures.h"
#include "after_run/export_check/check_values.h"
#include "after_run/export_check/tse_export.h"
#include "after_run/medium/index_xml.h"
#include "after_run/reconciliation/reconciliation.h"
#include "fileset/csv_table.h"
#include "fileset/export_folder.h"
#include "fileset/file_table.h"
#include "fileset/folder_path.h"
#include "fileset/mapped_file.h"
#include "fileset/stop_request.h"
#include "fileset/text_file.h"
#include "report/printable.h"

namespace pc {

namespace {

// Counted in UTF-8 characters of the input, so the dots of a shortened value and the second
// character of an escaped line break come on top.
constexpr std::size_t kShownCharacters = 60;

// A plain range test: unlike std::isdigit it ignores the locale and is defined for negative chars,
// which UTF-8 bytes can be.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only the exact text "DE" selects German; anything else, "de" included, gives English.
bool german(const std::string& language) { return language == "DE"; }

// The bytes of one file while it is checked: mapped from a folder, or handed
// over by a source (an archive read into memory).
class TableBytes {
 public:
  // The mapping sits behind a pointer, so moving the TableBytes hands over the pointer and leaves
  // the MappedFile where it is.
  static TableBytes mapped(const std::string& path) {
    TableBytes table;
    table.mapped_ = std::make_unique<MappedFile>(path);
    return table;
  }
  static TableBytes held(std::string bytes) {
    TableBytes table;
    table.owned_ = std::move(bytes);
    return table;
  }
  // The pointer decides which source counts, so a held file may be empty. The view is valid only
  // while this object lives and stays in place: moving a short held string can move its bytes, so
  // call this on the object's final location.
  std::string_view text() const { return mapped_ ? mapped_->text() : std::string_view(owned_); }

 private:
  std::unique_ptr<MappedFile> mapped_;
  std::string owned_;
};

using TableOpener = std::function<TableBytes(const std::string& name)>;

// Good for one run: run() moves the result out, and the checks keep state from file to file.
class ExportChecker {
 public:
  ExportChecker(const TableOpener& open, const std::string& language, const ExportCheckOptions& options)
      : open_(open),
        sink_(result_.findings, german(language)),
        options_(options),
        cross_(options.strict, sink_, sightings_),
        signatures_(sink_, options.signatures, options.signature_threads) {}

  // Order matters: finish() needs the rows of the whole export, and the notes need the sightings
  // gathered until then. Tallies are counted last because these late steps add findings to files
  // read long before. A finding whose file matches no tally is left out of the per-file counts.
  ExportCheckResult run() {
    for (OutFile file : index_order()) check_file(file);
    cross_.finish();
    signatures_.finish();
    check_module_archive();
    add_notes();
    for (const auto& finding : result_.findings)
      for (auto& tally : result_.files)
        if (tally.file == finding.file) ++tally.findings;
    return std::move(result_);
  }

 private:
  // Checks one file in a single pass. A bad header or a parse error becomes a finding and marks
  // the file unusable for the cross-file and signature checks, and the run goes on with the next
  // file.
  void check_file(OutFile id) {
    const OutFileSpec& spec = spec_of(id);
    const std::string file(spec.name);
    // Entered before the file is opened, so an unreadable file is still listed, with 0 rows. The
    // reference taken next stays valid because nothing else is added to files during this call.
    result_.files.push_back({file, 0, 0});
    FileTally& tally = result_.files.back();
    std::vector<std::string> cells;
    // Only a CsvError becomes a finding; an exception of another type passes through and ends the
    // whole check.
    try {
      // text() hands out a view, so bytes must stay in scope until the last row is read.
      const TableBytes bytes = open_(file);
      CsvTable table(bytes.text());
      if (!detail::header_fits(spec, table.header())) {
        std::string found;
        for (const auto& name : table.header()) found += (found.empty() ? "" : ";") + name;
        sink_.add(Rule::file_header, file, 1, "", found,
                  sink_.say("header differs from the columns of this file; values not checked",
                            "Kopfzeile weicht von den Spalten der Datei ab; Werte nicht geprüft"));
        cross_.file_unusable(id);
        signatures_.file_unusable(id);
        return;
      }
      // Made anew for each file, while cross_ and signatures_ live for the whole run and are told
      // by begin_file which table the next rows belong to.
      detail::ValueChecks values(spec, table.header(), options_.strict, sink_, sightings_);
      cross_.begin_file(id, table.header());
      signatures_.begin_file(id, table.header());
      while (table.next_row(cells)) {
        leave_if_stop_requested();
        // Counted before the checks, so after a parse error the tally still shows how many records
        // were read up to the fault.
        ++tally.rows;
        values.check(table.line(), cells);
        cross_.row(table.line(), cells);
        signatures_.row(table.line(), cells);
      }
    } catch (const CsvError& e) {
      sink_.add(Rule::file_unreadable, file, 0, "", "",
                sink_.say("file cannot be read: ", "Datei nicht lesbar: ") + e.what());
      // Rows past the fault are unknown: nothing is judged missing from this file.
      cross_.file_unusable(id);
      signatures_.file_unusable(id);
    }
  }

  // Reads the files it needs once more: the archive's check is a pass of
  // its own, asked for seldom, and keeps the row checks free of it.
  void check_module_archive() {
    if (options_.tse_export.empty()) return;
    // The callback returns a copy because the TableBytes is a temporary: a view into it would
    // dangle once the return statement ends.
    detail::check_tse_export(
        options_.tse_export, [this](const std::string& name) { return std::string(open_(name).text()); }, sink_);
  }

  // The default output's properties, once per export.
  void add_notes() {
    // These notes describe traits of the default output, so a strict check gives none.
    if (options_.strict) return;
    const auto note = [this](Rule rule, OutFile file, std::size_t count, const std::string& english,
                             const std::string& deutsch) {
      // A trait that was not seen gets no note; otherwise one finding carries the count, however
      // many rows show it.
      if (count == 0) return;
      sink_.add(
          rule, spec_of(file).name, 0, "", "",
          sink_.say(english + " (" + std::to_string(count) + "); the strict profile changes that (--profile strict)",
                    deutsch + " (" + std::to_string(count) + "); das strenge Profil ändert das (--profile strict)"));
    };
    const auto& seen = sightings_;
    note(Rule::classic_bon_nr, OutFile::transactions, seen.receipt_numbers_as_ids,
         "BON_NR holds the receipt id, not its number", "BON_NR enthält die Beleg-ID, nicht die Belegnummer");
    note(Rule::classic_references, OutFile::references, seen.references_unresolved,
         "REF_BON_ID holds the referenced receipt's number, which joins no BON_ID",
         "REF_BON_ID enthält die Nummer des referenzierten Belegs, die keiner BON_ID entspricht");
    note(Rule::classic_orders, OutFile::transactions, seen.sequence_gaps,
         "gaps in receipt ids or transaction numbers, as orders are left out",
         "Lücken in Beleg-IDs oder Transaktionsnummern, da Bestellungen ausgelassen werden");
    note(Rule::classic_price_type, OutFile::itemamounts, seen.price_types,
         "price-finding TYP written as base/extra, not base_amount/discount/extra_amount",
         "Preisfindungs-TYP als base/extra geschrieben, nicht base_amount/discount/extra_amount");
    note(Rule::classic_digit_grouping, OutFile::cashpointclosing, seen.grouped_numbers,
         "numbers with digit grouping (1.234,50)", "Zahlen mit Tausenderpunkten (1.234,50)");
  }

  // A reference, so the caller's opener must outlive run().
  const TableOpener& open_;
  // Members are initialised in the order declared here, whatever the constructor's list says.
  // result_ must come before sink_, which refers to its findings, and sink_, options_ and
  // sightings_ before the checks that are built from them.
  ExportCheckResult result_;
  detail::FindingSink sink_;
  ExportCheckOptions options_;
  detail::ClassicSightings sightings_;
  detail::CrossFileChecks cross_;
  detail::SignatureChecks signatures_;
};

// Only exactly 1 takes the singular, so 0 reads "0 errors". The words of the language not chosen
// may be empty.
std::string count_of(std::size_t count, const char* one_en, const char* many_en, const char* one_de,
                     const char* many_de, bool in_german) {
  return std::to_string(count) + " " + (in_german ? (count == 1 ? one_de : many_de) : (count == 1 ? one_en : many_en));
}

}  // namespace

// The severity is looked up from each finding's rule rather than stored, so a rule has the same
// severity throughout.
std::size_t ExportCheckResult::count(Severity severity) const {
  return static_cast<std::size_t>(std::count_if(
      findings.begin(), findings.end(), [severity](const ExportFinding& f) { return f.severity() == severity; }));
}

std::size_t character_count(std::string_view text) {
  // Continuation bytes have the top bits 10, so masking with 0xC0 gives 0x80; all others are
  // counted. "ä" is the bytes C3 A4 and counts as one. Malformed text is not detected.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// For "1.234,56" the whole part is "1.234" with its first point at index 1, the fraction is "56",
// and the result is 2. Without a comma, substr takes the full text as the whole part.
int german_decimals(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const auto comma = text.find(',');
  const std::string_view whole = text.substr(0, comma);
  // Rejects "", "-" and ",5": at least one digit must stand before the comma.
  if (whole.empty()) return -1;
  if (whole.find('.') == std::string_view::npos) {
    if (!std::all_of(whole.begin(), whole.end(), is_digit)) return -1;
  } else {
    // 1 to 3 digits, then groups of ". and three digits".
    const auto first_point = whole.find('.');
    if (first_point == 0 || first_point > 3) return -1;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      // Once the first point is fixed, the others must follow every four places: in "1.234.567" at
      // indexes 1 and 5. A point elsewhere, or a digit in a point's place, makes the text no
      // number.
      const bool point_here = i >= first_point && (i - first_point) % 4 == 0;
      if (point_here ? whole[i] != '.' : !is_digit(whole[i])) return -1;
    }
    // The last group must be full too: "1.234" leaves 4 characters from the first point on and
    // passes, "1.23" leaves 3 and fails.
    if ((whole.size() - first_point) % 4 != 0) return -1;
  }
  if (comma == std::string_view::npos) return 0;
  const std::string_view fraction = text.substr(comma + 1);
  // Rejects "12," for lack of a digit, and "1,2,3" because the second comma ends up in the
  // fraction.
  if (fraction.empty() || !std::all_of(fraction.begin(), fraction.end(), is_digit)) return -1;
  return static_cast<int>(fraction.size());
}

namespace detail {

// Gathers the digits as one integer, then scales to five decimals. "-1.234,5" gives 12345 with one
// decimal, is multiplied by ten four times to 123450000, and returns -123450000.
std::optional<std::int64_t> amount_units(std::string_view text) {
  const int decimals = german_decimals(text);
  if (decimals < 0 || decimals > 5) return std::nullopt;
  // front() needs a character; german_decimals has already refused empty text.
  const bool negative = text.front() == '-';
  std::int64_t units = 0;
  int digits = 0;
  int fraction = -1;  // digits after the comma so far; -1 before it
  for (char c : text) {
    if (c == ',') fraction = 0;
    // Skips the minus, points and comma; their places were verified above.
    if (!is_digit(c)) continue;
    // Eighteen digits always fit into 64 signed bits, nineteen may not. Leading zeros count
    // towards the limit.
    if (++digits > 18) return std::nullopt;
    units = units * 10 + (c - '0');
    if (fraction >= 0) ++fraction;
  }
  // The same limit for the number after scaling, tested before multiplying so nothing overflows.
  // It leaves room for 13 digits before the comma: 13 + 5 is 18, while 14 gives nothing.
  if (digits + 5 - std::max(fraction, 0) > 18) return std::nullopt;
  for (int i = std::max(fraction, 0); i < 5; ++i) units *= 10;
  return negative ? -units : units;
}

// Integer division cuts towards zero, so negative amounts are rounded as their positive mirror:
// 1500 and -1500 become 2 and -2, 1499 and -1499 become 1 and -1. Amounts of at most 18 digits, as
// amount_units returns them, leave ample room for the added half.
std::int64_t to_cents(std::int64_t units) {
  const std::int64_t half = kUnitsPerCent / 2;
  return units >= 0 ? (units + half) / kUnitsPerCent : -((-units + half) / kUnitsPerCent);
}

// The sign is kept apart from the digits because amounts under one unit would lose it in the
// division: -5 has magnitude 5 and is shown as "-0,05".
std::string shown_cents(std::int64_t cents) {
  const bool negative = cents < 0;
  // Negated as unsigned, since the smallest 64-bit value has no positive signed counterpart.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  std::string fraction = std::to_string(magnitude % 100);
  // Pads a single digit, so 5 cents read "05" and not "5", which would mean fifty.
  if (fraction.size() < 2) fraction.insert(0, "0");
  return (negative ? "-" : "") + std::to_string(magnitude / 100) + "," + fraction;
}

}  // namespace detail

std::string shown_value(std::string_view value) {
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // The count rises only where a character starts, so the cut never splits one. The 61st
    // character finds the count at 60 and brings the dots; a value of exactly 60 stays whole and
    // unmarked.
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

// Checks files handed over as bytes. The source is asked again for a file when the module archive
// is checked, so it must be able to deliver a name more than once.
ExportCheckResult check_export(const ExportFileSource& source, const std::string& language,
                               const ExportCheckOptions& options) {
  const TableOpener open = [&source](const std::string& name) { return TableBytes::held(source(name)); };
  return ExportChecker(open, language, options).run();
}

// The same check on a folder, with each file mapped when its turn comes and released after it.
ExportCheckResult check_export(const std::string& directory, const std::string& language,
                               const ExportCheckOptions& options) {
  const TableOpener open = [&directory](const std::string& name) {
    return TableBytes::mapped(in_folder(directory, name));
  };
  return ExportChecker(open, language, options).run();
}

std::string validation_log_text(const ExportCheckResult& result, const std::string& language) {
  const bool in_german = german(language);
  std::string log;
  for (const auto& f : result.findings) {
    // A value or a name from the files shows its control characters
    // escaped: the log is read on terminals too.
    log += std::string(severity_name(f.severity())) + "; " + std::string(rule_info(f.rule).name) + "; " +
           printable(f.file) + "; " + (f.line == 0 ? std::string("-") : std::to_string(f.line)) + "; " +
           (f.column.empty() ? std::string("-") : printable(f.column)) + "; \"" + printable(f.value) + "\"; " +
           printable(f.problem) + "\n";
  }
  // The blank lines only set off the finding blocks, so without findings the log starts directly
  // with the file tallies.
  if (!result.findings.empty()) log += "\n";
  // Totals follow the order of the rule list, not that of the findings, and rules without a hit
  // are left out. Names and meanings are taken from that list whatever the language.
  for (const auto& rule : all_rules()) {
    const auto count = std::count_if(result.findings.begin(), result.findings.end(),
                                     [&rule](const ExportFinding& f) { return f.rule == rule.rule; });
    if (count > 0)
      log += std::string(rule.name) + " (" + std::string(severity_name(rule.severity)) + "): " + std::to_string(count) +
             " - " + std::string(rule.meaning) + "\n";
  }
  if (!result.findings.empty()) log += "\n";
  for (const auto& tally : result.files)
    log += tally.file + ": " + std::to_string(tally.rows) + (in_german ? " Zeilen, " : " rows, ") +
           std::to_string(tally.findings) + (in_german ? " Beanstandungen\n" : " findings\n");
  return log;
}

// Chooses among three texts: no findings, notes only, or the full breakdown by findings_summary.
// An empty log_path leaves out the pointer to the log.
std::string validation_summary(const ExportCheckResult& result, const std::string& language,
                               const std::string& log_path) {
  const bool in_german = german(language);
  if (result.findings.empty())
    return in_german ? "Exportprüfung: keine Beanstandungen in den zwanzig Dateien."
                     : "Export check: no findings in the twenty files.";
  const std::size_t notes = result.count(Severity::note);
  // The list is not empty here, so equality means that there are findings and each one is a note.
  if (notes == result.findings.size()) {
    std::string summary = in_german ? "Exportprüfung: keine Fehler oder Warnungen in den zwanzig Dateien; " +
                                          count_of(notes, "", "", "Hinweis", "Hinweise", true)
                                    : "Export check: no errors or warnings in the twenty files; " +
                                          count_of(notes, "note", "notes", "", "", false);
    if (!log_path.empty()) summary += (in_german ? ", Einzelheiten in " : ", details in ") + log_path;
    return summary;
  }
  return findings_summary(result, in_german ? "Exportprüfung" : "Export check", language, log_path);
}

// The lead names the check in the first line, so other callers can put their own there. Counts by
// severity come first, then files with findings, then rules with their number of hits.
std::string findings_summary(const ExportCheckResult& result, std::string_view lead, const std::string& language,
                             const std::string& log_path) {
  const bool in_german = german(language);
  std::string summary =
      std::string(lead) + ": " + count_of(result.errors(), "error", "errors", "Fehler", "Fehler", in_german) + ", " +
      count_of(result.count(Severity::warning), "warning", "warnings", "Warnung", "Warnungen", in_german) + ", " +
      count_of(result.count(Severity::note), "note", "notes", "Hinweis", "Hinweise", in_german);
  if (!log_path.empty()) summary += (in_german ? ", Einzelheiten in " : ", details in ") + log_path;
  for (const auto& tally : result.files)
    if (tally.findings > 0) summary += "\n" + tally.file + ": " + std::to_string(tally.findings);
  // Findings of the conversion itself that name no file of the twenty
  // (sum_check.log, a document), in the order they were found.
  std::vector<std::pair<std::string, std::size_t>> others;
  for (const auto& finding : result.findings) {
    const bool in_files = std::any_of(result.files.begin(), result.files.end(),
                                      [&](const FileTally& tally) { return tally.file == finding.file; });
    if (in_files) continue;
    auto it = std::find_if(others.begin(), others.end(), [&](const auto& o) { return o.first == finding.file; });
    if (it == others.end()) others.emplace_back(finding.file, 1);
    else ++it->second;
  }
  for (const auto& [file, count] : others) summary += "\n" + file + ": " + std::to_string(count);
  std::string rules;
  for (const auto& rule : all_rules()) {
    const auto count = std::count_if(result.findings.begin(), result.findings.end(),
                                     [&rule](const ExportFinding& f) { return f.rule == rule.rule; });
    if (count > 0) rules += (rules.empty() ? "" : ", ") + std::string(rule.name) + " " + std::to_string(count);
  }
  summary += (in_german ? "\nRegeln: " : "\nRules: ") + rules;
  return summary;
}

namespace {

// What the input held that the default output has no place for, counted
// by the conversion: one note per kind, with its count.
void add_unwritten_notes(const ClassicUnwrittenCounts& counts, detail::FindingSink& sink) {
  // Ties a counter of the conversion to the rule, the file and the wording of its note.
  struct Kind {
    ClassicUnwritten what;
    Rule rule;
    OutFile file;
    const char* english;
    const char* deutsch;
  };
  // A kind is reported only if it has a row here, so a new ClassicUnwritten value needs one as
  // well.
  static constexpr Kind kinds[] = {
      {ClassicUnwritten::customer, Rule::classic_customer, OutFile::transactions,
       "receipts with a buyer whose KUNDE_* columns stay empty",
       "Belege mit Kunde, deren KUNDE_*-Spalten leer bleiben"},
      {ClassicUnwritten::agency, Rule::classic_agency, OutFile::lines,
       "lines sold for a purchaser agency without AGENTUR_ID", "Positionen für eine Agentur ohne AGENTUR_ID"},
      {ClassicUnwritten::tse_failure, Rule::classic_tse_failure, OutFile::transactions_tse,
       "receipts whose signature module failed, without a transactions_tse.csv row",
       "Belege mit ausgefallener TSE ohne Zeile in transactions_tse.csv"},
  };
  for (const auto& kind : kinds) {
    // The enum value is the index into the counts, so the two must keep the same order.
    const std::size_t count = counts[static_cast<std::size_t>(kind.what)];
    if (count == 0) continue;
    const std::string n = " (" + std::to_string(count) + ")";
    sink.add(kind.rule, spec_of(kind.file).name, 0, "", "",
             sink.say(kind.english + n + "; the strict profile writes them (--profile strict)",
                      kind.deutsch + n + "; das strenge Profil schreibt sie (--profile strict)"));
  }
}

}  // namespace

// Turns the conversion's own account into findings: first items left out, then failed sum checks,
// then the notes on the default output.
std::vector<ExportFinding> conversion_findings(const RunResult& conversion, const std::string& language,
                                               const ExportCheckOptions& options) {
  std::vector<ExportFinding> findings;
  detail::FindingSink sink(findings, german(language));
  bool orders = false;
  for (const auto& closing : conversion.left_out) {
    for (const auto& item : closing.items) {
      if (item.kind == LeftOutKind::order) {
        // Orders are not listed one by one; the flag leads to a single note at the end, given only
        // outside the strict profile.
        orders = true;
        continue;
      }
      // An item that names no file is put down to the closing it came from.
      const std::string file = item.file.empty() ? closing.path : item.file;
      sink.add(Rule::left_out, file, 0, "", item.where,
               sink.say("left out by the conversion: ", "von der Umwandlung ausgelassen: ") + item.reason);
    }
  }
  const Verdicts& v = conversion.verdicts;
  // One finding stands for the whole sum check; the count is in its text and the details are left
  // to the file it names.
  if (v.sum_differences > 0)
    sink.add(Rule::sum_check, kSumCheckFile, 0, "", "",
             sink.say("sum check: " + std::to_string(v.sum_differences) + " verdict(s) differ or cannot be checked",
                      "Summenprüfung: " + std::to_string(v.sum_differences) +
                          " Ergebnis(se) weichen ab oder sind nicht prüfbar"));
  if (v.cross_differences > 0)
    sink.add(Rule::cross_check, spec_of(OutFile::businesscases).name, 0, "", "",
             sink.say("business-case cross-check: " + std::to_string(v.cross_differences) +
                          " business case(s) do not add up with the receipts or cannot be checked",
                      "Abgleich der Geschäftsvorfälle: " + std::to_string(v.cross_differences) +
                          " Geschäftsvorfall/-fälle passen nicht zu den Belegen oder sind nicht prüfbar"));
  if (!options.strict) add_unwritten_notes(conversion.classic_unwritten, sink);
  if (orders && !options.strict)
    sink.add(Rule::classic_orders, spec_of(OutFile::transactions).name, 0, "", "",
             sink.say("orders left out by the conversion; the strict profile keeps them (--profile strict)",
                      "Bestellungen von der Umwandlung ausgelassen; das strenge Profil behält sie (--profile strict)"));
  return findings;
}

// Checks the folder first, then adds completeness and conversion findings, and only then writes
// the log and the summary, so both show the same list. A null conversion means that only the
// folder is judged.
ExportCheckReport validate_export(const std::string& directory, const std::string& language,
                                  const RunResult* conversion, const ExportCheckOptions& options) {
  ExportCheckReport report;
  report.result = check_export(directory, language, options);
  auto& findings = report.result.findings;
  // Files that a finished run did not vouch for, or that changed since, are
  // not the export whatever their values.
  if (auto why = incompleteness(directory + "/", true)) {
    // The sink can only append, so the finding is built in a list of its own and moved to the
    // front, where it leads the log.
    std::vector<ExportFinding> first;
    detail::FindingSink(first, german(language))
        .add(Rule::export_incomplete, kCompletionMarker, 0, "", "",
             (german(language) ? "Export unvollständig: " : "Export incomplete: ") + *why);
    findings.insert(findings.begin(), std::move(first.front()));
  }
  if (conversion) {
    // The folder check may already have noted missing orders from gaps in the numbers. The
    // conversion's note on the same rule is then dropped, so the log does not say it twice. This
    // is settled before the loop starts to extend the list.
    const bool noted = std::any_of(findings.begin(), findings.end(),
                                   [](const ExportFinding& f) { return f.rule == Rule::classic_orders; });
    for (auto& finding : conversion_findings(*conversion, language, options))
      if (!(noted && finding.rule == Rule::classic_orders)) findings.push_back(std::move(finding));
  }
  report.log_path = in_folder(directory, kValidationLogName);
  // The log is written even without findings; it then holds just the tallies.
  write_text_file(report.log_path, validation_log_text(report.result, language));
  report.summary = validation_summary(report.result, language, report.log_path);
  return report;
}

}  // namespace pc
