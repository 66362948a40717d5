#include "command_line.h"

#include <CLI/CLI.hpp>
#include <functional>
#include <iostream>
#include <optional>

#include "after_run/audit_export.h"
#include "after_run/medium/medium_archive.h"
#include "after_run/receiver/medium_check.h"
#include "after_run/reconciliation/output_check.h"
#include "after_run/run_report.h"
#include "after_run/subsetting/subsetting.h"
#include "export_session.h"
#include "fileset/export_folder.h"
#include "fileset/stop_request.h"
#include "interruption.h"
#include "output_names.h"
#include "parser_console.h"
#include "progress_line.h"
#include "readability_check.h"
#include "report/console.h"
#include "report/printable.h"
#include "report/run_log.h"

namespace pc {

namespace {

std::string whole_number_check(const std::string& text) {
  return read_whole_number(text) ? std::string() : "\"" + text + "\" is not a whole number";
}

std::string date_check(const std::string& text) {
  return read_day_month_year(text) ? std::string() : "\"" + text + "\" is not a date in the form DD/MM/YYYY";
}

std::string profile_check(const std::string& text) {
  return parse_profile(text) ? std::string() : "\"" + text + "\" is neither classic nor strict";
}

std::string archive_name_check(const std::string& text) {
  return archive_format_of(text) ? std::string() : "\"" + text + "\" does not end in .zip or .tar";
}

// A verdict with n > 0 ends in a line feed of its own.
void print_verdict(const std::string& verdict) {
  if (!verdict.empty() && verdict.back() == '\n') console_line(std::string_view(verdict).substr(0, verdict.size() - 1));
  else console_line(verdict);
}

// Converts nothing; the check of a medium speaks English, as the rest of the
// command line does.
int check_medium_only(const std::string& medium, const std::string& profile, const std::string& tse_export) {
  end_at_once_on_interruption();
  // A signal that came before the handler changed.
  if (interruption_requested().load()) return 128 + interrupting_signal();
  console_line("Checking the medium " + medium);
  const MediumCheckReport report = check_medium(
      medium, Language::English, {.strict = parse_profile(profile) == Profile::strict, .tse_export = tse_export});
  print_verdict(report.text);
  // Warnings and notes are for reading; only errors fail the check.
  return report.result.errors() == 0 ? 0 : 1;
}

}  // namespace

namespace {

// The options whose values are looked at again once the line is parsed.
struct DeclaredOptions {
  CLI::Option* json = nullptr;
  CLI::Option* subset_dir = nullptr;
  CLI::Option* subset_znr = nullptr;
  CLI::Option* subset_dates = nullptr;
  CLI::Option* subset_business_dates = nullptr;
  CLI::Option* report = nullptr;
  CLI::Option* summary = nullptr;
  CLI::Option* lang = nullptr;
  CLI::Option* archive = nullptr;
  CLI::Option* validate_only = nullptr;
};

// The options are declared in the order --help lists them.

// What is converted, and where to.
void add_conversion_options(CLI::App& app, CommandLineOptions& o, DeclaredOptions& d) {
  // Required unless --validate-only is given (checked after parsing).
  d.json = app.add_option("JSON", o.JSON, "One or more JSON file(s) to convert to CSV");
  app.add_option("-o,--outdir", o.outdir, "directory to write output files to, default: ./ (current directory)")
      ->option_text("DIRECTORY");
  app.add_flag("-c,--checkonly", o.checkonly, "did only check JSON file(s) are readable but did not call parser");
}

// The subset folder and its range.
void add_subset_options(CLI::App& app, CommandLineOptions& o, DeclaredOptions& d) {
  d.subset_dir =
      app.add_option("--subset-dir", o.subset_dir,
                     "after converting, write the twenty files cut to a range into this folder (created when "
                     "missing; give the output directory itself to replace the files there); needs "
                     "--subset-znr or --subset-dates")
          ->option_text("DIR");
  d.subset_znr = app.add_option("--subset-znr", o.subset_znr,
                                "keep the closings with Z numbers from FROM to TO, both included (either order)")
                     ->expected(2)
                     ->option_text("FROM TO")
                     ->check(whole_number_check, "whole number");
  d.subset_dates = app.add_option("--subset-dates", o.subset_dates,
                                  "keep the closings created from one date to the other, both included "
                                  "(either order)")
                       ->expected(2)
                       ->option_text("DD/MM/YYYY DD/MM/YYYY")
                       ->check(date_check, "date");
  d.subset_business_dates =
      app.add_option("--subset-business-dates", o.subset_business_dates,
                     "keep the closings of the business days from one date to the other, both included (either "
                     "order): Z_BUCHUNGSTAG, or the creation date where a closing states no business day")
          ->expected(2)
          ->option_text("DD/MM/YYYY DD/MM/YYYY")
          ->check(date_check, "date");
}

// The form of the export and what is written beside it.
void add_output_options(CLI::App& app, CommandLineOptions& o, DeclaredOptions& d) {
  app.add_option("--profile", o.profile,
                 "the form of the export: classic (default, the files as they have always been "
                 "written) or strict (the format's published semantics: receipt numbers, "
                 "references by receipt id, orders kept, every line, customer, agency and signature "
                 "module failure written, plain numbers, certificate columns as "
                 "needed, closings ordered by register and Z number); with --validate-only, the "
                 "form the medium was written in, which the check holds it to")
      ->option_text("classic|strict")
      ->check(profile_check, "profile");
  app.add_flag("--index-xml", o.index_xml,
               "write index.xml, the description of the files auditors' tools import them by, into the output "
               "directory (and into the subset folder)");
  app.add_flag("--validate", o.validate,
               "check the files against the format's rules (types, value lists, mandatory fields, keys and "
               "references across the files, sums, sequences), write validation.log and exit with status 1 when "
               "there is an error (also for the subset folder); warnings and notes are listed");
  d.report =
      app.add_option("--report", o.report,
                     "write a report of the run in JSON to this file: per closing the rows written, what was left "
                     "out and the reconciliation, then the checks and the exit status")
          ->option_text("FILE");
  d.summary = app.add_option("--summary", o.summary,
                             "write the hand-over report to this file: one HTML page to print on A4 with the "
                             "registers, the period, each closing's totals and verdicts, a chart of the turnover, the "
                             "export check's findings and the medium's checksums; with --archive a copy goes into the "
                             "medium as summary.html")
                  ->option_text("FILE.html");
  d.lang = app.add_option("--lang", o.lang, "the language of the hand-over report: de (default) or en")
               ->check(CLI::IsMember({"de", "en"}))
               ->option_text("de|en");
  d.archive = app.add_option("--archive", o.archive,
                             "write the export (the subset folder when there is one) into this archive: the "
                             "twenty files, index.xml, gdpdu-01-09-2004.dtd and SHA256SUMS (written also when "
                             "not asked for), validation.log when made and the completion marker; .zip or .tar "
                             "by the name")
                  ->option_text("FILE")
                  ->check(archive_name_check, "archive name");
}

// The receiver's check of a medium and of the signature module's export.
void add_audit_options(CLI::App& app, CommandLineOptions& o, DeclaredOptions& d) {
  d.validate_only =
      app.add_option("--validate-only", o.validate_only,
                     "convert nothing; check the medium in this folder or .zip or .tar archive: every file against "
                     "SHA256SUMS, index.xml against gdpdu-01-09-2004.dtd, the twenty files as --validate does, "
                     "and what the conversion left out as its completion marker records; "
                     "writes nothing, exits with status 1 when there is an error")
          ->option_text("ARCHIVE_OR_DIR");
  app.add_option("--tse-export", o.tse_export,
                 "the signature module's own TAR export (its log messages and certificates; a first part "
                 ".tar.001 reads the parts .002, ... beside it too): verify each log's signature and hold every "
                 "transactions_tse.csv row against its logs; turns on --validate, or goes with --validate-only")
      ->option_text("FILE")
      ->check(CLI::ExistingFile);
}

// The options that combine only in some ways; gives those that
// --validate-only excludes.
std::vector<CLI::Option*> relate_options(CLI::App& app, const DeclaredOptions& d) {
  d.subset_znr->excludes(d.subset_dates)->excludes(d.subset_business_dates)->needs(d.subset_dir);
  d.subset_dates->excludes(d.subset_business_dates)->needs(d.subset_dir);
  d.subset_business_dates->needs(d.subset_dir);
  // Checked after parsing rather than declared, so the help of the other
  // options stays as it was.
  return {d.json,
          app.get_option("--outdir"),
          app.get_option("--checkonly"),
          d.subset_dir,
          d.subset_znr,
          d.subset_dates,
          d.subset_business_dates,
          app.get_option("--index-xml"),
          app.get_option("--validate"),
          d.archive,
          d.report,
          d.summary,
          d.lang,
          app.get_option("--quiet")};
}

// The combinations CLI11 cannot be told of without changing the help.
void check_combinations(const DeclaredOptions& d, const CommandLineOptions& o,
                        const std::vector<CLI::Option*>& conversion_options) {
  if (d.subset_dir->count() > 0 && d.subset_znr->count() == 0 && d.subset_dates->count() == 0 &&
      d.subset_business_dates->count() == 0)
    throw CLI::RequiresError("--subset-dir", "--subset-znr, --subset-dates or --subset-business-dates");
  if (d.json->count() == 0 && d.validate_only->count() == 0) throw CLI::RequiredError(d.json->get_name());
  if (d.validate_only->count() > 0) {
    if (o.validate_only.empty()) throw CLI::ValidationError("--validate-only", "needs a folder or an archive");
    for (const CLI::Option* option : conversion_options)
      if (option->count() > 0) throw CLI::ExcludesError("--validate-only", option->get_name());
  }
}

}  // namespace

cmdline_parser::Parsed cmdline_parser::parse_args(int argc, const char* const* argv) const {
  Parsed parsed;
  CommandLineOptions& o = parsed.options;
  CLI::App app{"convert JSON files to CSV files", "parser_console"};
  DeclaredOptions d;
  add_conversion_options(app, o, d);
  add_subset_options(app, o, d);
  add_output_options(app, o, d);
  add_audit_options(app, o, d);
  app.add_flag("-q,--quiet", o.quiet,
               "no progress line on a terminal and no \"Now working on json_file\" line per file");
  const std::vector<CLI::Option*> conversion_options = relate_options(app, d);
  app.set_version_flag("-V,--version", std::string("parser_console version ") + kProgramVersion);
  try {
    app.parse(argc, argv);
    check_combinations(d, o, conversion_options);
  } catch (const CLI::CallForHelp& e) {
    parsed.exit_status = app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    parsed.exit_status = app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    parsed.exit_status = app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << app.help() << "parser_console: error: " << e.what() << "\n";
    parsed.exit_status = 2;
  }
  return parsed;
}

namespace {

// The conversion, with a progress line while it lasts when standard error
// is a terminal and the user did not ask for quiet.
// With `first_document` (a single file, its receipts not yet checked) the
// conversion finishes the readability check and calls `readable` once it
// knows the file readable.
RunResult convert(const CommandLineOptions& options, std::shared_ptr<const Document> first_document,
                  std::function<void()> readable = {}) {
  ConversionRequest request{options.JSON, options.outdir, std::move(first_document)};
  request.finish_check = request.first_document != nullptr;
  request.readable = std::move(readable);
  request.announce_documents = !options.quiet;
  request.profile = parse_profile(options.profile).value_or(Profile::classic);
  request.stop = &interruption_requested();
  if (options.quiet || !standard_error_is_terminal()) return runParser(std::move(request));
  ProgressLine line(stderr);
  request.progress = [&line](const RunProgress& progress) { line.show(progress); };
  set_before_terminal_line([&line] { line.clear(); });
  struct Unhook {
    ~Unhook() { set_before_terminal_line(nullptr); }
  } unhook;
  return runParser(std::move(request));
}

// The end of a run stopped by a signal: the exit status is the shell's for
// that signal.
int interrupted(const std::vector<std::string>& folders, const std::vector<std::string>& inputs = {}) {
  abandon_exports(folders, inputs);
  return 128 + interrupting_signal();
}

bool stop_requested() { return interruption_requested().load(std::memory_order_relaxed); }

// The console's part of the steps after the conversion.
class ConsoleLines : public SessionListener {
 public:
  void conversion_failed(const RunResult& conversion) override { console_line(conversion.message); }
  void output_checked(const std::string&, const std::string& verdict, const RunResult*) override {
    print_verdict(verdict);
  }
  void audited(const std::string&, const AuditOutcome& outcome, bool) override { console_line(outcome.message); }
  void subset_done(const SubsetRequest&, const RunResult& result) override { console_line(result.message); }
  void summary_written(const std::string& path) override { console_line("Hand-over report written: " + path); }
  void summary_failed(const std::string& why) override { console_line(why); }
};

// The subset the options ask for; the session names its source folder.
std::optional<SubsetRequest> subset_request(const CommandLineOptions& options) {
  const bool by_znr = !options.subset_znr.empty();
  const bool by_business_day = !options.subset_business_dates.empty();
  if (!by_znr && !by_business_day && options.subset_dates.empty()) return std::nullopt;
  const auto& bounds = by_znr            ? options.subset_znr
                       : by_business_day ? options.subset_business_dates
                                         : options.subset_dates;
  const std::string_view mode = by_znr ? kSubsetByZNumber : by_business_day ? kSubsetByBusinessDay : kSubsetByDate;
  return SubsetRequest{options.subset_dir, std::string(mode), bounds.at(0), bounds.at(1), ""};
}

SessionOrder session_order(const CommandLineOptions& options) {
  SessionOrder order;
  order.audit.index_xml = options.index_xml;
  order.audit.validate = options.validate || !options.tse_export.empty();
  order.audit.archive = options.archive;
  order.audit.check = {.strict = parse_profile(options.profile) == Profile::strict, .tse_export = options.tse_export};
  order.subset = subset_request(options);
  order.language = Language::English;
  order.hand_over = options.summary.empty() ? HandOver::none : HandOver::to_path;
  order.summary_path = options.summary;
  order.summary_language = options.lang == "en" ? Language::English : Language::German;
  order.stop = &interruption_requested();
  order.inputs = options.JSON;
  return order;
}

// The steps after the conversion, and the exit status.
int after_conversion(const CommandLineOptions& options, const RunResult& result, RunReport* report) {
  if (report) report->conversion(result);
  ConsoleLines console;
  std::optional<ReportNotes> notes;
  std::vector<SessionListener*> listeners{&console};
  if (report) listeners.push_back(&notes.emplace(*report));
  const SessionEnd end = run_export_session(result, session_order(options), listeners);
  // A condition that once ended the process at once still ends the program
  // with status 2, now after everything else was done.
  return end.stopped ? 128 + interrupting_signal() : end.exit_status;
}

// A single file: the conversion reads it once and finishes its readability
// check on the way; the check's verdict comes as soon as the walk knows it,
// before anything of the conversion is shown or the output folder changes.
int convert_while_checking(const CommandLineOptions& options, CheckResult& checked, RunReport* report) {
  const std::string& path = options.JSON.front();
  auto conclude = [&](const std::optional<std::string>& fault) {
    finishCheck(checked, path, fault);
    if (report) report->readability(checked.ok, checked.errors);
  };
  const RunResult result = convert(options, std::move(checked.document), [&] { conclude(std::nullopt); });
  if (!result.unreadable) return after_conversion(options, result, report);
  conclude(result.unreadable);
  if (stop_requested()) return interrupted({});
  return 1;
}

// Everything the command line does after parsing its options; `report`
// (may be null) takes note of each step.
int run_steps(const CommandLineOptions& options, RunReport* report) {
  auto checked = checkCommandlineJsonFiles(options.JSON, !options.checkonly);
  if (checked.document) return convert_while_checking(options, checked, report);
  if (report) report->readability(checked.ok, checked.errors);
  if (stop_requested()) return interrupted({});
  if (!checked.ok) return 1;
  if (options.checkonly) return 0;
  return after_conversion(options, convert(options, nullptr), report);
}

}  // namespace

int runCommandlineParser(const CommandLineOptions& options) {
  if (!options.validate_only.empty())
    return check_medium_only(options.validate_only, options.profile, options.tse_export);
  if (auto why = refused_output_name(options)) {
    std::cerr << "parser_console: error: " << printable(*why) << "\n";
    return 2;
  }
  // Every step after the conversion stops at a signal too.
  watch_stop_request(&interruption_requested());
  if (options.report.empty()) return run_steps(options, nullptr);
  RunReport report("parser_console", options.JSON, options.outdir);
  const int status = run_steps(options, &report);
  report.exit_status(status);
  // An interrupted run writes no report: it stops at once.
  if (stop_requested()) return status;
  try {
    report.write(options.report);
  } catch (const std::runtime_error& e) {
    console_line(e.what());
    return status == 0 ? 1 : status;
  }
  return status;
}

}  // namespace pc
