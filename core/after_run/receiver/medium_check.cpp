// The check of a handed-over medium (see medium_check.h).
#include "after_run/receiver/medium_check.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include "after_run/medium/checksums.h"
#include "after_run/medium/document_type.h"
#include "after_run/medium/index_description.h"
#include "after_run/medium/index_xml.h"
#include "after_run/medium/medium.h"
#include "after_run/medium/medium_archive.h"
#include "after_run/medium/medium_folder.h"
#include "after_run/receiver/conversion_verdict.h"
#include "fileset/csv_table.h"
#include "fileset/export_folder.h"
#include "fileset/file_table.h"
#include "fileset/folder_path.h"
#include "platform/files.h"

namespace pc {

namespace {

namespace fs = std::filesystem;

// Holds the sentences of the medium check in both languages. The language is decided once, in the
// constructor: the exact code "DE" gives German, anything else English. Most methods return only
// the problem; file, line and value travel in the finding's own fields.
class MediumWording {
 public:
  explicit MediumWording(const std::string& language) : german_(language == "DE") {}

  std::string missing() const { return german_ ? "fehlt" : "missing"; }
  std::string unreadable(const std::string& why) const {
    return german_ ? "nicht lesbar: " + why : "cannot be read: " + why;
  }
  std::string not_a_checksum_line() const {
    return german_ ? "keine Zeile der Form <Prüfsumme>  <Datei>" : "not a line of the form <checksum>  <file>";
  }
  std::string not_a_file_name() const {
    return german_ ? "kein Dateiname im Ordner des Datenträgers; nicht geprüft"
                   : "not a file name within the medium; not checked";
  }
  std::string listed_twice() const { return german_ ? "zweimal aufgeführt" : "listed twice"; }
  std::string listed_but_missing() const {
    return german_ ? "in SHA256SUMS aufgeführt, fehlt aber" : "listed in SHA256SUMS but missing";
  }
  std::string checksum_differs() const {
    return german_ ? "Prüfsumme weicht ab: die Datei wurde geändert, nachdem sie geschrieben wurde"
                   : "checksum differs: the file was changed after it was written";
  }
  std::string not_listed() const { return german_ ? "nicht in SHA256SUMS aufgeführt" : "not listed in SHA256SUMS"; }
  std::string not_listed_extra() const {
    return german_ ? "nicht in SHA256SUMS aufgeführt; gehört nicht zum Export"
                   : "not listed in SHA256SUMS; not part of the export";
  }
  std::string too_large() const {
    return german_ ? "zu groß, um als Ganzes gelesen zu werden" : "too large to be read as a whole";
  }
  std::string no_closing() const {
    return german_ ? "der Datenträger enthält keinen Abschluss: nichts zu prüfen (ein Teilbestand ohne Abschluss?)"
                   : "the medium holds no closing: nothing to audit (a subset of a range without one?)";
  }
  // Words an entry of a folder that was not read. The default also takes the reasons that
  // refused() words one by one for archives, so any of them would read here as plain "cannot be
  // read".
  std::string folder_entry(RefusedEntry why) const {
    switch (why) {
      case RefusedEntry::link: return german_ ? "eine Verknüpfung; nicht gefolgt" : "a link; not followed";
      case RefusedEntry::not_a_file:
        return german_ ? "keine Datei (Ordner, FIFO, Gerät); nicht gelesen"
                       : "not a file (a folder, FIFO or device); not read";
      default: return german_ ? "nicht lesbar" : "cannot be read";
    }
  }
  std::string description(const DescriptionProblem& p) const {
    using Kind = DescriptionProblem::Kind;
    // There is no default case: a Kind added without a case of its own falls through to the empty
    // text below, and its finding would then say nothing.
    switch (p.kind) {
      case Kind::no_table:
        return german_ ? "beschreibt keine Tabelle; keine der zwanzig Dateien lässt sich einlesen"
                       : "describes no table; none of the twenty files can be imported";
      case Kind::url_not_a_name:
        return german_ ? "Tabelle mit URL " + p.table + ": kein Dateiname im Datenträger (Pfad, .. oder Schema)"
                       : "table with URL " + p.table + ": not a file name within the medium (a path, .. or a scheme)";
      case Kind::url_unknown:
        return german_ ? "Tabelle " + p.table + ": keine der zwanzig Dateien"
                       : "table " + p.table + ": names none of the twenty files";
      case Kind::described_twice:
        return german_ ? "Tabelle " + p.table + ": zweimal beschrieben" : "table " + p.table + ": described twice";
      case Kind::not_described:
        return german_ ? "keine Tabelle beschreibt " + p.table : "no table describes " + p.table;
      case Kind::symbol:
        return german_ ? "Tabelle " + p.table + ": " + p.element + " ist \"" + p.found + "\", die Dateien sind mit \"" +
                             p.expected + "\" geschrieben"
                       : "table " + p.table + ": " + p.element + " is \"" + p.found +
                             "\", the files are written with \"" + p.expected + "\"";
      case Kind::not_variable:
        return german_ ? "Tabelle " + p.table + ": nicht mit variabler Länge beschrieben"
                       : "table " + p.table + ": not described as variable length";
      case Kind::columns:
        return german_ ? "Tabelle " + p.table + ": die Spalten sind nicht die Kopfzeile der Datei"
                       : "table " + p.table + ": the columns are not the file's header";
    }
    return {};
  }
  std::string against_document_type(const std::string& problem) const {
    return (german_ ? "entspricht nicht " : "does not follow ") + std::string(kIndexDocumentType) + ": " + problem;
  }
  std::string document_type_differs() const {
    return german_ ? "weicht von der mitgelieferten Dokumenttypdatei ab"
                   : "differs from the document type this program ships";
  }
  std::string refused(RefusedEntry why) const {
    switch (why) {
      case RefusedEntry::not_a_file_name:
        return german_ ? "Archiveintrag mit Pfad; nicht gelesen" : "archive entry with a path; not read";
      case RefusedEntry::link:
        return german_ ? "Archiveintrag ist eine Verknüpfung; nicht gefolgt" : "archive entry is a link; not followed";
      case RefusedEntry::not_a_file:
        return german_ ? "Archiveintrag ist keine Datei; nicht gelesen" : "archive entry is not a file; not read";
      case RefusedEntry::repeated:
        return german_ ? "Archiveintrag doppelt; nur der erste gelesen"
                       : "archive entry appears twice; only the first was read";
      case RefusedEntry::unreadable: return german_ ? "Archiveintrag nicht lesbar" : "archive entry cannot be read";
    }
    return {};
  }
  std::string lead() const { return german_ ? "Prüfung des Datenträgers" : "Medium check"; }
  std::string clean() const {
    return german_ ? "Prüfung des Datenträgers: keine Beanstandungen; Prüfsummen, index.xml und die zwanzig Dateien "
                     "sind in Ordnung."
                   : "Medium check: no findings; the checksums, index.xml and the twenty files are in order.";
  }
  // The sentence says "above" because check_medium puts it after the list of findings. The count
  // picks singular or plural: 1 gives "1 note above", 3 gives "3 notes above".
  std::string clean_but_notes(std::size_t notes) const {
    return german_
               ? "Prüfung des Datenträgers: keine Fehler oder Warnungen; Prüfsummen, index.xml und die zwanzig "
                 "Dateien sind in Ordnung (" +
                     std::to_string(notes) + (notes == 1 ? " Hinweis" : " Hinweise") + " oben)."
               : "Medium check: no errors or warnings; the checksums, index.xml and the twenty files are in order (" +
                     std::to_string(notes) + (notes == 1 ? " note" : " notes") + " above).";
  }

 private:
  bool german_;
};

// Names that, unlisted, would still be read as data: an auditor's tool or
// a person opens a .csv, .txt, .xml or .json, and a name that differs from a
// file of the medium only in case stands in for it on many systems.
bool looks_like_data(const std::string& name) {
  // Folds byte by byte. The unsigned char parameter is needed because std::tolower is undefined
  // for negative values, which the bytes of a UTF-8 umlaut would be where char is signed.
  auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  const std::string low = lower(name);
  // Tested on the folded name, so "Report.CSV" counts as data while "report.csv.bak" does not.
  for (const char* end : {".csv", ".txt", ".xml", ".json"})
    if (low.ends_with(end)) return true;
  // These names catch look-alikes that none of the four endings covers: "sha256sums" folds to the
  // same text as SHA256SUMS and is therefore reported as data, not as a harmless extra.
  std::vector<std::string> names = medium_file_names();
  names.emplace_back(kChecksumListName);
  names.emplace_back(kValidationLogName);
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return lower(n) == low; });
}

// The program's own files that SHA256SUMS does not list by design: the list
// itself, the completion marker (checked when listed), and in a folder the
// lock and the logs of the run that wrote it.
bool is_own_unlisted(const std::string& name, bool folder) {
  // Compared exactly, case included. A name that differs from one of these only in case gets no
  // exemption here and goes on to looks_like_data.
  if (name == kChecksumListName || name == kCompletionMarker) return true;
  // The lock and the logs are excused in a folder only. In an archive an unlisted "bar_check.log"
  // is reported, though merely as an extra.
  if (!folder) return false;
  if (name == kFolderLock) return true;
  for (const char* log : {"bar_check.log", "full_check.log", "_Parsing.log", "sum_check.log"})
    if (name == log) return true;
  return false;
}

// Gathers the findings about the medium itself from what the one reading pass found. It keeps
// references to the contents and the wording, so both must outlive it. The check methods append to
// findings_ in the order they are called, and take() hands the list over at the end.
class MediumChecker {
 public:
  MediumChecker(const MediumContents& contents, bool folder, const MediumWording& wording)
      : contents_(contents), folder_(folder), wording_(wording) {
    // Remembered by name so that held() and check_checksum() do not call such an entry missing as
    // well. This relies on check_refused() being run, since that alone reports it.
    for (const auto& [name, why] : contents.refused) refused_.insert(name);
  }

  // Entries not read at all.
  void check_refused() {
    for (const auto& [name, why] : contents_.refused) {
      if (!folder_) {
        add(name, 0, name, wording_.refused(why));
        continue;
      }
      // In a folder a subfolder or device with an unsuspicious name is only an extra. A link is
      // always a full finding, and so is a folder called "data.csv", because its name promises
      // data.
      const bool harmless = why == RefusedEntry::not_a_file && !looks_like_data(name);
      add(harmless ? Rule::medium_extra : Rule::medium, name, 0, name, wording_.folder_entry(why));
    }
  }

  // SHA256SUMS against the files, and every file against SHA256SUMS.
  void check_checksums() {
    const std::string list_name(kChecksumListName);
    const std::string* text = held(list_name);
    // Without the list the reverse check below must not run either, or every data file would be
    // reported as unlisted on top of the one finding that held() has added.
    if (!text) return;
    const ChecksumList list = read_checksum_list(*text);
    // A malformed line costs only itself; the entries that could be read are still compared.
    for (std::size_t line : list.unreadable_lines) add(list_name, line, "", wording_.not_a_checksum_line());
    std::set<std::string> listed;
    // Fills `listed` with every plain name of the list, whether or not its file exists. The loop
    // after it needs the complete set to find the files nobody listed.
    for (const auto& entry : list.entries) check_checksum(list_name, entry, listed);
    for (const auto& [name, file] : contents_.files) {
      if (listed.count(name) || is_own_unlisted(name, folder_)) continue;
      if (looks_like_data(name)) add(name, 0, "", wording_.not_listed());
      else add(Rule::medium_extra, name, 0, "", wording_.not_listed_extra());
    }
  }

  // index.xml against its document type and against the files it describes.
  void check_index_xml() {
    const std::string name(kIndexXmlName);
    const std::string* xml = held(name);
    if (!xml) return;
    for (const auto& problem : index_xml_problems(*xml))
      add(name, problem.line, "", wording_.against_document_type(problem.message));
    // Lets description_problems compare the described columns with a file's beginning as the pass
    // kept it, so no file is opened again. nullopt means that the medium has no such file among
    // those read.
    const HeaderOf header_of = [this](const std::string& file) -> std::optional<std::string> {
      const auto found = contents_.files.find(file);
      if (found == contents_.files.end()) return std::nullopt;
      return found->second.head;
    };
    // Only a column problem passes on what was found as the finding's value, because its sentence
    // does not quote it; the sentence for a symbol already does.
    for (const auto& problem : description_problems(*xml, header_of))
      add(name, problem.line, problem.kind == DescriptionProblem::Kind::columns ? problem.found : "",
          wording_.description(problem));
  }

  void check_document_type() {
    const std::string name(kIndexDocumentType);
    const std::string* text = held(name);
    // Compared byte for byte, so even changed line endings count as a difference. When the file is
    // absent, held() has already added the finding.
    if (text && *text != document_type_text()) add(name, 0, "", wording_.document_type_differs());
  }

  // A medium of the header lines alone (a subset of a range that kept no
  // closing) passes every other check; it must not pass as an export.
  void check_holds_a_closing(const ExportCheckResult& result) {
    const std::string closings(spec_of(OutFile::cashpointclosing).name);
    if (!contents_.files.count(closings)) return;
    // A file not read, or read under a wrong header, has its finding already.
    for (const auto& finding : result.findings)
      if (finding.file == closings && (finding.rule == Rule::file_header || finding.rule == Rule::file_unreadable))
        return;
    // Zero rows means a header and nothing below it. The tallies come from the export check, so
    // this can run only after it, and it must run before take().
    for (const auto& tally : result.files)
      if (tally.file == closings && tally.rows == 0) add(closings, 0, "", wording_.no_closing());
  }

  // Moves the list out, so it is called once, after the last check; findings added later would not
  // reach the report.
  std::vector<ExportFinding> take() { return std::move(findings_); }

 private:
  void add(const std::string& file, std::size_t line, std::string_view value, std::string problem) {
    add(Rule::medium, file, line, value, std::move(problem));
  }
  void add(Rule rule, const std::string& file, std::size_t line, std::string_view value, std::string problem) {
    findings_.push_back({rule, file, line, "", shown_value(value), std::move(problem)});
  }

  // The whole bytes of a small file of the medium, or null with the finding
  // why there are none (one not read at all is named already).
  const std::string* held(const std::string& name) {
    const auto found = contents_.files.find(name);
    if (found == contents_.files.end()) {
      if (!refused_.count(name)) add(name, 0, "", wording_.missing());
      return nullptr;
    }
    // A file that was read but has no bytes is worded as too large. Ask held() only for names that
    // is_held_whole accepts, since other files are not kept whole and would get this wording for
    // no reason.
    if (!found->second.bytes) add(name, 0, "", wording_.too_large());
    return found->second.bytes ? &*found->second.bytes : nullptr;
  }

  void check_checksum(const std::string& list_name, const ChecksumLine& entry, std::set<std::string>& listed) {
    // A name is looked up only within the medium, never as a path.
    if (!is_plain_file_name(entry.name)) return add(list_name, entry.line, entry.name, wording_.not_a_file_name());
    // The first line for a name is the one that counts. A second one is reported and its checksum
    // is not compared, even if it differs from the first.
    if (!listed.insert(entry.name).second) return add(list_name, entry.line, entry.name, wording_.listed_twice());
    const auto found = contents_.files.find(entry.name);
    if (found == contents_.files.end()) {
      if (!refused_.count(entry.name)) add(entry.name, 0, "", wording_.listed_but_missing());
      return;
    }
    // The digest was computed during the pass that listed the medium, so nothing is read again
    // here.
    if (found->second.sha256 != entry.digest) add(entry.name, 0, "", wording_.checksum_differs());
  }

  const MediumContents& contents_;
  bool folder_;
  const MediumWording& wording_;
  std::set<std::string> refused_;
  std::vector<ExportFinding> findings_;
};

// The medium's findings first, then the export check's; the tallies of the
// twenty files count both.
void merge(std::vector<ExportFinding> medium_findings, ExportCheckResult& result) {
  // Counted before the two lists are joined, because the export check's findings are already in
  // the tallies. A file with two of those and one of the medium's ends at 3; counting after the
  // join would give 5. Findings on files without a tally, such as index.xml, change no count.
  for (const auto& finding : medium_findings)
    for (auto& tally : result.files)
      if (tally.file == finding.file) ++tally.findings;
  medium_findings.insert(medium_findings.end(), std::make_move_iterator(result.findings.begin()),
                         std::make_move_iterator(result.findings.end()));
  result.findings = std::move(medium_findings);
}

// A folder with SHA256SUMS is vouched for by it (checked above; a folder
// unpacked from an archive has nothing else). Without it, the completion
// marker of the run that wrote the folder must be there and match; a marker
// or file that is no regular file is not opened to find out.
std::optional<std::string> folder_incompleteness(const std::string& folder, const MediumContents& contents) {
  // Only a list that was actually read counts. One that was refused, as a link for instance, is
  // not among the files, and the marker is then required.
  if (contents.files.count(std::string(kChecksumListName))) return std::nullopt;
  std::vector<std::string> names{std::string(kCompletionMarker)};
  for (const auto& spec : output_file_specs()) names.emplace_back(spec.name);
  for (const auto& [name, why] : contents.refused)
    if (std::find(names.begin(), names.end(), name) != names.end()) return name + " is not a regular file";
  return incompleteness(in_folder(folder, ""), true);
}

// Chooses the files whose bytes the pass keeps in memory; the large data files are left out. It
// must cover every name given to held() in the checker and the completion marker that check_medium
// looks up.
bool is_held_whole(const std::string& name) {
  return name == kChecksumListName || name == kIndexXmlName || name == kIndexDocumentType || name == kCompletionMarker;
}

}  // namespace

// The order of the report is made here: an incomplete folder first, then the checker's findings,
// then the conversion's verdict, and merge() puts the export check's findings last.
MediumCheckReport check_medium(const std::string& medium, Language wording_language,
                               const ExportCheckOptions& options) {
  const std::string language = language_code(wording_language);
  const MediumWording wording(language);
  // Whatever is neither a folder nor missing is treated as an archive.
  const platform::Kind kind = platform::kind_of_target(medium);
  const bool folder = kind == platform::Kind::folder;
  if (kind == platform::Kind::missing) throw std::runtime_error("Cannot read " + medium + ": no such folder or file");
  // One pass lists and hashes everything; the export check then reads the
  // twenty files again, one at a time.
  const MediumContents contents = folder ? read_folder(medium, is_held_whole) : read_archive(medium, is_held_whole);
  MediumChecker checker(contents, folder, wording);
  checker.check_refused();
  checker.check_checksums();
  checker.check_index_xml();
  checker.check_document_type();
  // Fetches one entry of the archive by name for each request, so the export check need not have
  // the whole archive unpacked.
  const ExportFileSource source = [&medium](const std::string& name) { return read_archive_entry(medium, name); };
  MediumCheckReport report;
  report.result = folder ? check_export(medium, language, options) : check_export(source, language, options);
  // Placed between the export check, whose row counts it reads, and take(), after which its
  // finding would be lost.
  checker.check_holds_a_closing(report.result);
  std::vector<ExportFinding> medium_findings = checker.take();
  // Tells the verdict below that the marker already has its finding, so that one missing marker is
  // not reported twice.
  bool marker_reported = false;
  if (folder) {
    if (auto why = folder_incompleteness(medium, contents)) {
      marker_reported = true;
      medium_findings.insert(
          medium_findings.begin(),
          ExportFinding{Rule::export_incomplete, std::string(kCompletionMarker), 0, "", "",
                        (language == "DE" ? "Export unvollständig: " : "Export incomplete: ") + *why});
    }
  }
  // The conversion's verdict, as the medium's completion marker carries it;
  // read from what the one pass held whole, so a folder's marker is never
  // opened again (it may be no regular file).
  const ExportFileSource held = [&contents, &medium](const std::string& name) {
    const auto found = contents.files.find(name);
    // A marker that was refused, is absent or was not kept whole ends up here alike. Throwing is
    // how this source says that a file cannot be had.
    if (found == contents.files.end() || !found->second.bytes) throw CsvError(medium + " holds no " + name);
    return *found->second.bytes;
  };
  for (auto& finding : conversion_verdict_findings(held, language, marker_reported))
    medium_findings.push_back(std::move(finding));
  merge(std::move(medium_findings), report.result);
  // Counted after merge(), so it covers the notes of the medium and of the export check together.
  const std::size_t notes = report.result.count(Severity::note);
  report.text =
      validation_log_text(report.result, language) +
      (report.result.findings.empty()           ? wording.clean()
       : notes == report.result.findings.size() ? wording.clean_but_notes(notes)
                                                : findings_summary(report.result, wording.lead(), language, ""));
  return report;
}

}  // namespace pc
