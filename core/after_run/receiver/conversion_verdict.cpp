// The conversion's verdict read from the medium (see conversion_verdict.h).
#include "after_run/receiver/conversion_verdict.h"

#include <map>
#include <optional>

#include "after_run/medium/checksums.h"
#include "after_run/medium/medium.h"
#include "fileset/csv_table.h"
#include "fileset/export_folder.h"
#include "fileset/file_table.h"

namespace pc {

namespace {

// Builds the string once and hands out a reference that stays valid, so callers can use it as a
// map key and join it to text.
const std::string& marker_name() {
  static const std::string name(kCompletionMarker);
  return name;
}

// A CsvError becomes nothing, which callers take as "not on the medium"; other exceptions pass
// through.
std::optional<std::string> read_if_there(const ExportFileSource& source, const std::string& name) {
  try {
    return source(name);
  } catch (const CsvError&) {
    return std::nullopt;
  }
}

// SHA256SUMS by name; empty when the medium has none (the medium check
// names that itself).
std::map<std::string, std::string> listed_digests(const ExportFileSource& source) {
  std::map<std::string, std::string> digests;
  const auto text = read_if_there(source, std::string(kChecksumListName));
  if (!text) return digests;
  // emplace keeps the first digest when a name is listed twice, as the medium check does when it
  // hashes only the first line.
  for (const auto& entry : read_checksum_list(*text).entries) digests.emplace(entry.name, entry.digest);
  return digests;
}

std::string closing_words(const MarkerLeftOut& item, const detail::FindingSink& sink) {
  // The document stands in only when both numbers are empty. With z_nr "12" and z_kasse_id "K1"
  // the English words are "closing 12 of register K1".
  if (item.z_kasse_id.empty() && item.z_nr.empty()) return item.document;
  return sink.say("closing " + item.z_nr + " of register " + item.z_kasse_id,
                  "Abschluss " + item.z_nr + " der Kasse " + item.z_kasse_id);
}

// The marker must be the one of these files: SHA256SUMS vouches for the
// files and must vouch for the marker, and the marker must name each of the
// twenty files with the digest SHA256SUMS gives it.
void check_marker_belongs(const MarkerContents& marker, const std::map<std::string, std::string>& digests,
                          detail::FindingSink& sink) {
  // Without digests there is nothing to hold the marker against, so the check for files it does
  // not name is passed over too.
  if (digests.empty()) return;
  if (!digests.count(marker_name()))
    sink.add(Rule::medium, marker_name(), 0, "", "",
             sink.say("not listed in SHA256SUMS", "nicht in SHA256SUMS aufgeführt"));
  std::map<std::string, std::string> written;
  for (const auto& file : marker.files) written.emplace(file.name, file.sha256);
  for (const auto& spec : output_file_specs()) {
    const std::string name(spec.name);
    const auto run = written.find(name);
    const auto listed = digests.find(name);
    // A file gets at most one finding here: either the marker does not name it, or the two digests
    // differ. A file that SHA256SUMS lacks is passed over, since the medium check reports that.
    if (run == written.end())
      sink.add(Rule::export_incomplete, marker_name(), 0, "", name,
               sink.say("Export incomplete: " + marker_name() + " does not name " + name,
                        "Export unvollständig: " + marker_name() + " nennt " + name + " nicht"));
    else if (listed != digests.end() && listed->second != run->second)
      sink.add(Rule::export_incomplete, name, 0, "", "",
               sink.say("Export incomplete: " + name + " differs from what the run wrote (SHA-256)",
                        "Export unvollständig: " + name + " weicht ab von dem, was der Lauf schrieb (SHA-256)"));
  }
}

void report_left_out(const RunVerdict& verdict, detail::FindingSink& sink) {
  std::map<std::string, std::size_t> named;
  for (const auto& item : verdict.left_out) {
    // Counted before the skip and for every record, because the totals further down are compared
    // with these numbers.
    ++named[item.kind];
    if (item.kind == "order") continue;  // left out on purpose, not a loss
    // A record without a file is filed under its document instead.
    sink.add(Rule::conversion_left_out, item.file.empty() ? item.document : item.file, 0, "", item.where,
             sink.say("left out by the conversion (" + closing_words(item, sink) + "): ",
                      "von der Umwandlung ausgelassen (" + closing_words(item, sink) + "): ") +
                 item.reason);
  }
  // A count beyond the records named still counts.
  for (const auto& [kind, count] : verdict.left_out_counts) {
    // With a count of 5 and 3 records named, 2 more are reported. The test comes before the
    // subtraction, so the difference is at least 1; a kind with no record at all starts from 0.
    if (kind == "order" || count <= named[kind]) continue;
    const std::string more = std::to_string(count - named[kind]);
    sink.add(Rule::conversion_left_out, marker_name(), 0, "", kind,
             sink.say(more + " more left out by the conversion (" + kind + ") than the marker names",
                      more + " weitere von der Umwandlung ausgelassen (" + kind + "), als die Markierung nennt"));
  }
}

void report_serious(const RunVerdict& verdict, detail::FindingSink& sink) {
  for (const auto& what : verdict.serious)
    sink.add(Rule::conversion_serious, marker_name(), 0, "", "",
             sink.say("Serious problem of the conversion: ", "Schwerwiegendes Problem der Umwandlung: ") + what);
  // A marker that names no reason still tells a failed run by its status.
  bool explained = !verdict.serious.empty();
  // A left-out document explains the failed run as well, and report_left_out has already reported
  // it.
  for (const auto& item : verdict.left_out) explained = explained || item.kind == "document";
  // The status is reported only when nothing else accounts for it: status 3 with no serious
  // problem and only "order" records gives this finding, but one "document" record suppresses it.
  if (verdict.exit_status != 0 && !explained)
    sink.add(Rule::conversion_serious, marker_name(), 0, "", std::to_string(verdict.exit_status),
             sink.say("the conversion ended with exit status " + std::to_string(verdict.exit_status),
                      "die Umwandlung endete mit dem Status " + std::to_string(verdict.exit_status)));
}

}  // namespace

// Reads the marker from the medium, checks that it belongs to these files, then turns the verdict
// it carries into findings. `marker_reported` silences just the finding on a missing or unreadable
// marker; the findings from a marker that can be read are added either way.
std::vector<ExportFinding> conversion_verdict_findings(const ExportFileSource& source, const std::string& language,
                                                       bool marker_reported) {
  std::vector<ExportFinding> findings;
  detail::FindingSink sink(findings, language == "DE");
  const auto text = read_if_there(source, marker_name());
  if (!text) {
    if (!marker_reported)
      sink.add(Rule::export_incomplete, marker_name(), 0, "", "",
               sink.say("Export incomplete: no " + marker_name() +
                            ": the medium does not carry the verdict of the run that wrote it",
                        "Export unvollständig: kein " + marker_name() +
                            ": der Datenträger trägt das Ergebnis des Laufs nicht, der ihn schrieb"));
    return findings;
  }
  std::string problem;
  // On failure `problem` holds the reason, and no verdict can be drawn, so the function ends with
  // at most that one finding.
  const auto marker = parse_completion_marker(*text, problem);
  if (!marker) {
    if (!marker_reported)
      sink.add(Rule::export_incomplete, marker_name(), 0, "", "",
               sink.say("Export incomplete: ", "Export unvollständig: ") + problem);
    return findings;
  }
  // A marker that does not match the files adds findings but does not stop the run: what it says
  // about left-out records and serious problems is still reported after them.
  check_marker_belongs(*marker, listed_digests(source), sink);
  report_left_out(marker->verdict, sink);
  report_serious(marker->verdict, sink);
  return findings;
}

}  // namespace pc
