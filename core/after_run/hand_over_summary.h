// The hand-over record a tax adviser prints and hands to an auditor with
// the medium: which register and period, which closings with what totals,
// what the reconciliation and the export check found, and the checksums
// that tie the paper to the medium. One HTML page that needs nothing from
// outside (inline CSS and SVG, no script), laid out for A4.
//
// The figures come from where the run report takes them (the conversion's
// outcome and the export check's findings) and, for the totals, from the
// written files themselves, read with the same CSV reader as the checks, so
// the paper shows what the auditor receives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "after_run/audit_export.h"
#include "report/language.h"
#include "report/run_result.h"

namespace pc {

// The name the window and the medium give the page.
inline constexpr const char* kSummaryName = "summary.html";

struct SummaryRequest {
  std::string directory;                  // the folder whose twenty files are summarised
  const RunResult* conversion = nullptr;  // verdicts and left-out counts; null for a subset
  const AuditOutcome* audit = nullptr;    // the export check and the archive, as far as they ran
  Language language = Language::German;
  std::string profile = "classic";
  std::string run_date;  // as shown; empty: now, local time
  // The page goes into the medium itself: it cannot name the checksum of
  // the archive that holds it, and says where that checksum is instead.
  bool inside_medium = false;
};

// The page as text.
std::string summary_html(const SummaryRequest& request);

// Writes the page under a temporary name beside `path`, then renames it
// into place. Throws std::runtime_error naming the path when it cannot.
void write_summary(const std::string& path, const SummaryRequest& request);

// One closing as the window's table shows it after a run: the same figures
// as the page's closings table, with one verdict for the whole closing.
struct ClosingSummary {
  std::string register_id;
  std::string z_nr;
  std::string business_day;
  std::size_t receipts = 0;
  std::string gross;  // in the form of the language
  std::string verdict;
  bool differs = false;  // a sum or cross-check differs or cannot be checked, or something was left out
};

// The closings of the folder's files, ordered by register and Z number.
std::vector<ClosingSummary> closing_summaries(const std::string& directory, const RunResult* conversion,
                                              Language language);

// Where the window puts the page that names an archive's checksum: beside
// the archive, "out.zip" giving "out.summary.html".
std::string summary_beside_archive(const std::string& archive);

namespace detail {
// Text safe inside HTML elements and double-quoted attributes.
std::string html_escaped(std::string_view text);
}  // namespace detail

}  // namespace pc
