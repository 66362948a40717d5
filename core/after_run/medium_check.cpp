// The check of a handed-over medium (see medium_check.h).
#include "after_run/medium_check.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "after_run/checksums.h"
#include "after_run/conversion_verdict.h"
#include "after_run/document_type.h"
#include "after_run/index_xml.h"
#include "after_run/medium.h"
#include "after_run/medium_archive.h"
#include "fileset/csv_table.h"
#include "fileset/export_folder.h"

namespace pc {

namespace {

namespace fs = std::filesystem;

// Holds the wording of the findings in both languages. Exactly "DE" chooses German; any other
// code, "ENG" or not, gives English.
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
  std::string against_document_type(const std::string& problem) const {
    return (german_ ? "entspricht nicht " : "does not follow ") + std::string(kIndexDocumentType) + ": " + problem;
  }
  std::string document_type_differs() const {
    return german_ ? "weicht von der mitgelieferten Dokumenttypdatei ab"
                   : "differs from the document type this program ships";
  }
  // The texts speak of archive entries because check_medium fills the refusals only when it reads
  // an archive. The switch has no default, so a compiler can warn when a new reason lacks its
  // text; such a value would give an empty string.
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
  // The singular is for exactly one: 1 gives "1 note", 2 gives "2 notes".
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

// The bytes of a file of the medium, or nothing when it is not there.
std::optional<std::string> read_if_there(const ExportFileSource& source, const std::string& name) {
  // Only CsvError is taken to mean that the file is not there; any other exception goes on to the
  // caller.
  try {
    return source(name);
  } catch (const CsvError&) {
    return std::nullopt;
  }
}

// Runs the checks on the medium's own files and gathers their findings in the order in which the
// checks are called. It keeps references to the source and the wording, so both must outlive it,
// and `take` belongs after the last check because it moves the findings out.
class MediumChecker {
 public:
  MediumChecker(const ExportFileSource& source, const MediumWording& wording) : source_(source), wording_(wording) {}

  void check_refused(const ArchiveFiles& archive) {
    for (const auto& [name, why] : archive.refused) add(name, 0, name, wording_.refused(why));
  }

  void check_checksums() {
    const std::string list_name(kChecksumListName);
    const auto text = read_if_there(source_, list_name);
    // Without the list there is this one finding; going on would add a "not listed" for each file
    // of the medium.
    if (!text) return add(list_name, 0, "", wording_.missing());
    const ChecksumList list = read_checksum_list(*text);
    // Malformed lines come before the entries, so the findings on the list do not follow its line
    // numbers throughout.
    for (std::size_t line : list.unreadable_lines) add(list_name, line, "", wording_.not_a_checksum_line());
    // Filled by check_checksum with each plain name it meets. A name whose file is missing or
    // altered is in it as well, so the loop below does not report that file a second time as not
    // listed.
    std::set<std::string> listed;
    for (const auto& entry : list.entries) check_checksum(list_name, entry, listed);
    for (const auto& name : medium_file_names())
      if (!listed.count(name)) add(name, 0, "", wording_.not_listed());
  }

  void check_index_xml() {
    const std::string name(kIndexXmlName);
    const auto xml = read_if_there(source_, name);
    if (!xml) return add(name, 0, "", wording_.missing());
    for (const auto& problem : index_xml_problems(*xml))
      add(name, problem.line, "", wording_.against_document_type(problem.message));
  }

  void check_document_type() {
    const std::string name(kIndexDocumentType);
    const auto text = read_if_there(source_, name);
    if (!text) return add(name, 0, "", wording_.missing());
    // Compared byte for byte: even a different line ending counts as a difference.
    if (*text != document_type_text()) add(name, 0, "", wording_.document_type_differs());
  }

  std::vector<ExportFinding> take() { return std::move(findings_); }

 private:
  void add(const std::string& file, std::size_t line, std::string_view value, std::string problem) {
    findings_.push_back({Rule::medium, file, line, "", shown_value(value), std::move(problem)});
  }

  void check_checksum(const std::string& list_name, const ChecksumLine& entry, std::set<std::string>& listed) {
    // A name is looked up only within the medium, never as a path.
    if (!is_plain_file_name(entry.name)) return add(list_name, entry.line, entry.name, wording_.not_a_file_name());
    // The insert fails for a name already seen, and the second line is reported without hashing
    // the file again, even if it gives another digest.
    if (!listed.insert(entry.name).second) return add(list_name, entry.line, entry.name, wording_.listed_twice());
    std::string bytes;
    try {
      bytes = source_(entry.name);
    } catch (const CsvError&) {
      // Filed under the missing file itself, not under a line of the list, so that merge can add
      // it to that file's tally.
      return add(entry.name, 0, "", wording_.listed_but_missing());
    }
    if (sha256_hex(bytes) != entry.digest) add(entry.name, 0, "", wording_.checksum_differs());
  }

  const ExportFileSource& source_;
  const MediumWording& wording_;
  std::vector<ExportFinding> findings_;
};

// The medium's findings first, then the export check's; the tallies of the
// twenty files count both.
void merge(std::vector<ExportFinding> medium_findings, ExportCheckResult& result) {
  // Only the medium's findings are counted here, before the lists are joined, because the tallies
  // already hold those of the export check. A finding on a file without a tally, SHA256SUMS for
  // one, is still listed.
  for (const auto& finding : medium_findings)
    for (auto& tally : result.files)
      if (tally.file == finding.file) ++tally.findings;
  medium_findings.insert(medium_findings.end(), std::make_move_iterator(result.findings.begin()),
                         std::make_move_iterator(result.findings.end()));
  result.findings = std::move(medium_findings);
}

// A folder with SHA256SUMS is vouched for by it (checked above; a folder
// unpacked from an archive has nothing else). Without it, the completion
// marker of the run that wrote the folder must be there and match.
std::optional<std::string> folder_incompleteness(const std::string& folder) {
  // Joining with an empty name adds the closing separator: "/tmp/out" becomes "/tmp/out/", and a
  // path that has one keeps it. The prefix can then be put straight before a file name.
  const std::string prefix = (fs::path(folder) / "").string();
  std::error_code ec;
  // With the error code given, a failed lookup does not throw; it counts as no list, and the
  // completion marker is then asked for.
  if (fs::exists(prefix + "SHA256SUMS", ec)) return std::nullopt;
  return incompleteness(prefix, true);
}

}  // namespace

// Wraps folder and archive in one `source` that gives a file's bytes by name, runs the medium's
// checks and the export check on it, adds the findings on the completion marker and merges
// everything. What is wrong within the medium becomes a finding; a medium that does not exist or
// an archive that cannot be read throws.
MediumCheckReport check_medium(const std::string& medium, const std::string& language,
                               const ExportCheckOptions& options) {
  const MediumWording wording(language);
  std::error_code ec;
  ArchiveFiles archive;
  ExportFileSource source;
  if (fs::is_directory(medium, ec)) {
    // Both sources capture by reference; `medium` and `archive` live until this call returns, and
    // `source` is not kept beyond it.
    source = [&medium](const std::string& name) { return read_table_file((fs::path(medium) / name).string()); };
  } else if (fs::exists(medium, ec)) {
    archive = read_archive(medium);
    source = [&archive, &medium](const std::string& name) {
      const auto found = archive.files.find(name);
      // Must be a CsvError, since read_if_there and check_checksum catch that type to report a
      // missing file. Another type would end the whole check.
      if (found == archive.files.end()) throw CsvError(medium + " holds no " + name);
      return found->second;
    };
  } else {
    throw std::runtime_error("Cannot read " + medium + ": no such folder or file");
  }
  MediumChecker checker(source, wording);
  // For a folder `archive` is still empty, so this adds nothing.
  checker.check_refused(archive);
  checker.check_checksums();
  checker.check_index_xml();
  checker.check_document_type();
  MediumCheckReport report;
  report.result =
      fs::is_directory(medium, ec) ? check_export(medium, language, options) : check_export(source, language, options);
  std::vector<ExportFinding> medium_findings = checker.take();
  bool marker_reported = false;
  if (fs::is_directory(medium, ec)) {
    if (auto why = folder_incompleteness(medium)) {
      // Tells conversion_verdict_findings below that the marker's trouble is already reported, so
      // a missing or unreadable marker is not named twice.
      marker_reported = true;
      // Put at the front, so that an incomplete export is the first thing the reader sees.
      medium_findings.insert(
          medium_findings.begin(),
          ExportFinding{Rule::export_incomplete, std::string(kCompletionMarker), 0, "", "",
                        (language == "DE" ? "Export unvollständig: " : "Export incomplete: ") + *why});
    }
  }
  // The conversion's verdict, as the medium's completion marker carries it.
  for (auto& finding : conversion_verdict_findings(source, language, marker_reported))
    medium_findings.push_back(std::move(finding));
  // Comes after the last medium finding is in, since the tallies are raised here, and before the
  // log text is made from the result.
  merge(std::move(medium_findings), report.result);
  const std::size_t notes = report.result.count(Severity::note);
  report.text =
      validation_log_text(report.result, language) +
      (report.result.findings.empty()           ? wording.clean()
       : notes == report.result.findings.size() ? wording.clean_but_notes(notes)
                                                : findings_summary(report.result, wording.lead(), language, ""));
  return report;
}

}  // namespace pc
