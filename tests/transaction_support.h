// Converts hand-made transactions through the transaction loop, the way a
// run does for one document after its closing-level records, and collects
// what the loop wrote: rows per file, console, run log, full_check.log.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fileset/output_files.h"
#include "json/json_value.h"
#include "records/document_context.h"
#include "records/scratch_totals.h"
#include "records/transactions.h"
#include "report/run_log.h"
#include "test_support.h"

namespace pc::test {

// The closing key of minimal_closing(7), with the separator after it.
inline const std::string kKey = "KASSE-01;2026-12-14T20:00:00+01:00;7;";

// A complete receipt: head T-17 (number 17), one VAT total, one cash
// payment, one sales line with a full VAT entry, and a signature record.
// Tests vary it by replacing parts of its text.
inline const std::string kReceipt = R"({"head": {"id": "T-17", "number": 17, "type": "Beleg",
  "timestamp_start": "2026-12-14T09:00:00", "timestamp_end": "2026-12-14T09:01:00",
  "closing_cash_register": {"id": "POS-2"}, "user": {"id": "U1", "name": "Ada"}},
 "data": {"full_amount_incl_vat": 11.9,
  "amounts_per_vat_id": [{"id": 1, "incl_vat": 11.9, "excl_vat": 10.0, "vat": 1.9}],
  "payment_types": [{"type": "Bar", "amount": 11.9}],
  "lines": [{"id": 1, "business_case": {"type": "Umsatz",
               "amounts_per_vat_id": [{"id": 1, "incl_vat": 11.9, "excl_vat": 10.0, "vat": 1.9}]},
             "text": "Brot", "item": {"number": "A1", "quantity": 1, "price_per_unit": 11.9,
                                      "group_id": "G1", "group_name": "Backwaren"}}]},
 "security": {"tse": {"module_id": 1, "transaction_number": 5, "start_transaction": {"log_time": "L1"},
   "finish_transaction": {"log_time": "L2", "process_type": "Kassenbeleg-V1", "signature_counter": 42,
                          "signature": "SIG"}}}})";

using Replacements = std::vector<std::pair<std::string, std::string>>;

// `text` with each replacement made; a part that is not found fails the
// test, so a case never tests the unchanged text by mistake.
inline std::string varied(std::string text, const Replacements& replacements) {
  for (const auto& [from, to] : replacements) {
    if (text.find(from) == std::string::npos) {
      ADD_FAILURE() << "not in the text: " << from;
      continue;
    }
    replace_all(text, from, to);
  }
  return text;
}

inline std::string receipt(const Replacements& replacements = {}) { return varied(kReceipt, replacements); }

// The receipt with another id and number (T-<n>, n), everything else equal.
inline std::string receipt_number(int n, const Replacements& replacements = {}) {
  Replacements all{
      {R"("id": "T-17", "number": 17)", R"("id": "T-)" + std::to_string(n) + R"(", "number": )" + std::to_string(n)}};
  all.insert(all.end(), replacements.begin(), replacements.end());
  return receipt(all);
}

inline std::string closing_with(const std::vector<std::string>& transactions, int number = 7) {
  std::string list;
  for (const auto& t : transactions) list += (list.empty() ? "" : ",\n") + t;
  std::string doc = minimal_closing(number);
  replace_all(doc, R"("transactions": [])", "\"transactions\": [" + list + "]");
  return doc;
}

struct LoopOutput {
  std::map<OutFile, std::vector<std::string>> rows;  // record lines without the header
  std::string console;
  std::string log;
  std::string full_check;

  const std::vector<std::string>& of(OutFile f) const {
    static const std::vector<std::string> none;
    auto it = rows.find(f);
    return it == rows.end() ? none : it->second;
  }
};

// Runs each document's transactions in order through one run state, as one
// run does (MAPPING spans the documents). Every document is a closing text.
inline LoopOutput run_transactions(const std::vector<std::string>& documents) {
  TempDir tmp;
  const std::string dir = tmp.path().string() + "/";
  runlog::reset();
  runlog::admit_all_if_unconfigured();
  runlog::attach_file(dir + "_Parsing.log");

  OutputFiles files;
  IdMap mapping;
  scratch::RunTotals totals(dir);
  files.open(dir);
  std::vector<std::shared_ptr<const Document>> parsed;
  LoopOutput out;
  ::testing::internal::CaptureStdout();
  try {
    for (const auto& text : documents) {
      parsed.push_back(Document::parse(text));
      auto ctx = read_document_context(parsed.back()->root(), "c.json");
      if (!ctx) continue;
      totals.start(*ctx);
      write_transactions(*ctx, files, mapping, totals);
    }
  } catch (...) {
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
    runlog::reset();
    throw;
  }
  std::fflush(stdout);
  out.console = ::testing::internal::GetCapturedStdout();
  files.close();
  totals.flush();
  runlog::flush();
  runlog::reset();

  for (const auto& spec : output_file_specs()) {
    auto lines = csv_lines(dir + std::string(spec.name));
    if (lines.size() > 1) out.rows[spec.id].assign(lines.begin() + 1, lines.end());
  }
  out.log = read_file(dir + "_Parsing.log");
  out.full_check = read_file(dir + "full_check.log");
  return out;
}

inline LoopOutput run_receipts(const std::vector<std::string>& transactions) {
  return run_transactions({closing_with(transactions)});
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace pc::test
