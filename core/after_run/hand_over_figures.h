// The figures of the hand-over page, read back from the written files and
// the conversion's verdicts: one source, so the page shows what the medium
// holds rather than what the run believed it wrote. A file that cannot be
// read is named, not fatal: the page is how such a problem gets seen.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/run_result.h"

namespace pc::detail::figures {

// One closing as the page shows it.
struct ClosingLine {
  std::string register_id;
  std::string z_nr;
  std::string created;
  std::string business_day;
  std::size_t receipts = 0;
  std::optional<std::int64_t> gross;                // Z_SE_ZAHLUNGEN, in cents
  std::optional<std::int64_t> cash;                 // Z_SE_BARZAHLUNGEN
  std::map<std::string, std::int64_t> vat_per_key;  // Z_UST by UST_SCHLUESSEL
  const ClosingOutcome* outcome = nullptr;
};

struct Register {
  std::string id;
  std::string serial, make, software;
  std::vector<ClosingLine> closings;
};

struct Figures {
  std::string company, address, tax_number, vat_id, location;
  std::map<std::string, Register> registers;
  std::vector<std::string> modules;  // signature modules: serial and algorithm
  std::map<std::string, std::int64_t> gross_per_key;
  std::map<std::string, std::int64_t> vat_per_key;
  std::map<std::string, std::int64_t> per_payment;
  std::vector<std::string> unreadable;  // files that could not be read, with the reason
};

// Reads the closings of the folder's files, in Z-number order per register,
// with their verdicts from `conversion` (may be null).
void read_closings(const std::string& directory, const RunResult* conversion, Figures& fig);

void add_unique(std::vector<std::string>& list, const std::string& text);
long long number_of(const std::string& text);
// Days since 1970 of "YYYY-MM-DD..." or "DD.MM.YYYY"; nothing otherwise.
std::optional<long> day_number(const std::string& text);
std::string business_day_of(const ClosingLine& c);

}  // namespace pc::detail::figures
