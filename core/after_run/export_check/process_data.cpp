// The process data a signature module signs for a receipt of type
// Kassenbeleg-V1, rebuilt from the receipt's rows of the export, and the
// differences to what the module signed, named part by part. The signature
// checks compare them; they stand apart as the one place that knows the
// form of the process data.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "after_run/export_check/check_signatures.h"

namespace pc::detail {

namespace {

// Hundred-thousandths as the process data writes them: a point, two
// decimals, further decimals cut off.
std::string process_amount(std::int64_t units) {
  const bool negative = units < 0;
  // Negated as unsigned, because the smallest 64-bit value has no positive counterpart in the
  // signed type.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  const std::uint64_t cents = magnitude / kUnitsPerCent;
  std::string fraction = std::to_string(cents % 100);
  if (fraction.size() < 2) fraction.insert(0, "0");
  // The sign depends on the cents that remain after cutting: -1234567 units are 1234 cents and
  // give "-12.34", but -999 units are no whole cent and give "0.00", not "-0.00".
  return (negative && cents > 0 ? "-" : "") + std::to_string(cents / 100) + "." + fraction;
}

// Empty text gives one empty part, and neighbouring separators give an empty part between them, so
// the number of parts is the number of separators plus one. The parts point into `text`, which
// must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// In the order of the slots: index 0 words slot 1 in the differences.
constexpr std::string_view kSlotNames[] = {"19 %", "7 %", "§ 24 (1) Nr. 3", "§ 24 (1) Nr. 1", "0 %"};

}  // namespace

// The slot, counted from 1, that a VAT key's amounts belong to; 0 when the key has none. Keys are
// matched as text, so "01" is not "1".
int process_data_slot(std::string_view key) {
  static const std::map<std::string_view, int> kSlots = {
      {"1", 1},  {"11", 1}, {"21", 1}, {"2", 2}, {"12", 2}, {"22", 2}, {"3", 3}, {"13", 3},
      {"23", 3}, {"33", 3}, {"43", 3}, {"4", 4}, {"5", 5},  {"6", 5},  {"7", 5}, {"8", 5}};
  const auto it = kSlots.find(key);
  return it == kSlots.end() ? 0 : it->second;
}

// A receipt of 11.90 at the full rate paid in cash becomes
// "Beleg^11.90_0.00_0.00_0.00_0.00^11.90:Bar" when its type is "Beleg". Without payments the text
// ends with the second "^".
std::string rebuilt_process_data(const ReceiptFigures& figures) {
  std::string out = figures.type + "^";
  for (std::size_t i = 0; i < figures.slots.size(); ++i) out += (i ? "_" : "") + process_amount(figures.slots[i]);
  out += "^";
  // Cash before non-cash; within each EUR first, then the currencies by code.
  std::map<std::pair<int, std::string>, std::int64_t> sums;
  // Summed in full units before process_amount cuts: two payments of 500 units make 0.01, while
  // cutting each first would make 0.00. EUR comes as an empty currency, which sorts before every
  // code and is written without one.
  for (const auto& payment : figures.payments) sums[{payment.cash ? 0 : 1, payment.currency}] += payment.units;
  bool first = true;
  for (const auto& [kind, units] : sums) {
    out += (first ? "" : "_") + process_amount(units) + ":" + (kind.first == 0 ? "Bar" : "Unbar") +
           (kind.second.empty() ? "" : ":" + kind.second);
    first = false;
  }
  return out;
}

// Empty only when both texts are equal. `rebuilt` must have the form that rebuilt_process_data
// writes, since its parts are indexed below without a check; only the signed text is checked.
std::vector<std::string> process_data_differences(std::string_view signed_data, std::string_view rebuilt, bool german) {
  std::vector<std::string> differences;
  if (signed_data == rebuilt) return differences;
  const auto said = split(signed_data, '^');
  const auto ours = split(rebuilt, '^');
  const auto say = [german](const std::string& en, const std::string& de) { return german ? de : en; };
  // Without three parts and five slots there is nothing to set side by side, so the whole text is
  // the one difference.
  if (said.size() != 3 || split(said[1], '_').size() != 5) {
    differences.push_back(
        say("not of the form BON_TYP^g1_g2_g3_g4_g5^payments; the receipt gives " + std::string(rebuilt),
            "nicht in der Form BON_TYP^b1_b2_b3_b4_b5^Zahlungen; der Beleg ergibt " + std::string(rebuilt)));
    return differences;
  }
  if (said[0] != ours[0])
    differences.push_back(
        say("type " + std::string(said[0]) + " signed, " + std::string(ours[0]) + " in transactions.csv",
            "Typ " + std::string(said[0]) + " signiert, " + std::string(ours[0]) + " in transactions.csv"));
  const auto said_slots = split(said[1], '_');
  const auto our_slots = split(ours[1], '_');
  for (std::size_t i = 0; i < 5; ++i)
    if (said_slots[i] != our_slots[i])
      differences.push_back(
          say("slot " + std::to_string(i + 1) + " (" + std::string(kSlotNames[i]) + ") " + std::string(said_slots[i]) +
                  " signed, " + std::string(our_slots[i]) + " in transactions_vat.csv",
              "Satz " + std::to_string(i + 1) + " (" + std::string(kSlotNames[i]) + ") " + std::string(said_slots[i]) +
                  " signiert, " + std::string(our_slots[i]) + " in transactions_vat.csv"));
  // Payments by kind and currency; an amount without a partner is missing.
  const auto payments = [](std::string_view part) {
    // "5.00:Unbar:USD" becomes {"Unbar:USD", "5.00"}: the first colon ends the amount, and the
    // rest is the kind. A part without a colon is taken as a kind with an empty amount.
    std::vector<std::pair<std::string, std::string>> found;  // kind[:currency], amount
    if (part.empty()) return found;
    for (auto payment : split(part, '_')) {
      const auto colon = payment.find(':');
      if (colon == std::string_view::npos) found.emplace_back(std::string(payment), "");
      else found.emplace_back(std::string(payment.substr(colon + 1)), std::string(payment.substr(0, colon)));
    }
    return found;
  };
  const auto said_payments = payments(said[2]);
  const auto our_payments = payments(ours[2]);
  // Each kind once, those signed first, so that a payment found on one side only is named too.
  std::vector<std::string> kinds;
  for (const auto& p : said_payments)
    if (std::find(kinds.begin(), kinds.end(), p.first) == kinds.end()) kinds.push_back(p.first);
  for (const auto& p : our_payments)
    if (std::find(kinds.begin(), kinds.end(), p.first) == kinds.end()) kinds.push_back(p.first);
  bool amounts_differ = false;
  for (const auto& kind : kinds) {
    // Several amounts of one kind are joined, not added: a signed "5.00:Bar_6.90:Bar" reads
    // "5.00+6.90" and differs from a rebuilt "11.90".
    const auto in = [&kind](const auto& list) {
      std::string amounts;
      for (const auto& p : list)
        if (p.first == kind) amounts += (amounts.empty() ? "" : "+") + p.second;
      return amounts;
    };
    const std::string s = in(said_payments);
    const std::string o = in(our_payments);
    if (s == o) continue;
    amounts_differ = true;
    differences.push_back(say("payment " + kind + " " + (s.empty() ? "none" : s) + " signed, " +
                                  (o.empty() ? "none" : o) + " in datapayment.csv",
                              "Zahlung " + kind + " " + (s.empty() ? "keine" : s) + " signiert, " +
                                  (o.empty() ? "keine" : o) + " in datapayment.csv"));
  }
  // Each kind has the same amounts on both sides, yet the texts differ, as when the module signed
  // Unbar before Bar.
  if (!amounts_differ && said[2] != ours[2])
    differences.push_back(
        say("payments signed as " + std::string(said[2]) + ", in the order " + std::string(ours[2]),
            "Zahlungen signiert als " + std::string(said[2]) + ", in der Reihenfolge " + std::string(ours[2])));
  if (differences.empty())
    differences.push_back(
        say("signed as " + std::string(signed_data) + ", the receipt gives " + std::string(rebuilt),
            "signiert als " + std::string(signed_data) + ", der Beleg ergibt " + std::string(rebuilt)));
  return differences;
}

}  // namespace pc::detail
