// The export check across files after the last file: the rows every
// closing and every receipt of type Beleg needs, the sums that must hold to
// the cent (a receipt against its payments, VAT rows and lines; a closing's
// business cases, payment types and currencies against its receipts), voided
// lines, then the sequences (see cross_file_state.h for the other phases).
#include "after_run/export_check/cross_file_state.h"

namespace pc::detail {

namespace {

// The findings of this phase in both languages. A sum is named as "what:
// found, against expected", each in cents.
class SumWording {
 public:
  explicit SumWording(bool german) : german_(german) {}

  std::string closing_without_row(std::string_view file) const {
    return say("closing has no row in " + std::string(file), "Abschluss ohne Zeile in " + std::string(file));
  }
  std::string receipt_without_row(std::string_view file) const {
    return say("receipt of type Beleg has no row in " + std::string(file), "Beleg ohne Zeile in " + std::string(file));
  }
  std::string payments(std::int64_t found, std::int64_t total) const {
    return sum("payments", "Zahlungen", found, std::string(UMS_BRUTTO.name), std::string(UMS_BRUTTO.name), total);
  }
  std::string vat_rows(std::int64_t found, std::int64_t total) const {
    const std::string rows(BON_BRUTTO.name);
    return sum(rows + " of the VAT rows", rows + " der USt-Zeilen", found, std::string(UMS_BRUTTO.name),
               std::string(UMS_BRUTTO.name), total);
  }
  std::string lines_of_key(const std::string& key, std::int64_t found, std::int64_t receipt) const {
    const std::string lines(POS_BRUTTO.name);
    return sum(lines + " of the lines with VAT key " + key, lines + " der Positionen mit USt-Schlüssel " + key, found,
               std::string(BON_BRUTTO.name), std::string(BON_BRUTTO.name), receipt);
  }
  std::string voided_adds(std::int64_t gross) const {
    const std::string amount = shown_cents(to_cents(gross));
    return say("voided line adds " + amount + " to the receipt", "stornierte Position erhöht den Beleg um " + amount);
  }
  // `figure` of gross, net and VAT, named where `several` are compared.
  std::string file_against_receipts(bool several, std::size_t figure, std::string_view file, std::int64_t found,
                                    std::int64_t receipts) const {
    static constexpr std::string_view kEnglish[] = {"gross", "net", "VAT"};
    static constexpr std::string_view kGerman[] = {"brutto", "netto", "USt"};
    const std::string what_en = several ? std::string(kEnglish[figure]) + " of " : std::string();
    const std::string what_de = several ? std::string(kGerman[figure]) + " von " : std::string();
    return sum(what_en + std::string(file), what_de + std::string(file), found, "the receipts", "die Belege", receipts);
  }
  std::string closing_payments(std::string_view column, std::int64_t found, std::int64_t types) const {
    return sum(std::string(column), std::string(column), found, "payment.csv", "payment.csv", types);
  }
  std::string closing_cash(std::string_view column, std::int64_t found, std::int64_t cash) const {
    return sum(std::string(column), std::string(column), found, "Bar in payment.csv", "Bar in payment.csv", cash);
  }

 private:
  std::string sum(const std::string& what_en, const std::string& what_de, std::int64_t found,
                  const std::string& against_en, const std::string& against_de, std::int64_t expected) const {
    const std::string figures = ": " + shown_cents(to_cents(found)) + ", ";
    return say(what_en + figures + against_en + " " + shown_cents(to_cents(expected)),
               what_de + figures + against_de + " " + shown_cents(to_cents(expected)));
  }
  std::string say(const std::string& english, const std::string& german) const { return german_ ? german : english; }
  bool german_;
};

SumWording words(const FindingSink& sink) { return SumWording(sink.german()); }

}  // namespace

void CrossFileChecks::Impl::finish() {
  rows_every_closing_needs();
  rows_every_receipt_needs();
  receipt_sums();
  voided_lines();
  closing_sums();
  for (const auto& closing : closings) sequences.closings.push_back({closing.register_id, closing.z_nr, closing.line});
  for (const auto& receipt : receipts)
    sequences.receipts.push_back({receipt.closing, whole_number(receipt.id), receipt.line, receipt.is_signed});
  check_sequences(sequences, strict, sink, sightings);
}

void CrossFileChecks::Impl::rows_every_closing_needs() {
  file_name = std::string(spec_of(OutFile::cashpointclosing).name);
  for (const auto& closing : closings) {
    if (closing.duplicated) continue;
    for (OutFile needed : kClosingFiles)
      if (!unusable.count(needed) && !closing.rows_in.count(needed))
        add(Rule::closing_rows, closing.line, closing_key_columns(), closing.shown,
            words(sink).closing_without_row(spec_of(needed).name));
  }
}

void CrossFileChecks::Impl::rows_every_receipt_needs() {
  file_name = std::string(spec_of(OutFile::transactions).name);
  for (const auto& receipt : receipts) {
    if (!receipt.beleg || receipt.duplicated) continue;
    for (OutFile needed : kReceiptFiles)
      if (!unusable.count(needed) && !receipt.rows_in.count(needed))
        add(Rule::receipt_rows, receipt.line, closing_key_columns() + " / " + key_columns(OutFile::transactions),
            closings[receipt.closing].shown + " / " + receipt.id,
            words(sink).receipt_without_row(spec_of(needed).name));
  }
}

// Only receipts of type Beleg must balance: the others record what was
// not sold (training, orders, cancelled receipts).
void CrossFileChecks::Impl::receipt_sums() {
  file_name = std::string(spec_of(OutFile::transactions).name);
  for (const auto& receipt : receipts) {
    if (!receipt.beleg || receipt.duplicated || !receipt.total || !receipt.figures_valid) continue;
    if (closings[receipt.closing].duplicated) continue;
    if (receipt.paid && !unusable.count(OutFile::datapayment) && to_cents(receipt.payments) != to_cents(*receipt.total))
      add(Rule::sum_receipt_payments, receipt.line, UMS_BRUTTO.name, receipt.id,
          words(sink).payments(receipt.payments, *receipt.total));
    if (!unusable.count(OutFile::transactions_vat) && (receipt.has_vat_rows || to_cents(*receipt.total) != 0) &&
        to_cents(receipt.vat) != to_cents(*receipt.total))
      add(Rule::sum_receipt_vat, receipt.line, UMS_BRUTTO.name, receipt.id,
          words(sink).vat_rows(receipt.vat, *receipt.total));
    if (!receipt.has_line_vat || unusable.count(OutFile::lines_vat) || unusable.count(OutFile::transactions_vat))
      continue;
    for (const auto& k : receipt.keys)
      if (to_cents(k.lines) != to_cents(k.receipt))
        add(Rule::sum_line_vat, receipt.line, UST_SCHLUESSEL.name, receipt.id + " / " + k.key,
            words(sink).lines_of_key(k.key, k.lines, k.receipt));
  }
}

// A void is booked as a line of its own with the amount taken back, so a
// line marked voided that adds to a booked receipt charges for what was
// taken back. A receipt that cancels another negates every line of it, a
// void's too, so its voided lines may well be positive. Where the
// receipt's lines of the line's VAT keys do not reproduce its VAT rows,
// sum-line-vat names the receipt already, and the voided amount may well be
// what its total leaves out.
void CrossFileChecks::Impl::voided_lines() {
  file_name = std::string(spec_of(OutFile::lines).name);
  for (const auto& receipt : receipts) {
    if (!receipt.beleg || receipt.cancelling || receipt.duplicated || closings[receipt.closing].duplicated) continue;
    for (const auto& line : receipt.lines) {
      if (!line.voided || to_cents(line.gross) <= 0 || !counted_in_receipt(receipt, line)) continue;
      add(Rule::voided_line_positive, line.row, P_STORNO.name, receipt.id + " / " + line.position,
          words(sink).voided_adds(line.gross));
    }
  }
}

bool CrossFileChecks::Impl::counted_in_receipt(const Receipt& receipt, const Line& line) const {
  if (unusable.count(OutFile::transactions_vat) || unusable.count(OutFile::lines_vat)) return true;
  for (const auto& k : receipt.keys)
    if (std::find(line.vat_keys.begin(), line.vat_keys.end(), k.key) != line.vat_keys.end() &&
        to_cents(k.lines) != to_cents(k.receipt))
      return false;
  return true;
}

// Per name where every Beleg line of a type, agency and VAT key names its
// business case; summed over the names where one does not (a register
// that names its business cases in the cash statement only).
FigureMap CrossFileChecks::Impl::business_case_figures(const Closing& closing,
                                                       const std::map<std::string, FigureMap>& side) const {
  FigureMap out;
  for (const auto& [group, by_name] : side) {
    const bool per_name = !closing.lines_without_name.count(group);
    for (const auto& [name, figures] : by_name) {
      Figures& f = out[per_name ? with_name(group, name) : group];
      for (std::size_t i = 0; i < 3; ++i) f.amount[i] += figures.amount[i];
      f.valid = f.valid && figures.valid;
      if (f.line == 0 || (figures.line != 0 && figures.line < f.line)) f.line = figures.line;
    }
  }
  return out;
}

// GV_TYP / GV_NAME / AGENTUR_ID / UST_SCHLUESSEL, the order of the file's key.
std::string CrossFileChecks::Impl::with_name(const std::string& group, const std::string& name) {
  const auto type_end = group.find(kJoin);
  return group.substr(0, type_end) + kJoin + name + group.substr(type_end);
}

// Only the first `amounts` figures are compared: a business case's net and
// VAT are computed from its gross total, the lines' from each line's, so
// they differ by rounding where the gross agrees to the cent.
void CrossFileChecks::Impl::compare(Rule rule, OutFile where, const Closing& closing, const FigureMap& file_figures,
                                    const FigureMap& receipt_figures, std::size_t amounts, std::string_view column) {
  file_name = std::string(spec_of(where).name);
  std::set<std::string> groups;
  for (const auto& [group, figures] : file_figures) groups.insert(group);
  for (const auto& [group, figures] : receipt_figures) groups.insert(group);
  for (const auto& group : groups) {
    const auto in_file = file_figures.find(group);
    const auto in_receipts = receipt_figures.find(group);
    const Figures none;
    const Figures& f = in_file == file_figures.end() ? none : in_file->second;
    const Figures& r = in_receipts == receipt_figures.end() ? none : in_receipts->second;
    if (!f.valid || !r.valid) continue;
    for (std::size_t i = 0; i < amounts; ++i) {
      if (to_cents(f.amount[i]) == to_cents(r.amount[i])) continue;
      // A group the file lacks is named on no line of it.
      add(rule, f.line, column, closing.shown + " / " + shown(group),
          words(sink).file_against_receipts(amounts > 1, i, spec_of(where).name, f.amount[i], r.amount[i]));
    }
  }
}

void CrossFileChecks::Impl::closing_sums() {
  const bool receipts_readable = !unusable.count(OutFile::transactions);
  for (const auto& closing : closings) {
    if (closing.duplicated || closing.receipt_given_twice) continue;
    if (receipts_readable && !unusable.count(OutFile::businesscases) && !unusable.count(OutFile::lines) &&
        !unusable.count(OutFile::lines_vat))
      compare(Rule::sum_business_cases, OutFile::businesscases, closing,
              business_case_figures(closing, closing.cases_file),
              business_case_figures(closing, closing.cases_receipts), 1, Z_UMS_BRUTTO.name);
    if (receipts_readable && !unusable.count(OutFile::payment) && !unusable.count(OutFile::datapayment))
      compare(Rule::sum_payment_types, OutFile::payment, closing, closing.payments_file, closing.payments_receipts, 1,
              Z_ZAHLART_BETRAG.name);
    if (receipts_readable && !unusable.count(OutFile::cash_per_currency) && !unusable.count(OutFile::datapayment))
      compare(Rule::sum_cash_per_currency, OutFile::cash_per_currency, closing, closing.cash_file,
              closing.cash_receipts, 1, ZAHLART_BETRAG_WAEH.name);
    if (!unusable.count(OutFile::payment)) closing_payments(closing);
  }
}

void CrossFileChecks::Impl::closing_payments(const Closing& closing) {
  file_name = std::string(spec_of(OutFile::cashpointclosing).name);
  std::int64_t total = 0;
  std::int64_t cash = 0;
  for (const auto& [type, figures] : closing.payments_file) {
    if (!figures.valid) return;
    total += figures.amount[0];
    if (type.starts_with(std::string("Bar") + kJoin)) cash += figures.amount[0];
  }
  if (closing.se_total && to_cents(*closing.se_total) != to_cents(total))
    add(Rule::sum_closing_payments, closing.line, Z_SE_ZAHLUNGEN.name, closing.shown,
        words(sink).closing_payments(Z_SE_ZAHLUNGEN.name, *closing.se_total, total));
  if (closing.se_cash && to_cents(*closing.se_cash) != to_cents(cash))
    add(Rule::sum_closing_payments, closing.line, Z_SE_BARZAHLUNGEN.name, closing.shown,
        words(sink).closing_cash(Z_SE_BARZAHLUNGEN.name, *closing.se_cash, cash));
}

}  // namespace pc::detail
