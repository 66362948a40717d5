// A conversion run's outline: the folder is taken for the run alone, the
// documents are planned (strict looks through them all first), converted
// one after another into the twenty files, and the files closed,
// reconciled and marked complete, last of all. Each document's rows, lines
// and scratch totals are undone when its text turns out unreadable, so a
// run that ends there leaves no half closing behind. The single file whose
// walk is also its readability check takes another way through the same
// steps (single_walk_run.cpp).
#include "conversion_run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

#include "after_run/medium/folder_names.h"
#include "after_run/reconciliation/reconciliation.h"
#include "fileset/export_folder.h"
#include "fileset/field_format.h"
#include "fileset/folder_path.h"
#include "json/json_value.h"
#include "json/text_form.h"
#include "parser_console.h"
#include "platform/files.h"
#include "platform/path.h"
#include "records/cash_statement.h"
#include "records/closing_record.h"
#include "records/document_context.h"
#include "records/id_map.h"
#include "records/master_data.h"
#include "records/run_survey.h"
#include "records/scratch_totals.h"
#include "records/signature_modules.h"
#include "records/transactions.h"
#include "report/console.h"
#include "report/left_out.h"
#include "report/process_exit.h"
#include "report/run_log.h"
#include "report/warnings.h"

namespace pc {

namespace fs = std::filesystem;

namespace detail {

std::string make_output_directory(const ConversionRequest& request, std::vector<fs::path>* created) {
  std::string dir = request.output_directory;
  if (dir.empty()) {
    std::error_code ec;
    dir = request.json_paths.empty() ? platform::utf8_of(fs::current_path(ec))
                                     : document_folder(request.json_paths.front());
  }
  std::error_code ec;
  const fs::path folder = platform::path_of(dir);
  if (!fs::is_directory(folder, ec)) {
    if (created) {
      for (fs::path missing = fs::absolute(folder, ec); !missing.empty() && !fs::exists(missing, ec);
           missing = missing.parent_path()) {
        created->insert(created->begin(), missing);
        if (missing == missing.parent_path()) break;
      }
    }
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder))
      throw std::runtime_error("Cannot create the output directory " + dir + ": " +
                               (ec ? ec.message() : std::string("a file of that name exists")));
  }
  return dir + "/";
}

std::shared_ptr<const FolderLock> claim_output_directory(const std::string& prefix,
                                                         const std::vector<std::string>& inputs) {
  auto lock = FolderLock::acquire(folder_name(prefix));
  refuse_links(prefix, conversion_file_names());
  remove_completion_marker(prefix);
  remove_stale_audit_files(prefix, inputs);
  remove_abandoned_parts(prefix);
  if (const int error = platform::remove_name(prefix + kSumCheckFile); error != 0 && error != ENOENT)
    throw std::runtime_error("Cannot remove " + prefix + kSumCheckFile + ": " + std::strerror(error));
  return lock;
}

void RunState::flush_before_exit() noexcept {
  try {
    release_lines();
  } catch (const std::exception&) {
    // The lines are lost; the files matter more.
  }
  files.flush();
  try {
    totals.flush();
  } catch (const std::exception&) {
    // Nothing more can be done for them on the way out.
  }
}

namespace {

std::string prepare_output_directory(const ConversionRequest& request) {
  std::string prefix = make_output_directory(request, nullptr);
  console_line(prefix);
  return prefix;
}

// Watches for a stop request and tells the caller how far the run has come.
// The clock is read only every kReceiptsPerLook receipts and the caller told
// at most every kReportEvery, so a run without listener or stop pays one
// test per receipt.
class Pacer {
 public:
  explicit Pacer(const ConversionRequest& request)
      : stop_(request.stop), report_(request.progress), progress_{0, request.json_paths.size(), 0, 0} {}

  bool stop_requested() const { return stop_ && stop_->load(std::memory_order_relaxed); }

  // A document was read: `receipts` of it are to be converted.
  void start_document(std::size_t receipts) {
    progress_.receipts_done = 0;
    progress_.receipts_total = receipts;
    report();
  }
  // False when the run is to stop before the next receipt.
  bool between_receipts(std::size_t done) {
    if (stop_requested()) return false;
    if (report_ && done % kReceiptsPerLook == 0 && done > 0 &&
        std::chrono::steady_clock::now() - last_report_ >= kReportEvery) {
      progress_.receipts_done = done;
      report();
    }
    return true;
  }
  void finish_document() {
    ++progress_.documents_done;
    progress_.receipts_done = progress_.receipts_total = 0;
    report();
  }

 private:
  static constexpr std::size_t kReceiptsPerLook = 256;
  static constexpr std::chrono::milliseconds kReportEvery{100};

  void report() {
    if (!report_) return;
    report_(progress_);
    last_report_ = std::chrono::steady_clock::now();
  }

  const std::atomic<bool>* stop_;
  const std::function<void(const RunProgress&)>& report_;
  RunProgress progress_;
  std::chrono::steady_clock::time_point last_report_{};
};

// False when the run was stopped among the document's receipts.
bool convert_document(RunState& run, const DocumentContext& ctx, Pacer& pacer) {
  write_closing_record(ctx, run.files);
  run.totals.start(ctx);
  run.fed_totals.push_back(run.outcomes.size() - 1);

  // Closing-level record groups: location, cash register, terminals,
  // purchaser agencies, VAT definitions.
  write_master_data(ctx, run.files);

  // Signature modules.
  write_signature_modules(ctx, run.files);

  // Business cases, cash per currency.
  write_business_cases(ctx, run.files);
  write_cash_per_currency(ctx, run.files);

  const Value payment = ctx.cash_statement["payment"];
  if (!payment.contains("payment_types")) {
    console_line("DEBUG: no key zahlart in cash_statement['payment']['payment_types'], skipped...");
    runlog::info("No key zahlart in cash_statement['payment']['payment_types'], skipped...");
    ctx.leave_out(LeftOutKind::document, "",
                  "no cash_statement.payment.payment_types, so its payment types and receipts are not converted");
    return true;
  }

  // Payment types.
  write_payment_types(ctx, run.files, run.totals);

  // The transaction loop.
  return write_transactions(ctx, run.files, run.mapping, run.totals,
                            [&pacer](std::size_t done) { return pacer.between_receipts(done); });
}

// What the marker carries of the run: its exit status as the command line
// gives it before any check after the run, everything it left out and its
// serious problems.
RunVerdict verdict_of(const RunResult& result) {
  RunVerdict verdict;
  verdict.exit_status = !result.stop_conditions.empty() ? 2 : documents_left_out(result.left_out) ? 1 : 0;
  for (LeftOutKind kind :
       {LeftOutKind::document, LeftOutKind::receipt, LeftOutKind::line, LeftOutKind::entry, LeftOutKind::order}) {
    std::size_t count = 0;
    for (const auto& closing : result.left_out)
      count += static_cast<std::size_t>(
          std::count_if(closing.items.begin(), closing.items.end(), [kind](const auto& i) { return i.kind == kind; }));
    verdict.left_out_counts.emplace_back(left_out_kind_name(kind), count);
  }
  for (const auto& closing : result.left_out)
    for (const auto& item : closing.items)
      verdict.left_out.push_back({left_out_kind_name(item.kind), closing.z_kasse_id, closing.z_nr, closing.path,
                                  item.file, item.where, item.reason});
  verdict.serious = result.stop_conditions;
  return verdict;
}

// The end of a run that could not finish: its files are closed as they
// are, and without a completion marker the folder shows it is incomplete.
void close_after_failure(RunState& run) {
  release_lines();
  try {
    run.files.close();
  } catch (const std::runtime_error& e) {
    runlog::warning(e.what());
    run.files.abandon();
  }
  runlog::flush();
}

RunResult failed_run(RunState& run, const std::string& message) {
  release_lines();
  runlog::warning(message);
  close_after_failure(run);
  return {false, message};
}

// Every document's outcome with what it left out and its sums.
std::vector<ClosingOutcome> join_outcomes(RunState& run, const Verdicts& verdicts) {
  const auto& tallied = run.left_out.all_closings();
  for (std::size_t i = 0; i < run.outcomes.size() && i < tallied.size(); ++i)
    run.outcomes[i].left_out = tallied[i].items;
  for (std::size_t k = 0; k < run.fed_totals.size() && k < verdicts.closings.size(); ++k)
    run.outcomes[run.fed_totals[k]].sums = verdicts.closings[k];
  return std::move(run.outcomes);
}

// The end of a run stopped on request: the files are closed as after a
// whole run, the scratch totals go, and nothing is reconciled.
// Without a completion marker the folder shows it is not the export.
RunResult cancelled_run(RunState& run, const std::string& where, Profile profile) {
  close_after_failure(run);
  std::vector<std::string> problems;
  try {
    run.totals.finish(problems);
  } catch (const std::runtime_error& e) {
    problems.push_back(e.what());
  }
  for (const auto& problem : problems) runlog::warning(problem);
  const std::string message = "Cancelled " + where + "; the files hold what was converted until then";
  warn(message);
  runlog::flush();
  return {.ok = false,
          .message = message,
          .directory = folder_name(run.directory),
          .left_out = run.left_out.closings(),
          .closings = join_outcomes(run, Verdicts{}),
          .stop_conditions = run.left_out.stop_conditions(),
          .cancelled = true,
          .profile = profile};
}

// A document that cannot be read ends the run: named on the console and in
// the run log, with the message the run's result carries.
std::string unreadable_document(const std::string& path, const JsonError& e) {
  report_exception(Site::document, e.what());
  const std::string message = "Problem reading the following file: " + path;
  invalidJsonError(message);
  runlog::warning(message);
  return message + "\n Please inspect the file or remove it from list for the moment.";
}

// A stop requested during the first pass ends the run before anything is
// written.
struct StoppedBeforeWriting {};

// The strict profile's first pass: every document is read once before
// anything is written. Throws JsonError for a document that cannot be read
// and StoppedBeforeWriting, both with `failed_path` naming the document.
RunPlan survey_run(ConversionRequest& request, const Pacer& pacer, ReceiptIndex& receipts, std::string& failed_path) {
  std::vector<DocumentSurvey> surveys;
  std::shared_ptr<const Document> checked = std::move(request.first_document);
  std::size_t longest = 0;
  for (std::size_t i = 0; i < request.json_paths.size(); ++i) {
    failed_path = request.json_paths[i];
    if (pacer.stop_requested()) throw StoppedBeforeWriting{};
    std::shared_ptr<const Document> doc = std::move(checked);
    // The survey's walk is the document's check: nothing is written yet.
    if (!doc) doc = Document::parse_file(failed_path, kReceiptList, Document::Check::as_built);
    surveys.push_back(survey_document(doc->root(), failed_path, i, receipts));
    doc->check_rest();
    longest = std::max(longest, surveys.back().certificate_characters);
    // A single document is converted from what the survey read instead of
    // reading the file again; of several, only one is held at a time.
    if (request.json_paths.size() == 1) request.first_document = std::move(doc);
  }
  std::stable_sort(surveys.begin(), surveys.end(), converted_before);
  RunPlan plan;
  for (auto& survey : surveys) plan.paths.push_back(std::move(survey.path));
  plan.certificate_columns = certificate_columns_for(longest);
  return plan;
}

// Converts one parsed document; false when the run was stopped among its
// receipts. A fault in the document's own values skips the rest of it; a
// fault in its text (JsonError) passes on.
bool convert_checked_document(RunState& run, const Document& doc, const std::string& path, ClosingOutcome& outcome,
                              Pacer& pacer, const ConversionRequest& request, const RunPlan& plan) {
  try {
    auto ctx = read_document_context(doc.root(), path, request.profile);
    if (!ctx) {
      run.left_out.add(LeftOutKind::document, "", "", "cash_point_closing lacks required values");
      return true;
    }
    ctx->left_out = &run.left_out;
    if (request.profile == Profile::strict) {
      ctx->receipts = &run.receipts;
      ctx->certificate_columns = plan.certificate_columns;
    }
    outcome.z_kasse_id = text_form(ctx->z_kasse_id);
    outcome.z_nr = text_form(ctx->z_nr);
    outcome.z_erstellung = text_form(ctx->z_crea_date);
    outcome.z_buchungstag = text_form(ctx->business_date);
    run.left_out.name_closing(outcome.z_kasse_id, outcome.z_nr);
    return convert_document(run, *ctx, pacer);
  } catch (const JsonError&) {
    throw;
  } catch (const InputError& e) {
    // The document's own values fail: what was written of it stays, the
    // next document follows.
    warn_invalid_json("Skipped the rest of " + path + ": " + e.what());
    run.left_out.add(LeftOutKind::document, "", "", std::string("the rest of the document: ") + e.what());
    return true;
  }
}

// One document converted (`doc` already read and checked, or null); what
// ends the run, when it does.
std::optional<RunResult> convert_document(RunState& run, const std::string& path, std::shared_ptr<const Document> doc,
                                          Pacer& pacer, const ConversionRequest& request, const RunPlan& plan) {
  run.left_out.start_closing(path);
  run.outcomes.push_back({});
  ClosingOutcome& outcome = run.outcomes.back();
  outcome.path = path;
  // Until the document is read to its end, a fault in its text undoes
  // everything it gave: rows, console lines and log records.
  const auto mark = run.files.mark();
  const auto rows_before = mark.rows;
  const std::size_t fed_before = run.fed_totals.size();
  hold_lines();
  bool stopped = false;
  try {
    // One walk: the receipts are checked as they are built.
    if (!doc) doc = Document::parse_file(path, kReceiptList, Document::Check::as_built);
    const std::size_t receipts = doc->root()["cash_point_closing"]["transactions"].elements_to_visit();
    pacer.start_document(receipts);
    stopped = !convert_checked_document(run, *doc, path, outcome, pacer, request, plan);
    if (!stopped) doc->check_rest();
  } catch (const JsonError& e) {
    drop_lines();
    if (run.finishing_check) {
      run.fault = e.what();
      return RunResult{false, ""};
    }
    run.files.cut_back(mark);
    if (run.fed_totals.size() > fed_before) run.totals.drop_current();
    const std::string message = unreadable_document(path, e);
    close_after_failure(run);
    return RunResult{false, message};
  }
  release_lines();
  const auto& rows_after = run.files.rows_written();
  for (std::size_t i = 0; i < kOutFileCount; ++i) outcome.rows[i] = rows_after[i] - rows_before[i];
  if (stopped) return cancelled_run(run, "during " + path, request.profile);
  pacer.finish_document();
  return std::nullopt;
}

}  // namespace

std::optional<RunResult> plan_conversion(ConversionRequest& request, RunState& run, RunPlan& plan) {
  plan.paths = request.json_paths;
  if (request.profile != Profile::strict) return std::nullopt;
  std::string failed_path;
  try {
    plan = survey_run(request, Pacer(request), run.receipts, failed_path);
    return std::nullopt;
  } catch (const JsonError& e) {
    if (run.finishing_check) {
      run.fault = e.what();
      return RunResult{false, ""};
    }
    return RunResult{false, unreadable_document(failed_path, e)};
  } catch (const std::bad_alloc&) {
    return RunResult{false, "Out of memory while reading " + failed_path};
  } catch (const StoppedBeforeWriting&) {
    const std::string message = "Cancelled before " + failed_path + "; nothing was converted";
    warn(message);
    runlog::flush();
    return RunResult{.ok = false,
                     .message = message,
                     .directory = folder_name(run.directory),
                     .cancelled = true,
                     .profile = request.profile};
  }
}

std::optional<RunResult> open_files(RunState& run, const RunPlan& plan, bool staged) {
  try {
    if (staged) run.files.open_staged(run.directory, plan.certificate_columns);
    else run.files.open(run.directory, plan.certificate_columns);
    run.files.observe(&run.cross_tally);
  } catch (const std::exception& e) {
    runlog::warning(e.what());
    return RunResult{false, e.what()};
  }
  return std::nullopt;
}

std::optional<RunResult> convert_documents(RunState& run, ConversionRequest& request, const RunPlan& plan) {
  std::string current_path;
  Pacer pacer(request);
  try {
    std::shared_ptr<const Document> checked = std::move(request.first_document);
    for (const auto& path : plan.paths) {
      current_path = path;
      if (pacer.stop_requested()) return cancelled_run(run, "before " + path, request.profile);
      if (request.announce_documents) console_line("Now working on json_file :" + path);
      runlog::info("Now working on json_file :" + path);
      if (auto ended = convert_document(run, path, std::move(checked), pacer, request, plan)) return ended;
    }
  } catch (const std::runtime_error& e) {
    // The output itself cannot be written: the files would be incomplete.
    return failed_run(run, e.what());
  } catch (const std::bad_alloc&) {
    return failed_run(run, "Out of memory while converting " + current_path);
  }
  return std::nullopt;
}

RunResult finish_run(RunState& run, const ConversionRequest& request, const std::string& directory,
                     std::shared_ptr<const FolderLock> lock) {
  try {
    run.files.close();
    if (run.files.staged()) run.files.commit();
  } catch (const std::exception& e) {
    return failed_run(run, e.what());
  }
  console_line("alles geschlossen");

  Verdicts verdicts;
  try {
    verdicts = reconcile(run.directory, run.totals, &run.cross_tally);
  } catch (const std::runtime_error& e) {
    // Figures that did not all reach the scratch totals would give verdicts
    // on part of a closing.
    return failed_run(run, e.what());
  }
  RunResult result{.ok = true,
                   .message = kRunFinishedMessage,
                   .directory = folder_name(directory),
                   .left_out = run.left_out.closings(),
                   .closings = join_outcomes(run, verdicts),
                   .verdicts = verdicts};
  result.counted_lines = run.files.counted_lines();
  result.profile = request.profile;
  result.classic_unwritten = run.left_out.unwritten();
  for (const auto& line : left_out_lines(result.left_out)) warn(line);
  result.stop_conditions = run.left_out.stop_conditions();
  for (const auto& what : result.stop_conditions) warn("Serious problem: " + what);

  // Last of all: from now on the folder is a complete export.
  try {
    write_completion_marker(run.directory, run.files.written(), verdict_of(result));
  } catch (const std::runtime_error& e) {
    return failed_run(run, e.what());
  }
  result.lock = std::move(lock);

  runlog::info("Finished parser: " + runlog::local_time_text());
  runlog::flush();
  return result;
}

}  // namespace detail

std::string document_folder(const std::string& json_path) {
  std::error_code ec;
  return platform::utf8_of(fs::absolute(platform::path_of(json_path), ec).parent_path());
}

RunResult runParser(ConversionRequest request) {
  using namespace detail;
  if (request.finish_check && request.json_paths.size() == 1 && request.first_document)
    return run_finishing_check(std::move(request));
  std::string directory;
  std::shared_ptr<const FolderLock> lock;
  try {
    directory = prepare_output_directory(request);
    lock = claim_output_directory(directory, request.json_paths);
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
  RunState run(directory);

  runlog::admit_all_if_unconfigured();
  try {
    runlog::attach_file(run.directory + "_Parsing.log");
  } catch (const std::exception& e) {
    return {false, "Cannot open the run log " + run.directory + "_Parsing.log: " + e.what()};
  }
  runlog::info("Started " + runlog::local_time_text());

  RunPlan plan;
  if (auto ended = plan_conversion(request, run, plan)) return std::move(*ended);
  if (auto ended = open_files(run, plan)) return std::move(*ended);
  const RegisteredRun registered(run);
  if (auto ended = convert_documents(run, request, plan)) return std::move(*ended);
  return finish_run(run, request, directory, std::move(lock));
}

}  // namespace pc
