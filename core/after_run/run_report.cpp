/*
 * Builds one JSON document out of the results of a run and writes it to disk. The helpers at the
 * top each turn one result structure into a JSON value and nest into one another, from a single
 * comparison through a closing up to the whole conversion. The methods store these values under
 * keys the constructor has laid out, so a step that did not run stays null or an empty list.
 * Output checks and audits append an entry per call, while the other steps replace their value.
 * The document is turned into text only when asked for, so the exit status has to be set before
 * writing.
 */
#include "after_run/run_report.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "fileset/file_table.h"
#include "fileset/temporary_file.h"
#include "platform/path.h"

namespace pc {

using Json = nlohmann::ordered_json;

// Defined here rather than in the header, so that files including the header do not need the JSON
// library.
struct RunReport::Document {
  Json json;
};

namespace {

// These words are what a reader of the report compares against, so changing one changes the
// report's form.
const char* state_name(Comparison::State state) {
  switch (state) {
    case Comparison::State::match: return "match";
    case Comparison::State::difference: return "difference";
    case Comparison::State::not_checkable: return "not_checkable";
  }
  // Reached only by a value outside the three named states. The switch has no default, so a
  // compiler can warn when a state is added and not handled.
  return "";
}

Json comparison_json(const Comparison& c) {
  return Json{{"result", state_name(c.state)}, {"difference_cents", c.difference_cents}, {"problem", c.problem}};
}

Json left_out_json(const std::vector<LeftOutItem>& items) {
  // Starts as an array so that an empty list is written as [] and not as null.
  Json list = Json::array();
  for (const auto& item : items)
    list.push_back(
        {{"kind", left_out_kind_name(item.kind)}, {"file", item.file}, {"where", item.where}, {"reason", item.reason}});
  return list;
}

// A closing without a Z number matches no check, not even one whose number is empty too. Such
// checks end up in the list of business cases outside the closings.
bool same_closing(const BusinessCaseCheck& check, const ClosingOutcome& closing) {
  return !closing.z_nr.empty() && check.z_kasse_id == closing.z_kasse_id && check.z_nr == closing.z_nr;
}

// The register and Z number are written only when the entry stands outside a closing, since inside
// one the enclosing object already names them.
Json business_case_json(const BusinessCaseCheck& check, bool with_closing) {
  Json j = Json::object();
  if (with_closing) {
    j["register_id"] = check.z_kasse_id;
    j["z_nr"] = check.z_nr;
  }
  j["ust_schluessel"] = check.ust_schluessel;
  // Merges the comparison's keys into this object, so result, difference_cents and problem stand
  // beside ust_schluessel and not one level deeper.
  j.update(comparison_json(check.result));
  return j;
}

Json closing_json(const ClosingOutcome& closing, const Verdicts& verdicts) {
  const auto transactions = static_cast<std::size_t>(OutFile::transactions);
  Json rows = Json::object();
  // The row counts are indexed by the file's enum value, while the order of the keys follows the
  // spec list, because ordered_json keeps insertion order.
  for (const auto& spec : output_file_specs())
    rows[std::string(spec.name)] = closing.rows[static_cast<std::size_t>(spec.id)];
  // Stays null when the closing has no sums, which a reader can tell apart from sums that were
  // compared and differ.
  Json sums = nullptr;
  if (closing.sums)
    sums = {{"cash", comparison_json(closing.sums->cash)}, {"full", comparison_json(closing.sums->full)}};
  Json cross = Json::array();
  for (const auto& check : verdicts.business_cases)
    if (same_closing(check, closing)) cross.push_back(business_case_json(check, false));
  return {{"document", closing.path},
          {"register_id", closing.z_kasse_id},
          {"z_nr", closing.z_nr},
          {"z_erstellung", closing.z_erstellung},
          {"z_buchungstag", closing.z_buchungstag},
          {"receipts_converted", closing.rows[transactions]},
          {"rows", std::move(rows)},
          {"left_out", left_out_json(closing.left_out)},
          {"sum_check", std::move(sums)},
          {"cross_check", std::move(cross)}};
}

Json conversion_json(const RunResult& result) {
  // Counts only the items left out by order, across all groups. The faults are counted separately
  // by left_out_faults.
  std::size_t on_purpose = 0;
  for (const auto& closing : result.left_out)
    for (const auto& item : closing.items)
      if (item.kind == LeftOutKind::order) ++on_purpose;
  Json closings = Json::array();
  for (const auto& closing : result.closings) closings.push_back(closing_json(closing, result.verdicts));
  Json elsewhere = Json::array();
  // Each check that matches no closing is collected here, so none drops out of the report. For
  // example, a check for Z number 7 when only 5 and 6 were converted is listed here with its
  // register and number.
  for (const auto& check : result.verdicts.business_cases) {
    bool placed = false;
    for (const auto& closing : result.closings) placed = placed || same_closing(check, closing);
    if (!placed) elsewhere.push_back(business_case_json(check, true));
  }
  return {{"ok", result.ok},
          {"message", result.message},
          {"directory", result.directory},
          {"profile", profile_name(result.profile)},
          {"closings", std::move(closings)},
          {"left_out", {{"faults", left_out_faults(result.left_out)}, {"on_purpose", on_purpose}}},
          {"sum_check", {{"differences", result.verdicts.sum_differences}, {"lines", result.verdicts.sum_check}}},
          {"cross_check",
           {{"differences", result.verdicts.cross_differences},
            {"skipped", result.verdicts.cross_check_skipped},
            {"business_cases_outside_closings", std::move(elsewhere)}}},
          {"serious_problems", result.stop_conditions}};
}

Json validation_json(const AuditOutcome& outcome) {
  // With an error, the object holds that single key and no counts, so a reader has to look for it
  // first.
  if (!outcome.validation_error.empty()) return {{"error", outcome.validation_error}};
  Json files = Json::array();
  for (const auto& tally : outcome.check.files)
    files.push_back({{"file", tally.file}, {"rows", tally.rows}, {"findings", tally.findings}});
  Json listed = Json::array();
  for (const auto& f : outcome.check.findings) {
    // Caps only the detailed list. With 1500 findings, 1000 are listed, while the total and the
    // counts per rule still cover all 1500.
    if (listed.size() == kReportedFindings) break;
    listed.push_back({{"severity", severity_name(f.severity())},
                      {"rule", rule_info(f.rule).name},
                      {"file", f.file},
                      {"line", f.line},
                      {"column", f.column},
                      {"value", f.value},
                      {"problem", f.problem}});
  }
  Json rules = Json::object();
  // Goes through the rule table rather than the findings, so the rules appear in table order, and
  // those without a finding are left out.
  for (const auto& rule : all_rules()) {
    const auto count = std::count_if(outcome.check.findings.begin(), outcome.check.findings.end(),
                                     [&rule](const ExportFinding& f) { return f.rule == rule.rule; });
    if (count > 0) rules[std::string(rule.name)] = {{"severity", severity_name(rule.severity)}, {"findings", count}};
  }
  return {{"log", outcome.validation_log},
          {"findings", outcome.check.findings.size()},
          {"errors", outcome.check.errors()},
          {"warnings", outcome.check.count(Severity::warning)},
          {"notes", outcome.check.count(Severity::note)},
          {"rules", std::move(rules)},
          {"files", std::move(files)},
          {"listed_findings", std::move(listed)}};
}

}  // namespace

RunReport::RunReport(std::string program, const std::vector<std::string>& inputs, const std::string& output_directory)
    : doc_(std::make_unique<Document>()) {
  // Every key is set at the start. This fixes their order in the output whatever the order of
  // later calls, since assigning to an existing key keeps its place.
  doc_->json = {{"report_version", kRunReportVersion},
                {"program", std::move(program)},
                {"version", kProgramVersion},
                {"inputs", inputs},
                {"output_directory", output_directory},
                {"readability", nullptr},
                {"conversion", nullptr},
                {"output_checks", Json::array()},
                {"audits", Json::array()},
                {"subset", nullptr},
                {"exit_status", nullptr}};
}

// Defaulted here, where Document is complete, because unique_ptr needs the full type to delete it.
// After a move the source holds no document, so its other methods must not be called.
RunReport::~RunReport() = default;
RunReport::RunReport(RunReport&&) noexcept = default;
RunReport& RunReport::operator=(RunReport&&) noexcept = default;

void RunReport::readability(bool ok, const std::vector<std::string>& errors) {
  doc_->json["readability"] = {{"ok", ok}, {"errors", errors}};
}

void RunReport::conversion(const RunResult& result) { doc_->json["conversion"] = conversion_json(result); }

void RunReport::output_check(const std::string& directory, const std::string& verdict) {
  doc_->json["output_checks"].push_back({{"directory", directory}, {"verdict", verdict}});
}

void RunReport::audit(const std::string& directory, const AuditOutcome& outcome) {
  Json index_xml = nullptr;
  // An error takes precedence over a path, and with both empty the value stays null. The archive
  // below follows the same pattern.
  if (!outcome.index_xml_error.empty()) index_xml = {{"error", outcome.index_xml_error}};
  else if (!outcome.index_xml_path.empty()) index_xml = {{"path", outcome.index_xml_path}};
  Json validation = nullptr;
  // Either string being filled brings in the validation block. Findings alone do not.
  if (!outcome.validation_error.empty() || !outcome.validation_log.empty()) validation = validation_json(outcome);
  Json archive = nullptr;
  if (!outcome.archive_error.empty()) archive = {{"error", outcome.archive_error}};
  else if (!outcome.archive_path.empty()) archive = {{"path", outcome.archive_path}};
  doc_->json["audits"].push_back({{"directory", directory},
                                  {"index_xml", std::move(index_xml)},
                                  {"validation", std::move(validation)},
                                  {"archive", std::move(archive)}});
}

// The bounds are reported as requested, even if the subsetting swapped them: a request from 20 to
// 10 keeps that order here.
void RunReport::subset(const SubsetRequest& request, const RunResult& result) {
  doc_->json["subset"] = {{"by", request.mode == "ZNR" ? "z_nr" : "date"},
                          {"from", request.first_bound},
                          {"to", request.second_bound},
                          {"ok", result.ok},
                          {"message", result.message},
                          {"directory", result.directory}};
}

void RunReport::exit_status(int status) { doc_->json["exit_status"] = status; }

std::string RunReport::text() const {
  // Ids and reasons come from the input: bytes that are not UTF-8 are shown
  // as U+FFFD rather than making the report unwritable.
  return doc_->json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void RunReport::write(const std::string& path) const {
  // Rendered before anything on disk is touched, so a failure while building the text leaves the
  // folder as it was.
  const std::string body = text();
  // Under a temporary name beside `path`: the rename is then within one
  // file system, and replaces whatever `path` named (a link included)
  // instead of writing through it. What a killed run left there goes first.
  const std::filesystem::path target = platform::path_of(path);
  remove_abandoned_temporaries(platform::utf8_of(target.parent_path()), {platform::utf8_of(target.filename())});
  TemporaryFile file(path, "the run report " + path);
  file.write(body);
  file.commit();
}

int run_exit_status(bool problems, const RunResult& conversion) {
  // Tested first because it outranks the rest: a run with both a stop condition and other problems
  // gives 2, not 1.
  if (!conversion.stop_conditions.empty()) return 2;
  // A document the run could not convert is missing from the export as a
  // whole, checked or not.
  return problems || documents_left_out(conversion.left_out) ? 1 : 0;
}

}  // namespace pc
