// The export check across files, reading the files of receipts and lines:
// each receipt once per closing and within its closing's range, its lines,
// payments, VAT rows and signature row, the figures the sums after the last
// file compare, and references between receipts (see cross_file_state.h for
// the other phases).
#include "after_run/export_check/cross_file_state.h"

namespace pc::detail {

namespace {

// The findings of this phase in both languages.
class ReceiptWording {
 public:
  explicit ReceiptWording(bool german) : german_(german) {}

  // Written on the line of the second copy; `first` is the line of the copy whose figures count.
  // What it announces for the other files is done by Receipt::duplicated, which silences the
  // findings on repeated keys there.
  std::string receipt_twice(std::size_t first) const {
    return say("receipt given twice in the closing, first on line " + std::to_string(first) +
                   "; its rows in the other files are not checked again",
               "Beleg im Abschluss doppelt, zuerst in Zeile " + std::to_string(first) +
                   "; seine Zeilen in den anderen Dateien werden nicht erneut geprüft");
  }
  std::string receipt_number_twice() const {
    return say("receipt number given twice in the closing", "Belegnummer im Abschluss doppelt");
  }
  std::string outside_range(const std::string& first, const std::string& last) const {
    return say("outside the closing's receipts " + first + ".." + last,
               "außerhalb der Belege des Abschlusses " + first + ".." + last);
  }
  std::string unknown_receipt() const {
    return say("receipt has no row in transactions.csv", "Beleg ohne Zeile in transactions.csv");
  }
  std::string line_twice() const { return say("line given twice in the receipt", "Position im Beleg doppelt"); }
  std::string second_signature() const {
    return say("receipt has a second signature row", "Beleg hat eine zweite Signaturzeile");
  }
  std::string unknown_module() const {
    return say("signature module has no row in tse.csv for the closing",
               "Sicherheitseinrichtung ohne Zeile in tse.csv zum Abschluss");
  }
  std::string receipt_key_twice() const {
    return say("VAT key given twice for the receipt", "USt-Schlüssel zum Beleg doppelt");
  }
  std::string unknown_line() const { return say("line has no row in lines.csv", "Position ohne Zeile in lines.csv"); }
  std::string line_key_twice() const {
    return say("VAT key given twice for the line", "USt-Schlüssel zur Position doppelt");
  }
  // Takes finished texts: gross and expected are already rounded to cents for display, and the
  // rate is the text kept from vat.csv, not a number printed again.
  std::string vat_at_rate(const std::string& gross, const std::string& rate, const std::string& expected) const {
    return say("VAT of " + gross + " at " + rate + " % is " + expected,
               "USt von " + gross + " zu " + rate + " % ist " + expected);
  }
  std::string reference_unresolved(const std::string& closing) const {
    return say("no receipt of closing " + closing + " has this BON_ID",
               "kein Beleg des Abschlusses " + closing + " hat diese BON_ID");
  }

 private:
  // Every message passes through here with both texts, so none can exist in one language only.
  std::string say(const std::string& english, const std::string& german) const { return german_ ? german : english; }
  bool german_;
};

// Called only where a finding is added, so rows without a finding build no text.
ReceiptWording words(const FindingSink& sink) { return ReceiptWording(sink.german()); }

}  // namespace

// Enters a row of transactions.csv as the receipt that the later files' rows are matched against.
// The first row of an id within a closing counts; a repeat only marks that first receipt and
// leaves its total and flags alone.
void CrossFileChecks::Impl::receipt_row(std::size_t line, const std::vector<std::string>& cells, std::size_t closing) {
  const std::string id(get(cells, BON_ID));
  // The table stores the index the receipt will get from the push_back below. Between the two
  // nothing may return or append to `receipts`, or the id would point at another receipt.
  const auto [it, fresh] = closings[closing].receipts.emplace(id, receipts.size());
  if (!fresh) {
    Receipt& first = receipts[it->second];
    // A third or fourth copy finds the flag already set and adds no further finding.
    if (!first.duplicated) add(Rule::duplicate_key, line, BON_ID.name, id, words(sink).receipt_twice(first.line));
    first.duplicated = true;
    closings[closing].receipt_given_twice = true;
    return;
  }
  Closing& c = closings[closing];
  // An empty BON_NR is left out, so several receipts without a number are not taken for repeats of
  // each other.
  if (!get(cells, BON_NR).empty() && !c.receipt_numbers.emplace(get(cells, BON_NR)).second)
    add(Rule::duplicate_key, line, BON_NR.name, get(cells, BON_NR), words(sink).receipt_number_twice());
  known_terminal(line, c, TERMINAL_ID.name, get(cells, TERMINAL_ID));
  if (get(cells, BON_NR) == id) ++sightings.receipt_numbers_as_ids;
  Receipt receipt;
  receipt.closing = closing;
  receipt.line = line;
  receipt.id = id;
  // Only a receipt of type Beleg goes into the closing's sums of payments and business cases; the
  // receipt's own sums are gathered for other types too.
  receipt.beleg = get(cells, BON_TYP) == "Beleg";
  receipt.cancelling = get(cells, BON_STORNO) == "1";
  receipt.total = amount(cells, UMS_BRUTTO);
  // Appending can move the whole vector, so other code keeps a receipt's index, not a reference,
  // from one row of this file to the next. `receipt` is empty afterwards, which is why the range
  // check gets the local id.
  receipts.push_back(std::move(receipt));
  check_range(line, c, id);
}

// Compares as numbers, since as text "9" would sort after "10". Both ends belong to the range:
// with 100..120, receipt 120 passes and 121 is named. If the id or either end gives no whole
// number, nothing is judged.
void CrossFileChecks::Impl::check_range(std::size_t line, const Closing& closing, const std::string& id) {
  const auto number = whole_number(id);
  const auto first = whole_number(closing.start_id);
  const auto last = whole_number(closing.end_id);
  if (number && first && last && (*number < *first || *number > *last))
    add(Rule::receipt_outside_range, line, BON_ID.name, id,
        words(sink).outside_range(closing.start_id, closing.end_id));
}

// A row of a receipt's file: its receipt must be in transactions.csv.
void CrossFileChecks::Impl::receipt_level_row(std::size_t line, const std::vector<std::string>& cells,
                                              std::size_t closing) {
  const std::string_view id = get(cells, BON_ID);
  // Rows of one receipt usually follow each other, so a repeated id skips the search. The test
  // looks at the id alone, not the closing, and so relies on last_receipt being kAbsent when rows
  // of another closing begin.
  if (last_receipt == kAbsent || id != last_receipt_id) {
    Closing& c = closings[closing];
    // The files list a closing's receipts in the order transactions.csv
    // does: the receipt after the last one is tried before the table.
    const std::size_t after = last_receipt == kAbsent ? kAbsent : last_receipt + 1;
    // The successor has to match in closing and id. After receipt 4 the row is tried against
    // receipt 5; if 5 has no rows in this file, the table below finds the right one.
    if (after < receipts.size() && receipts[after].closing == closing && receipts[after].id == id) {
      last_receipt = after;
      last_receipt_id = id;
      return on_receipt(line, cells, closing);
    }
    const auto found = c.receipts.find(std::string(id));
    if (found == c.receipts.end()) {
      // The key is made of closing and id, without the file, so ten lines of one missing receipt
      // give one finding. While transactions.csv is unusable the left side stops the test and
      // nothing is remembered as named.
      if (!unusable.count(OutFile::transactions) && named_unknown.insert(c.key + kJoin + std::string(id)).second)
        add(Rule::unknown_receipt, line, BON_ID.name, id, words(sink).unknown_receipt());
      // last_receipt keeps its value, so the next known receipt can still be found as the
      // successor of the last one that matched.
      return;
    }
    last_receipt = found->second;
    last_receipt_id = id;
  }
  on_receipt(line, cells, closing);
}

// Hands the row to the check of the file being read. last_receipt must already be the index of the
// row's receipt, which both ways through receipt_level_row see to.
void CrossFileChecks::Impl::on_receipt(std::size_t line, const std::vector<std::string>& cells, std::size_t closing) {
  Receipt& receipt = receipts[last_receipt];
  Closing& c = closings[closing];
  switch (file) {
    case OutFile::datapayment: return payment_row(cells, receipt, c);
    case OutFile::lines: return line_row(line, cells, receipt, c);
    case OutFile::transactions_tse: return signature_row(line, cells, receipt, last_receipt, c);
    case OutFile::transactions_vat: return receipt_vat_row(line, cells, receipt, c);
    // These three share the lookup of their line; line_level_row asks for the file again where
    // they part.
    case OutFile::itemamounts:
    case OutFile::subitems:
    case OutFile::lines_vat: return line_level_row(line, cells, receipt, c);
    case OutFile::references: return reference_row(line, cells, receipt);
    default: return;  // allocation_groups: a list without a key
  }
}

// Adds a payment to its receipt's sum and, for a Beleg, to the closing's sums per payment type and
// per cash currency.
void CrossFileChecks::Impl::payment_row(const std::vector<std::string>& cells, Receipt& receipt, Closing& closing) {
  receipt.rows_in.insert(OutFile::datapayment);
  const auto base = amount(cells, BASISWAEH_BETRAG);
  receipt.paid = true;
  // An amount that cannot be used marks the receipt's figures as invalid; counted as zero it would
  // look like a difference in the sums.
  if (base) receipt.payments += *base;
  else receipt.figures_valid = false;
  if (!receipt.beleg) return;
  add_figures(closing.payments_receipts[joined({get(cells, ZAHLART_TYP), get(cells, ZAHLART_NAME)})], {base, 0, 0});
  if (get(cells, ZAHLART_TYP) != "Bar") return;
  std::string currency(get(cells, ZAHLWAEH_CODE));
  if (currency.empty()) currency = closing.base_currency;
  // The foreign amount counts only if the currency differs from the base and the amount is given.
  // With base EUR, a CHF row of 50,00 worth 46,00 adds 50,00 to CHF; with ZAHLWAEH_BETRAG empty it
  // adds 46,00 to CHF.
  const bool foreign = currency != closing.base_currency && !get(cells, ZAHLWAEH_BETRAG).empty();
  add_figures(closing.cash_receipts[currency], {foreign ? amount(cells, ZAHLWAEH_BETRAG) : base, 0, 0});
}

// Searches from the end, because rows mostly concern the lines added last. Positions are compared
// as text, so "1" and "01" are two lines. The pointer holds only until the receipt gets another
// line.
Line* CrossFileChecks::Impl::find_line(Receipt& receipt, std::string_view position) {
  for (auto it = receipt.lines.rbegin(); it != receipt.lines.rend(); ++it)
    if (it->position == position) return &*it;
  return nullptr;
}

void CrossFileChecks::Impl::line_row(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt,
                                     const Closing& closing) {
  receipt.rows_in.insert(OutFile::lines);
  const std::string_view position = get(cells, POS_ZEILE);
  if (find_line(receipt, position)) {
    // In a receipt given twice the second copy's lines repeat the positions of the first; they are
    // dropped without a finding.
    if (!receipt.duplicated)
      add(Rule::duplicate_key, line, key_columns(file), receipt.id + " / " + std::string(position),
          words(sink).line_twice());
    return;
  }
  known_terminal(line, closing, POS_TERMINAL_ID.name, get(cells, POS_TERMINAL_ID));
  known_agency(line, closing, get(cells, AGENTUR_ID));
  const std::string group = joined({get(cells, GV_TYP), agency_or_own(get(cells, AGENTUR_ID))});
  // Each combination of type, agency and name is stored once and lines carry its index. Type and
  // agency stay together as the group, apart from the name, because the closing's sums are kept
  // per group and then per name.
  const auto [it, fresh] = business_cases.emplace(joined({group, get(cells, GV_NAME)}), business_case_names.size());
  if (fresh) business_case_names.push_back({group, std::string(get(cells, GV_NAME))});
  // The line starts without VAT keys or gross; line_level_row fills them from lines_vat.csv, which
  // therefore has to be read after lines.csv.
  receipt.lines.push_back({std::string(position), it->second, {}, line, get(cells, P_STORNO) == "1"});
}

void CrossFileChecks::Impl::signature_row(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt,
                                          std::size_t receipt_number, const Closing& closing) {
  // Unlike a repeated line, a second signature row is not dropped: its module is still looked up
  // and its numbers still join the sequences.
  if (receipt.is_signed && !receipt.duplicated)
    add(Rule::duplicate_key, line, key_columns(file), receipt.id, words(sink).second_signature());
  // Set before the module is looked up, so a row naming an unknown module still counts as the
  // receipt's signature row.
  receipt.is_signed = true;
  const std::string module_id(get(cells, TSE_ID));
  const auto module = closing.modules.find(module_id);
  if (module == closing.modules.end()) {
    if (!module_id.empty() && !unusable.count(OutFile::tse))
      add(Rule::unknown_tse, line, TSE_ID.name, module_id, words(sink).unknown_module());
    return;
  }
  // receipt_number is the index in `receipts`, not BON_NR. The numbers are only collected here;
  // gaps and repeats can be judged once all rows are in.
  sequences.signatures.push_back({module->second, receipt_number, whole_number(get(cells, TSE_TANR)),
                                  whole_number(get(cells, TSE_TA_SIGZ)), line});
}

// Finds or creates the receipt's entry for a VAT key. Receipt rows and line rows fill the same
// entry from two sides, so the two can be compared key by key. A later call that adds a key can
// invalidate the reference.
KeyAmounts& CrossFileChecks::Impl::key_amounts(Receipt& receipt, std::string_view key) {
  for (auto& k : receipt.keys)
    if (k.key == key) return k;
  receipt.keys.push_back({std::string(key)});
  return receipt.keys.back();
}

void CrossFileChecks::Impl::receipt_vat_row(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt,
                                            Closing& closing) {
  const std::string_view key = get(cells, UST_SCHLUESSEL);
  KeyAmounts& k = key_amounts(receipt, key);
  // The entry's existence proves no repeat, as a line's VAT row may have created it; only this
  // flag says that transactions_vat.csv gave the key.
  if (k.in_receipt) {
    if (!receipt.duplicated)
      add(Rule::duplicate_key, line, key_columns(file), receipt.id + " / " + std::string(key),
          words(sink).receipt_key_twice());
    return;
  }
  k.in_receipt = true;
  known_vat_key(line, closing, UST_SCHLUESSEL.name, key);
  receipt.has_vat_rows = true;
  const auto brutto = amount(cells, BON_BRUTTO);
  if (!brutto) {
    receipt.figures_valid = false;
    return;
  }
  // Summed twice, over the receipt and per key: rows of 11,90 and 10,70 under two keys make 22,60
  // in `vat`, while each key keeps its own amount.
  receipt.vat += *brutto;
  k.receipt += *brutto;
}

// Rows of one line: VAT, price finding, sub-items (and references to a line).
Line* CrossFileChecks::Impl::known_line(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt) {
  // Returns null for an unknown line, and callers have to allow for that. If lines.csv is unusable
  // the null comes without a finding.
  if (Line* found = find_line(receipt, get(cells, POS_ZEILE))) return found;
  if (!unusable.count(OutFile::lines))
    add(Rule::unknown_line, line, key_columns(OutFile::lines),
        shown(joined({get(cells, BON_ID), get(cells, POS_ZEILE)})), words(sink).unknown_line());
  return nullptr;
}

void CrossFileChecks::Impl::line_level_row(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt,
                                           Closing& closing) {
  Line* position = known_line(line, cells, receipt);
  if (file == OutFile::subitems) {
    known_vat_key(line, closing, ZI_UST_SCHLUESSEL.name, get(cells, ZI_UST_SCHLUESSEL));
    return;
  }
  const std::string_view key = get(cells, UST_SCHLUESSEL);
  known_vat_key(line, closing, UST_SCHLUESSEL.name, key);
  // The VAT key has been checked by now even if the line is unknown. Price-finding rows end here,
  // and without a line there is nothing to add amounts to.
  if (file != OutFile::lines_vat || !position) return;
  if (std::find(position->vat_keys.begin(), position->vat_keys.end(), key) != position->vat_keys.end()) {
    if (!receipt.duplicated)
      add(Rule::duplicate_key, line, key_columns(file),
          receipt.id + " / " + position->position + " / " + std::string(key), words(sink).line_key_twice());
    return;
  }
  // Noted before the amount is read, so a row with an unusable amount still makes the next row of
  // the same key a repeat.
  position->vat_keys.emplace_back(key);
  const auto brutto = amount(cells, POS_BRUTTO);
  receipt.has_line_vat = true;
  if (brutto) {
    key_amounts(receipt, key).lines += *brutto;
    position->gross += *brutto;
  } else {
    receipt.figures_valid = false;
  }
  line_vat_at_rate(line, cells, closing, key, brutto);
  if (!receipt.beleg) return;
  const BusinessCaseOfLine& business_case = business_case_names[position->business_case];
  const std::string group = business_case.group + kJoin + std::string(key);
  // Remembers that the group holds at least one line without GV_NAME, beside the figures filed
  // under the empty name.
  if (business_case.name.empty()) closing.lines_without_name.insert(group);
  add_figures(closing.cases_receipts[group][business_case.name],
              {brutto, amount(cells, POS_NETTO), amount(cells, POS_UST)});
}

// An amount times a rate in thousandths of a cent passes 64 bits. GCC and
// Clang, which build the tool everywhere (MinGW too), have a 128-bit integer
// beyond ISO C++; it is named once, as the extension it is.
__extension__ using Wide = __int128;

// gross x rate / (100 + rate), within a cent: a register that rounds each
// line's VAT stays within half a cent. Compared as whole numbers, so no
// amount is rounded on the way. A line whose net and VAT were derived from
// its gross is judged the same way: derived at the rate vat.csv states, it
// passes.
void CrossFileChecks::Impl::line_vat_at_rate(std::size_t line, const std::vector<std::string>& cells,
                                             const Closing& closing, std::string_view key,
                                             std::optional<std::int64_t> gross) {
  // Without a usable gross or VAT, or without a rate for the key in this closing, there is nothing
  // to compare and the row passes unjudged.
  const auto rate = closing.vat_rates.find(std::string(key));
  const auto vat = amount(cells, POS_UST);
  if (!gross || !vat || rate == closing.vat_rates.end()) return;
  // Rates are held in the same units as amounts, so 100 percent is the figure an amount of 100,00
  // has, and the units cancel out in the division.
  constexpr Wide kHundredPercent = 100 * 100 * kUnitsPerCent;
  const Wide base = kHundredPercent + rate->second.units;
  // A rate of minus 100 percent or lower would divide by zero or turn the comparison round.
  if (base <= 0) return;
  // Both sides are multiplied by `base` in place of dividing. For 119,00 at 19 percent the exact
  // VAT is 19,00: a stated 19,01 is exactly one cent off and passes, 19,02 is named.
  const Wide exact = static_cast<Wide>(*gross) * rate->second.units;  // the VAT times `base`
  const Wide off = static_cast<Wide>(*vat) * base - exact;
  if ((off < 0 ? -off : off) <= static_cast<Wide>(kUnitsPerCent) * base) return;
  const Wide half = base / 2;
  // Integer division cuts towards zero, so half the divisor is added or subtracted by sign to
  // round to the nearest: -7 over 2 gives (-7 - 1) / 2 = -4, as 7 over 2 gives 4.
  const auto expected = static_cast<std::int64_t>(exact >= 0 ? (exact + half) / base : (exact - half) / base);
  add(Rule::vat_amount, line, POS_UST.name, get(cells, POS_UST),
      words(sink).vat_at_rate(shown_cents(to_cents(*gross)), rate->second.text, shown_cents(to_cents(expected))));
}

void CrossFileChecks::Impl::reference_row(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt) {
  // Called for its finding alone: the referring line must exist in its own receipt, whatever the
  // reference points to.
  if (!get(cells, POS_ZEILE).empty()) known_line(line, cells, receipt);
  if (get(cells, REF_TYP) != "Transaktion") return;
  const auto closing = closing_by_z.find(joined({get(cells, REF_Z_KASSE_ID), get(cells, REF_Z_NR)}));
  // A closing outside the export cannot be looked into, and with transactions.csv unusable its
  // receipts may be incomplete; neither is held against the reference.
  if (closing == closing_by_z.end() || unusable.count(OutFile::transactions)) return;  // not in the export
  if (closings[closing->second].receipts.count(std::string(get(cells, REF_BON_ID)))) return;
  // Outside the strict profile an unresolved reference is only counted, and no finding is added
  // for the row.
  if (!strict) {
    ++sightings.references_unresolved;
    return;
  }
  add(Rule::reference_unresolved, line, REF_BON_ID.name, get(cells, REF_BON_ID),
      words(sink).reference_unresolved(closings[closing->second].shown));
}

}  // namespace pc::detail
