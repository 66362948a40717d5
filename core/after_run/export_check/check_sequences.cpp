/*
 * Puts the collected numbers of each register or signature module in order, compares every number
 * with its neighbour and hands repeats and gaps to the sink. check_sequences runs four independent
 * passes over one read-only SequenceInput, whose parts refer to each other by index: a signature
 * to its module and receipt, a receipt to its closing. These indexes are used unchecked, so the
 * caller must fill them in correctly. In the default profile, gaps in receipt ids and transaction
 * numbers only raise a counter in ClassicSightings; the strict profile turns them into findings.
 */
#include "after_run/export_check/check_sequences.h"

#include <algorithm>
#include <map>
#include <set>

#include "fileset/file_columns.h"

namespace pc::detail {

namespace {

// The columns the sequences are named in.
constexpr ColumnHandle kZNr = column_in("Z_NR", {OutFile::cashpointclosing});
constexpr ColumnHandle kBonId = column_in("BON_ID", {OutFile::transactions});
constexpr ColumnHandle kTseTanr = column_in("TSE_TANR", {OutFile::transactions_tse});
constexpr ColumnHandle kTseTaSigz = column_in("TSE_TA_SIGZ", {OutFile::transactions_tse});

constexpr std::string_view kClosingFile = "cashpointclosing.csv";
constexpr std::string_view kReceiptFile = "transactions.csv";
constexpr std::string_view kSignatureFile = "transactions_tse.csv";

// Both ends are included and first must not exceed last: 5 and 5 give "5", 5 and 8 give "5..8".
std::string missing_numbers(long long first, long long last) {
  return first == last ? std::to_string(first) : std::to_string(first) + ".." + std::to_string(last);
}

// Two closings whose receipts continue each other's numbering: the same
// closing, or one register's consecutive Z numbers.
bool next_to_each_other(const SequenceInput& input, std::size_t a, std::size_t b) {
  // This comes before the look at the Z numbers, so receipts within one closing are followed even
  // when that closing has no readable Z number.
  if (a == b) return true;
  const auto& x = input.closings[a];
  const auto& y = input.closings[b];
  if (x.register_id != y.register_id || !x.z_nr || !y.z_nr) return false;
  // Either closing may be the later one, because the callers sort by receipt id or transaction
  // number and not by Z number.
  return *y.z_nr - *x.z_nr == 1 || *x.z_nr - *y.z_nr == 1;
}

// Runs alike in both profiles. Z numbers 7, 7, 10 of one register give two findings: the second 7
// as a repeat, and 8..9 as missing at the line of 10.
void z_numbers(const SequenceInput& input, FindingSink& sink) {
  std::map<std::string, std::vector<const SequenceClosing*>> by_register;
  for (const auto& closing : input.closings)
    if (closing.z_nr) by_register[closing.register_id].push_back(&closing);
  for (auto& [register_id, closings] : by_register) {
    // A stable sort leaves equal Z numbers in input order, so the finding lands on the later
    // closing.
    std::stable_sort(closings.begin(), closings.end(), [](auto* a, auto* b) { return *a->z_nr < *b->z_nr; });
    for (std::size_t i = 1; i < closings.size(); ++i) {
      const long long before = *closings[i - 1]->z_nr;
      const long long now = *closings[i]->z_nr;
      if (now == before)
        sink.add(Rule::z_nr_sequence, kClosingFile, closings[i]->line, kZNr.name, std::to_string(now),
                 sink.say("Z number given again for register " + register_id + " with another creation time",
                          "Z-Nummer für Kasse " + register_id + " erneut, mit anderer Erstellungszeit"));
      else if (now - before > 1)
        sink.add(Rule::z_nr_sequence, kClosingFile, closings[i]->line, kZNr.name, std::to_string(now),
                 sink.say("Z number(s) " + missing_numbers(before + 1, now - 1) + " of register " + register_id +
                              " missing from the export",
                          "Z-Nummer(n) " + missing_numbers(before + 1, now - 1) + " der Kasse " + register_id +
                              " fehlen im Export"));
    }
  }
}

// Ids 4 and 7 in one closing are reported at 7 as "5..6" missing. Receipts without a numeric id
// take no part, so they neither close a gap nor open one.
void receipt_ids(const SequenceInput& input, bool strict, FindingSink& sink, ClassicSightings& sightings) {
  std::map<std::string, std::vector<const SequenceReceipt*>> by_register;
  for (const auto& receipt : input.receipts)
    if (receipt.id) by_register[input.closings[receipt.closing].register_id].push_back(&receipt);
  for (auto& [register_id, receipts] : by_register) {
    std::stable_sort(receipts.begin(), receipts.end(), [](auto* a, auto* b) { return *a->id < *b->id; });
    for (std::size_t i = 1; i < receipts.size(); ++i) {
      const SequenceReceipt& before = *receipts[i - 1];
      const SequenceReceipt& now = *receipts[i];
      // A difference of 0 is a repeated id, which is no gap and passes without a finding here.
      if (*now.id - *before.id <= 1 || !next_to_each_other(input, before.closing, now.closing)) continue;
      if (!strict) {
        // Counts the gap once, however many ids are missing in it.
        ++sightings.sequence_gaps;
        continue;
      }
      sink.add(Rule::receipt_id_sequence, kReceiptFile, now.line, kBonId.name, std::to_string(*now.id),
               sink.say("receipt id(s) " + missing_numbers(*before.id + 1, *now.id - 1) + " missing before this one",
                        "Beleg-ID(s) " + missing_numbers(*before.id + 1, *now.id - 1) + " fehlen vor dieser"));
    }
  }
}

// A run of missing transaction numbers, both ends included. The line is that of the signature row
// after the gap, whose own number is therefore last + 1.
struct Gap {
  long long first;
  long long last;
  std::size_t line;
};

// Gaps are first gathered per module and judged only at the end, since whether they matter depends
// on how many receipts have no signature row.
void transaction_numbers(const SequenceInput& input, bool strict, FindingSink& sink, ClassicSightings& sightings) {
  std::vector<std::vector<const SequenceSignature*>> by_module(input.modules.size());
  for (const auto& signature : input.signatures)
    if (signature.transaction_number) by_module[signature.module].push_back(&signature);
  for (std::size_t module = 0; module < by_module.size(); ++module) {
    auto& signatures = by_module[module];
    std::stable_sort(signatures.begin(), signatures.end(),
                     [](auto* a, auto* b) { return *a->transaction_number < *b->transaction_number; });
    std::vector<Gap> gaps;
    long long missing = 0;
    // The closings this module signed in; only their unsigned receipts can account for its missing
    // numbers.
    std::set<std::size_t> closings;
    for (std::size_t i = 0; i < signatures.size(); ++i) {
      closings.insert(input.receipts[signatures[i]->receipt].closing);
      if (i == 0) continue;
      const SequenceSignature& before = *signatures[i - 1];
      const SequenceSignature& now = *signatures[i];
      const long long step = *now.transaction_number - *before.transaction_number;
      // A repeat is reported at once and in both profiles, as no unsigned receipt can explain it.
      if (step == 0)
        sink.add(Rule::tse_counter_sequence, kSignatureFile, now.line, kTseTanr.name,
                 std::to_string(*now.transaction_number),
                 sink.say("transaction number given again by module " + input.modules[module],
                          "Transaktionsnummer erneut vergeben von Modul " + input.modules[module]));
      if (step > 1 &&
          next_to_each_other(input, input.receipts[before.receipt].closing, input.receipts[now.receipt].closing)) {
        gaps.push_back({*before.transaction_number + 1, *now.transaction_number - 1, now.line});
        // From 10 to 15 the step is 5 and the numbers 11 to 14 are missing, which is step - 1 = 4.
        missing += step - 1;
      }
    }
    long long unsigned_receipts = 0;
    for (const auto& receipt : input.receipts)
      if (!receipt.is_signed && closings.count(receipt.closing)) ++unsigned_receipts;
    // Only totals are compared, as nothing tells which gap belongs to which receipt. With 4
    // numbers missing, 4 unsigned receipts silence all gaps of the module, while 3 leave every gap
    // to be named.
    if (missing <= unsigned_receipts) continue;
    if (!strict) {
      sightings.sequence_gaps += gaps.size();
      continue;
    }
    for (const auto& gap : gaps)
      sink.add(Rule::tse_counter_sequence, kSignatureFile, gap.line, kTseTanr.name, std::to_string(gap.last + 1),
               sink.say("transaction number(s) " + missing_numbers(gap.first, gap.last) + " of module " +
                            input.modules[module] + " missing before this one",
                        "Transaktionsnummer(n) " + missing_numbers(gap.first, gap.last) + " des Moduls " +
                            input.modules[module] + " fehlen vor dieser"));
  }
}

// After sorting, equal counters stand side by side, so comparing neighbours finds every repeat;
// three equal values give two findings.
void signature_counters(const SequenceInput& input, FindingSink& sink) {
  std::vector<std::vector<const SequenceSignature*>> by_module(input.modules.size());
  for (const auto& signature : input.signatures)
    if (signature.signature_counter) by_module[signature.module].push_back(&signature);
  for (std::size_t module = 0; module < by_module.size(); ++module) {
    auto& signatures = by_module[module];
    std::stable_sort(signatures.begin(), signatures.end(),
                     [](auto* a, auto* b) { return *a->signature_counter < *b->signature_counter; });
    for (std::size_t i = 1; i < signatures.size(); ++i)
      if (*signatures[i]->signature_counter == *signatures[i - 1]->signature_counter)
        sink.add(Rule::tse_counter_sequence, kSignatureFile, signatures[i]->line, kTseTaSigz.name,
                 std::to_string(*signatures[i]->signature_counter),
                 sink.say("signature counter given again by module " + input.modules[module],
                          "Signaturzähler erneut vergeben von Modul " + input.modules[module]));
  }
}

}  // namespace

void check_sequences(const SequenceInput& input, bool strict, FindingSink& sink, ClassicSightings& sightings) {
  z_numbers(input, sink);
  receipt_ids(input, strict, sink, sightings);
  transaction_numbers(input, strict, sink, sightings);
  signature_counters(input, sink);
}

}  // namespace pc::detail
