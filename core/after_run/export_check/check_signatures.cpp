// The signature rules keep their own small picture of the export rather than
// asking the checks across files for theirs: what a signature is checked
// against (the register's serial, the receipt's figures, the module's key) is
// other than what keys and sums need, and a module's signatures can only be
// verified once its receipts' VAT rows, which come last, are read.
#include "after_run/export_check/check_signatures.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "after_run/export_check/plain_numbers.h"
#include "after_run/export_check/tse_key.h"
#include "after_run/export_check/tse_message.h"
#include "fileset/file_columns.h"

namespace pc::detail {

namespace {

// Stands between the parts of a composed key, so that "1" with "23" and "12" with "3" do not
// become the same key.
constexpr char kJoin = '\x1f';
// The largest size_t, used as "no index". It also fails every test of the form index < size().
constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
// Below this many signature rows a second thread costs more than it saves.
constexpr std::size_t kRowsForTwoThreads = 2000;

constexpr std::string_view kModuleFile = "tse.csv";
constexpr std::string_view kSignatureFile = "transactions_tse.csv";
constexpr std::string_view kReceiptFile = "transactions.csv";

// The columns the signature checks read, each in the files it is read from;
// a column missing from one of them does not compile.
constexpr ColumnHandle BON_ID = column_in(
    "BON_ID", {OutFile::transactions, OutFile::datapayment, OutFile::transactions_tse, OutFile::transactions_vat});
constexpr ColumnHandle KASSE_SERIENNR = column_in("KASSE_SERIENNR", {OutFile::cashregister});
constexpr ColumnHandle TERMINAL_ID = column_in("TERMINAL_ID", {OutFile::slaves, OutFile::transactions});
constexpr ColumnHandle TERMINAL_SERIENNR = column_in("TERMINAL_SERIENNR", {OutFile::slaves});
constexpr ColumnHandle TSE_ID = column_in("TSE_ID", {OutFile::tse, OutFile::transactions_tse});
constexpr ColumnHandle TSE_SERIAL = column_in("TSE_SERIAL", {OutFile::tse});
constexpr ColumnHandle TSE_SIG_ALGO = column_in("TSE_SIG_ALGO", {OutFile::tse});
constexpr ColumnHandle TSE_ZEITFORMAT = column_in("TSE_ZEITFORMAT", {OutFile::tse});
constexpr ColumnHandle TSE_PUBLIC_KEY = column_in("TSE_PUBLIC_KEY", {OutFile::tse});
constexpr ColumnHandle BON_TYP = column_in("BON_TYP", {OutFile::transactions});
constexpr ColumnHandle BON_START = column_in("BON_START", {OutFile::transactions});
constexpr ColumnHandle BON_ENDE = column_in("BON_ENDE", {OutFile::transactions});
constexpr ColumnHandle ZAHLART_TYP = column_in("ZAHLART_TYP", {OutFile::datapayment});
constexpr ColumnHandle ZAHLWAEH_CODE = column_in("ZAHLWAEH_CODE", {OutFile::datapayment});
constexpr ColumnHandle ZAHLWAEH_BETRAG = column_in("ZAHLWAEH_BETRAG", {OutFile::datapayment});
constexpr ColumnHandle BASISWAEH_BETRAG = column_in("BASISWAEH_BETRAG", {OutFile::datapayment});
constexpr ColumnHandle TSE_TANR = column_in("TSE_TANR", {OutFile::transactions_tse});
constexpr ColumnHandle TSE_TA_START = column_in("TSE_TA_START", {OutFile::transactions_tse});
constexpr ColumnHandle TSE_TA_ENDE = column_in("TSE_TA_ENDE", {OutFile::transactions_tse});
constexpr ColumnHandle TSE_TA_VORGANGSART = column_in("TSE_TA_VORGANGSART", {OutFile::transactions_tse});
constexpr ColumnHandle TSE_TA_SIGZ = column_in("TSE_TA_SIGZ", {OutFile::transactions_tse});
constexpr ColumnHandle TSE_TA_SIG = column_in("TSE_TA_SIG", {OutFile::transactions_tse});
constexpr ColumnHandle TSE_TA_FEHLER = column_in("TSE_TA_FEHLER", {OutFile::transactions_tse});
constexpr ColumnHandle TSE_VORGANGSDATEN = column_in("TSE_VORGANGSDATEN", {OutFile::transactions_tse});
constexpr ColumnHandle UST_SCHLUESSEL = column_in("UST_SCHLUESSEL", {OutFile::transactions_vat});
constexpr ColumnHandle BON_BRUTTO = column_in("BON_BRUTTO", {OutFile::transactions_vat});

// One row of tse.csv within one closing. A device used in several closings has an entry for each,
// so whatever must follow the device itself goes by serial and not by index.
struct Module {
  std::size_t line = 0;
  std::string serial;
  std::string algorithm;
  std::string time_format;
  std::string public_key;
  std::string certificate;
  // Known after the last file.
  const TseKey* key = nullptr;
  std::optional<SignatureAlgorithm> signing;
  std::optional<LogTimeFormat> format;
  std::string serial_bytes;
  // Empty means usable: then key, signing, format and serial_bytes are all set, and verify()
  // dereferences them on the strength of that.
  std::string unusable;  // why its signatures cannot be verified (English)
  std::string unusable_de;
  std::size_t rows = 0;
};

struct Closing {
  std::string register_id;  // Z_KASSE_ID
  std::string register_serial;
  std::unordered_map<std::string, std::string> terminals;  // TERMINAL_ID to TERMINAL_SERIENNR
  std::unordered_map<std::string, std::size_t> modules;    // TSE_ID to module
  // Set when the closing's key comes a second time in cashpointclosing.csv. Rows of the later
  // files are then dropped, so the closing has no receipts and no modules here.
  bool duplicated = false;
};

struct Receipt {
  std::size_t closing = 0;
  std::size_t line = 0;
  std::string id;
  std::string terminal;
  std::optional<TimePoint> start, end;
  ReceiptFigures figures;
  // Once false it stays false: a single unreadable row makes the totals incomplete, and process
  // data rebuilt from them would accuse a correct receipt.
  bool figures_known = true;  // every VAT key has a slot, every amount reads
  bool is_signed = false;
};

// Holds its own copies of the cells, because rows are judged only after the last file and findings
// quote the text as written.
struct SignatureRow {
  std::size_t line = 0;
  std::size_t receipt = 0;
  // Stays kAbsent when the closing has no module with the row's TSE_ID. Such a row is neither
  // verified nor put in counter order, but its process data and times are still checked.
  std::size_t module = kAbsent;
  std::string number, start, end, type, counter, signature, failure, data;
};

// skipped means no finding for this row: it has no module or no signature, or the module's trouble
// was already reported once for all its rows. failed is a signature that is malformed or does not
// fit; unverifiable is a row that lacks what the message needs.
enum class Verdict { skipped, verified, failed, unverifiable };

struct Outcome {
  Verdict verdict = Verdict::skipped;
  std::size_t client = 0;          // the candidate client id that verified
  bool client_is_register = true;  // it is the register's or the receipt's terminal's serial
  // 1000 means the module signed a time one second later than the row gives, -1000 one second
  // earlier, 0 that neither fitted.
  std::int64_t off_by_millis = 0;  // a failed signature verifies with the end time moved by this
  std::string client_id;
  std::string why_en, why_de;
};

}  // namespace

// Rows are gathered file by file and judged in finish(). The order of files matters, as each row
// is resolved when it is read: closings before everything else, tse.csv before
// transactions_tse.csv, and transactions.csv before payments, signatures and VAT rows. A row whose
// closing or receipt is not yet known is dropped.
struct SignatureChecks::Impl {
  FindingSink& sink;
  bool enabled = true;
  // 0 decides by the number of rows and processors, 1 keeps to one thread, 2 or more uses two.
  unsigned threads = 0;
  OutFile file = OutFile::cashpointclosing;
  std::vector<std::size_t> certificate_columns;
  // Files whose content could not be used. Checks that would take their missing rows for facts are
  // left out.
  std::set<OutFile> unusable;

  std::vector<Closing> closings;
  std::unordered_map<std::string, std::size_t> closing_index;
  std::vector<Module> modules;
  std::vector<Receipt> receipts;
  std::unordered_map<std::string, std::size_t> receipt_index;  // closing number, BON_ID
  std::vector<SignatureRow> rows;
  // Modules keep pointers to these values. A std::map does not move its elements when it grows, so
  // the pointers hold. An empty optional records a key that could not be read, so that it is not
  // tried again.
  std::map<std::string, std::optional<TseKey>> keys;  // by key and certificate text
  std::map<std::string, std::string> key_trouble;
  std::size_t last_receipt = kAbsent;

  explicit Impl(FindingSink& findings) : sink(findings) {}

  // A handle read in a file it was not made for is a fault of the check,
  // not of the export: it stops the check rather than read nothing.
  std::string_view get(const std::vector<std::string>& cells, const ColumnHandle& column) const {
    if (!column.in(file))
      throw std::logic_error(std::string(column.name) + " is not read from " + std::string(spec_of(file).name));
    const std::size_t at = column.at(file);
    // A row too short for the column reads as an empty value. The view points into cells and must
    // be copied to outlive the row.
    return at < cells.size() ? std::string_view(cells[at]) : std::string_view();
  }

  void begin_file(OutFile id, const std::vector<std::string>& header) {
    file = id;  // the header fits the file's columns: the table's positions are the header's
    certificate_columns.clear();
    for (std::size_t i = 0; i < header.size(); ++i)
      if (header[i].starts_with(kCertificateColumnPrefix)) certificate_columns.push_back(i);
    // Each file starts again at the first receipts, so the place reached in the previous one is of
    // no use.
    last_receipt = kAbsent;
  }

  // The first three cells of a row together identify its closing. A row with fewer cells, or one
  // naming an unknown closing, gives kAbsent.
  std::size_t closing_of(const std::vector<std::string>& cells) const {
    if (cells.size() < 3) return kAbsent;
    const auto it = closing_index.find(cells[0] + kJoin + cells[1] + kJoin + cells[2]);
    return it == closing_index.end() ? kAbsent : it->second;
  }

  void row(std::size_t line, const std::vector<std::string>& cells) {
    if (file == OutFile::cashpointclosing) {
      if (cells.size() < 3) return;
      // emplace takes the current size as the index, and the closing is appended only when the key
      // was new, so index and vector stay in step.
      const auto [it, fresh] = closing_index.emplace(cells[0] + kJoin + cells[1] + kJoin + cells[2], closings.size());
      if (fresh) closings.push_back({cells[0], {}, {}, {}, false});
      else closings[it->second].duplicated = true;
      return;
    }
    // A closing given twice is named as such; its rows are not judged again.
    const std::size_t closing = closing_of(cells);
    if (closing == kAbsent || closings[closing].duplicated) return;
    Closing& c = closings[closing];
    switch (file) {
      // A second row for the same closing replaces the serial, whereas for terminals in the next
      // case the first row wins.
      case OutFile::cashregister: c.register_serial = get(cells, KASSE_SERIENNR); return;
      case OutFile::slaves: c.terminals.emplace(get(cells, TERMINAL_ID), get(cells, TERMINAL_SERIENNR)); return;
      case OutFile::tse: return module_row(line, cells, c);
      case OutFile::transactions: return receipt_row(line, cells, closing);
      case OutFile::datapayment:
      case OutFile::transactions_tse:
      case OutFile::transactions_vat: {
        const std::size_t receipt = receipt_of(closing, get(cells, BON_ID));
        if (receipt == kAbsent) return;
        if (file == OutFile::datapayment) return payment_row(cells, receipts[receipt]);
        if (file == OutFile::transactions_vat) return vat_row(cells, receipts[receipt]);
        return signature_row(line, cells, receipt, c);
      }
      default: return;
    }
  }

  void module_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing) {
    Module module;
    module.line = line;
    module.serial = get(cells, TSE_SERIAL);
    module.algorithm = get(cells, TSE_SIG_ALGO);
    module.time_format = get(cells, TSE_ZEITFORMAT);
    module.public_key = get(cells, TSE_PUBLIC_KEY);
    // A certificate may be spread over several columns; the pieces are joined in header order.
    for (std::size_t column : certificate_columns)
      if (column < cells.size()) module.certificate += cells[column];
    // The first row with a TSE_ID wins within a closing. The index is taken before the append and
    // so is the place where the module then lands.
    if (closing.modules.emplace(get(cells, TSE_ID), modules.size()).second) modules.push_back(std::move(module));
  }

  void receipt_row(std::size_t line, const std::vector<std::string>& cells, std::size_t closing) {
    const std::string id(get(cells, BON_ID));
    // A repeated BON_ID in the same closing adds no second receipt; payments, VAT rows and
    // signatures under that id all go to the first.
    if (!receipt_index.emplace(std::to_string(closing) + kJoin + id, receipts.size()).second) return;
    Receipt receipt;
    receipt.closing = closing;
    receipt.line = line;
    receipt.id = id;
    receipt.terminal = get(cells, TERMINAL_ID);
    receipt.start = read_iso_time(get(cells, BON_START));
    receipt.end = read_iso_time(get(cells, BON_ENDE));
    receipt.figures.type = get(cells, BON_TYP);
    receipts.push_back(std::move(receipt));
  }

  // The rows of a receipt stand together in each file, in the order of
  // transactions.csv: the last receipt and the one after it come first.
  std::size_t receipt_of(std::size_t closing, std::string_view id) {
    // At the start of a file both candidates are kAbsent, which is no valid index, so the map
    // finds the first receipt. If the last was 4, then 4 and 5 are tried before a key has to be
    // built.
    for (std::size_t candidate : {last_receipt, last_receipt == kAbsent ? kAbsent : last_receipt + 1})
      if (candidate < receipts.size() && receipts[candidate].closing == closing && receipts[candidate].id == id)
        return last_receipt = candidate;
    const auto it = receipt_index.find(std::to_string(closing) + kJoin + std::string(id));
    if (it == receipt_index.end()) return kAbsent;
    return last_receipt = it->second;
  }

  // Adds one payment to the figures from which process data is rebuilt. Anything it cannot place
  // clears figures_known instead of being left out silently.
  void payment_row(const std::vector<std::string>& cells, Receipt& receipt) {
    // Every electronic type is non-cash; a type outside the list is neither.
    static constexpr std::string_view kNonCash[] = {
        "Unbar", "ECKarte", "Kreditkarte", "ElZahlungsdienstleister", "Guthabenkarte", "GuthabenKarte"};
    const std::string_view type = get(cells, ZAHLART_TYP);
    // No payment took place, so nothing is added and the figures stay known.
    if (type == "Keine") return;
    ReceiptFigures::Payment payment;
    payment.cash = type == "Bar";
    if (!payment.cash && std::find(std::begin(kNonCash), std::end(kNonCash), type) == std::end(kNonCash)) {
      receipt.figures_known = false;
      return;
    }
    const std::string_view currency = get(cells, ZAHLWAEH_CODE);
    // An empty currency code counts as euro. A payment of 20.00 USD worth 18.50 EUR is kept as
    // 20.00 with the currency USD.
    const bool foreign = !currency.empty() && currency != "EUR";
    if (foreign) payment.currency = currency;
    // A foreign payment counts in its own currency when the file gives it.
    const std::string_view amount =
        foreign && !get(cells, ZAHLWAEH_BETRAG).empty() ? get(cells, ZAHLWAEH_BETRAG) : get(cells, BASISWAEH_BETRAG);
    const auto units = amount_units(amount);
    if (!units) {
      receipt.figures_known = false;
      return;
    }
    payment.units = *units;
    receipt.figures.payments.push_back(std::move(payment));
  }

  // Slots count from 1 and 0 means the key has none, so slot 2 is stored at index 1. Amounts are
  // added up, as a receipt may have several rows that fall into one slot.
  void vat_row(const std::vector<std::string>& cells, Receipt& receipt) {
    const int slot = process_data_slot(get(cells, UST_SCHLUESSEL));
    const auto units = amount_units(get(cells, BON_BRUTTO));
    if (slot == 0 || !units) {
      receipt.figures_known = false;
      return;
    }
    receipt.figures.slots[static_cast<std::size_t>(slot - 1)] += *units;
  }

  void signature_row(std::size_t line, const std::vector<std::string>& cells, std::size_t receipt,
                     const Closing& closing) {
    // Set before the module is looked up: a row that carries only TSE_TA_FEHLER or an unknown
    // TSE_ID still keeps the receipt from being called unsigned.
    receipts[receipt].is_signed = true;
    SignatureRow row;
    row.line = line;
    row.receipt = receipt;
    const auto module = closing.modules.find(std::string(get(cells, TSE_ID)));
    if (module != closing.modules.end()) row.module = module->second;
    row.number = get(cells, TSE_TANR);
    row.start = get(cells, TSE_TA_START);
    row.end = get(cells, TSE_TA_ENDE);
    row.type = get(cells, TSE_TA_VORGANGSART);
    row.counter = get(cells, TSE_TA_SIGZ);
    row.signature = get(cells, TSE_TA_SIG);
    row.failure = get(cells, TSE_TA_FEHLER);
    row.data = get(cells, TSE_VORGANGSDATEN);
    rows.push_back(std::move(row));
  }

  void add(Rule rule, std::string_view file_name, std::size_t line, std::string_view column, std::string_view value,
           const std::string& en, const std::string& de) {
    sink.add(rule, file_name, line, column, value, sink.say(en, de));
  }

  // --- after the last file ----------------------------------------------

  void finish() {
    // Without this file every receipt would look unsigned, so none of the signature rules is
    // applied.
    if (unusable.count(OutFile::transactions_tse)) return;
    // Must come before verify_all(), which relies on each module's key, formats and unusable text.
    prepare_modules();
    std::vector<Outcome> outcomes = verify_all();
    // Findings are given here in row order on one thread, so the sink is never used by two threads
    // and the result does not depend on how the work was split.
    for (std::size_t i = 0; i < rows.size(); ++i) row_findings(rows[i], outcomes[i]);
    counters_in_order();
    unsigned_receipts();
  }

  // Reads each distinct pair of key and certificate text once, however many closings repeat the
  // module. The reason for a failure is kept beside it, so every module with that text gets the
  // same explanation.
  const TseKey* key_of(const Module& module, std::string& why) {
    const std::string text = module.public_key + kJoin + module.certificate;
    auto it = keys.find(text);
    if (it == keys.end()) {
      std::string trouble;
      it = keys.emplace(text, TseKey::read(module.public_key, module.certificate, trouble)).first;
      key_trouble[text] = trouble;
    }
    why = key_trouble[text];
    return it->second ? &*it->second : nullptr;
  }

  void prepare_modules() {
    // Counted ahead of the loop below, because the finding for an unusable module says how many
    // rows it affects.
    for (const auto& row : rows)
      if (row.module != kAbsent) ++modules[row.module].rows;
    for (auto& module : modules) {
      std::string why;
      module.key = key_of(module, why);
      module.signing = signature_algorithm(module.algorithm);
      module.format = log_time_format(module.time_format);
      // Checked for every readable key, even when the algorithm is not covered or no row uses the
      // module.
      if (module.key) serial_of_key(module);
      // The first obstacle found is the one reported. The later branches use what the earlier ones
      // have established, such as signing being set before its digest is asked for.
      if (!module.key) {
        module.unusable = "the module's key cannot be read: " + why;
        module.unusable_de = "der Schlüssel des Moduls ist nicht lesbar: " + why;
      } else if (!module.signing || !digest_available(module.signing->digest)) {
        module.unusable = "signature algorithm " + module.algorithm + " is not covered";
        module.unusable_de = "Signaturalgorithmus " + module.algorithm + " wird nicht abgedeckt";
      } else if (!module.format) {
        module.unusable = "time format " + module.time_format + " is not covered";
        module.unusable_de = "Zeitformat " + module.time_format + " wird nicht abgedeckt";
      } else if (auto serial = hex_bytes(module.serial)) {
        module.serial_bytes = *serial;
      } else {
        module.unusable = "TSE_SERIAL is not hexadecimal";
        module.unusable_de = "TSE_SERIAL ist nicht hexadezimal";
      }
      // One finding stands for all rows of the module; verify() then skips them. A module without
      // signature rows is not mentioned.
      if (!module.unusable.empty() && module.rows > 0)
        add(Rule::tse_signature_unverified, kModuleFile, module.line, "TSE_SIG_ALGO / TSE_ZEITFORMAT / TSE_PUBLIC_KEY",
            module.algorithm, std::to_string(module.rows) + " signature row(s) cannot be verified: " + module.unusable,
            std::to_string(module.rows) + " Signaturzeile(n) nicht prüfbar: " + module.unusable_de);
    }
  }

  // Needs a key that was read. The serial and the certificate are judged separately, so one module
  // can get both findings.
  void serial_of_key(const Module& module) {
    const std::string expected = module.key->serial_hex();
    // Only the export's side is lowered, so the serial may be written in either case but
    // serial_hex() has to give lower case.
    if (ascii_lower(module.serial) != expected)
      add(Rule::tse_serial_hash, kModuleFile, module.line, TSE_SERIAL.name, module.serial,
          "not the SHA-256 of the module's public key, which is " + expected,
          "nicht der SHA-256 des öffentlichen Schlüssels des Moduls, der " + expected + " ist");
    if (module.key->certificate_disagrees())
      add(Rule::tse_serial_hash, kModuleFile, module.line, TSE_PUBLIC_KEY.name, module.public_key,
          "TSE_PUBLIC_KEY is not the key of the module's certificate",
          "TSE_PUBLIC_KEY ist nicht der Schlüssel aus dem Zertifikat des Moduls");
  }

  // --- verification -------------------------------------------------------

  std::vector<Outcome> verify_all() {
    // Sized in full before any thread starts: each thread then writes only elements of its own
    // range, and no lock is needed.
    std::vector<Outcome> outcomes(rows.size());
    const auto work = [this, &outcomes](std::size_t begin, std::size_t end) {
      // verify() uses the verifier through a non-const reference, so each thread has its own.
      TseVerifier verifier;
      for (std::size_t i = begin; i < end; ++i) outcomes[i] = verify(rows[i], verifier);
    };
    // A fixed thread count overrides the threshold. hardware_concurrency() may return 0 when the
    // number is unknown, which leaves the work on one thread.
    const bool two =
        threads == 0 ? rows.size() >= kRowsForTwoThreads && std::thread::hardware_concurrency() >= 2 : threads >= 2;
    if (!two) {
      work(0, rows.size());
      return outcomes;
    }
    // With 5 rows this thread takes 0 and 1, the second takes 2 to 4.
    const std::size_t half = rows.size() / 2;
    std::thread second(work, half, rows.size());
    work(0, half);
    // The second thread writes into the local outcomes, so it has to end before they are returned.
    second.join();
    return outcomes;
  }

  // The client ids a module may have signed, the acceptable ones first: the
  // register's serial, the serial of the receipt's terminal; then the
  // register's id, which names the wrong device.
  std::vector<std::string> client_candidates(const Receipt& receipt, std::size_t& acceptable) const {
    const Closing& closing = closings[receipt.closing];
    // The order decides which id a match is credited to, since verify() stops at the first that
    // fits.
    std::vector<std::string> candidates{closing.register_serial};
    if (!receipt.terminal.empty()) {
      const auto terminal = closing.terminals.find(receipt.terminal);
      if (terminal != closing.terminals.end() && terminal->second != closing.register_serial)
        candidates.push_back(terminal->second);
    }
    // Candidates below this index are serials that may rightly be signed. With register serial R,
    // terminal serial T and register id 5 the list is R, T, 5 and acceptable is 2, so a match at
    // index 2 is reported as the wrong client.
    acceptable = candidates.size();
    if (closing.register_id != closing.register_serial) candidates.push_back(closing.register_id);
    return candidates;
  }

  // Rebuilds the message the module should have signed and tries the signature against its
  // possible spellings. It changes nothing in Impl, which lets two threads run it at once; all
  // findings are left to signature().
  Outcome verify(const SignatureRow& row, TseVerifier& verifier) const {
    Outcome outcome;
    if (row.module == kAbsent || row.signature.empty()) return outcome;
    const Module& module = modules[row.module];
    // The module's own finding already covers this row.
    if (!module.unusable.empty()) return outcome;
    const auto unverifiable = [&outcome](std::string en, std::string de) {
      outcome.verdict = Verdict::unverifiable;
      outcome.why_en = std::move(en);
      outcome.why_de = std::move(de);
      return outcome;
    };
    const auto number = whole_decimal(row.number);
    const auto counter = whole_decimal(row.counter);
    const auto end = read_iso_time(row.end);
    if (!number) return unverifiable("TSE_TANR is not a whole number", "TSE_TANR ist keine ganze Zahl");
    if (!counter) return unverifiable("TSE_TA_SIGZ is not a whole number", "TSE_TA_SIGZ ist keine ganze Zahl");
    // A time without an offset does not fix a moment, so no log time could be built from it.
    if (!end || !end->has_offset)
      return unverifiable("TSE_TA_ENDE is not a time in UTC", "TSE_TA_ENDE ist keine Zeit in UTC");
    const auto bytes = base64_bytes(row.signature);
    // The plain form is two numbers side by side, and the key's scalar size tells how long each
    // must be.
    const auto der = bytes ? signature_der(*bytes, module.key->scalar_bytes()) : std::nullopt;
    if (!der) {
      // A failure with a text in why_en is one of form; signature() tells it by that from a
      // well-formed signature that does not fit.
      outcome.verdict = Verdict::failed;
      outcome.why_en = "TSE_TA_SIG is not Base64 of a plain or DER signature";
      outcome.why_de = "TSE_TA_SIG ist nicht Base64 einer einfachen oder DER-Signatur";
      return outcome;
    }
    const Receipt& receipt = receipts[row.receipt];
    LogMessage message;
    message.process_data = row.data;
    // A row that leaves its process data out is verified over data rebuilt from payments and VAT
    // rows. If the figures are incomplete, the field stays empty and the signature is tried over
    // that.
    if (row.data.empty() && row.type == "Kassenbeleg-V1" && receipt.figures_known)
      message.process_data = rebuilt_process_data(receipt.figures);
    message.process_type = row.type;
    message.transaction_number = *number;
    message.serial = module.serial_bytes;
    message.algorithm_oid = module.signing->oid;
    message.signature_counter = *counter;
    std::size_t acceptable = 0;
    const auto clients = client_candidates(receipt, acceptable);
    // Gives the index of the first client id that fits. At most 3 clients, 2 versions and 2 time
    // texts make 12 verifications for one moment, and a signature that fails for good goes through
    // three moments, so 36.
    const auto tries = [&](std::int64_t millis) -> std::optional<std::size_t> {
      std::vector<std::string> times{log_time_field(millis, *module.format)};
      if (*module.format == LogTimeFormat::utc_time) times.push_back(log_time_field(millis, *module.format, false));
      for (std::size_t c = 0; c < clients.size(); ++c)
        for (int version : {2, 3})
          for (const auto& time : times) {
            // The name of the operation is spelled differently in the two versions and is part of
            // the signed bytes, so both have to change together.
            message.version = version;
            message.operation = version == 2 ? "FinishTransaction" : "finishTransaction";
            message.client_id = clients[c];
            message.log_time = time;
            if (verifier.verify(*module.key, module.signing->digest, signed_log_bytes(message), *der)) return c;
          }
      return std::nullopt;
    };
    // The time as exported is tried first; only when it fails is a shifted one worth the further
    // attempts.
    if (const auto client = tries(end->millis)) {
      outcome.verdict = Verdict::verified;
      outcome.client = *client;
      outcome.client_is_register = *client < acceptable;
      outcome.client_id = clients[*client];
      return outcome;
    }
    outcome.verdict = Verdict::failed;
    // The usual fault: the export's end time a second off the module's.
    for (std::int64_t off : {-1000, 1000})
      if (tries(end->millis + off)) {
        outcome.off_by_millis = off;
        break;
      }
    return outcome;
  }

  // --- findings per row -----------------------------------------------------

  void row_findings(const SignatureRow& row, const Outcome& outcome) {
    process_data(row);
    signature(row, outcome);
    times(row);
  }

  // Compares the row's process data with what the receipt's own payments and VAT rows yield. Rows
  // without data are passed over here, as verify() fills those in itself.
  void process_data(const SignatureRow& row) {
    const Receipt& receipt = receipts[row.receipt];
    if (row.type != "Kassenbeleg-V1" || row.data.empty() || !receipt.figures_known ||
        unusable.count(OutFile::transactions_vat) || unusable.count(OutFile::datapayment))
      return;
    const std::string rebuilt = rebuilt_process_data(receipt.figures);
    const auto differences = process_data_differences(row.data, rebuilt, sink.german());
    if (differences.empty()) return;
    std::string problem;
    // All differences go into one finding for the row, parted by semicolons. They are already in
    // the sink's language, which is why add() with its two texts is not used.
    for (const auto& d : differences) problem += (problem.empty() ? "" : "; ") + d;
    sink.add(Rule::tse_process_data, kSignatureFile, row.line, TSE_VORGANGSDATEN.name, row.data, problem);
  }

  void signature(const SignatureRow& row, const Outcome& outcome) {
    switch (outcome.verdict) {
      case Verdict::skipped: return;
      case Verdict::unverifiable:
        add(Rule::tse_signature_unverified, kSignatureFile, row.line, TSE_TA_SIG.name, row.signature,
            "signature cannot be verified: " + outcome.why_en, "Signatur nicht prüfbar: " + outcome.why_de);
        return;
      case Verdict::verified:
        // The signature is mathematically right, but over the register's id instead of a device
        // serial, so the finding concerns the client and not the signature.
        if (!outcome.client_is_register) {
          const Closing& closing = closings[receipts[row.receipt].closing];
          add(Rule::tse_client, kSignatureFile, row.line, TSE_TA_SIG.name, outcome.client_id,
              "the module signed client id " + outcome.client_id + ", not the register's KASSE_SERIENNR " +
                  closing.register_serial,
              "das Modul signierte die Client-ID " + outcome.client_id + ", nicht KASSE_SERIENNR " +
                  closing.register_serial + " der Kasse");
        }
        return;
      case Verdict::failed: break;
    }
    // The signature could not even be decoded, so there is no log time to discuss.
    if (!outcome.why_en.empty()) {
      add(Rule::tse_signature, kSignatureFile, row.line, TSE_TA_SIG.name, row.signature, outcome.why_en,
          outcome.why_de);
      return;
    }
    if (outcome.off_by_millis != 0) {
      // Surely has a value: a shift is recorded only after verify() has read this same end time.
      // For an end of 12:00:05 and a shift of 1000 the finding names 12:00:06.
      const auto end = read_iso_time(row.end);
      const std::string signed_time = utc_text(end->millis + outcome.off_by_millis);
      add(Rule::tse_signature, kSignatureFile, row.line, TSE_TA_ENDE.name, row.end,
          "signature verifies only for the log time " + signed_time + ": TSE_TA_ENDE is not the time the module signed",
          "Signatur stimmt nur mit der Log-Zeit " + signed_time + ": TSE_TA_ENDE ist nicht die signierte Zeit");
      return;
    }
    add(Rule::tse_signature, kSignatureFile, row.line, TSE_TA_SIG.name, row.signature,
        "signature does not verify over the log message rebuilt from the row",
        "Signatur passt nicht zur aus der Zeile gebildeten Log-Nachricht");
  }

  // Checks the order of the row's two times, then each against the receipt's span. A single row
  // can give up to three findings.
  void times(const SignatureRow& row) {
    const auto start = read_iso_time(row.start);
    const auto end = read_iso_time(row.end);
    // Equal times are accepted.
    if (start && end && start->millis > end->millis)
      add(Rule::tse_counter, kSignatureFile, row.line, TSE_TA_START.name, row.start,
          "TSE_TA_START after TSE_TA_ENDE " + row.end, "TSE_TA_START nach TSE_TA_ENDE " + row.end);
    // The receipt's times compare only where they name their offset.
    const Receipt& receipt = receipts[row.receipt];
    if (!receipt.start || !receipt.end || !receipt.start->has_offset || !receipt.end->has_offset) return;
    // A receipt from 10:00:00 to 10:01:00 admits module times from 09:59:58 to 10:01:02, both ends
    // included.
    const std::int64_t from = receipt.start->millis - kTimeToleranceMillis;
    const std::int64_t to = receipt.end->millis + kTimeToleranceMillis;
    const auto outside = [&](const std::optional<TimePoint>& t, std::string_view column, const std::string& text) {
      // A missing time or one without an offset cannot be placed in the span and is passed over.
      if (!t || !t->has_offset || (t->millis >= from && t->millis <= to)) return;
      add(Rule::tse_counter, kSignatureFile, row.line, column, text,
          "outside the receipt's BON_START .. BON_ENDE " + utc_text(receipt.start->millis) + " .. " +
              utc_text(receipt.end->millis) + " (give or take 2 s)",
          "außerhalb von BON_START .. BON_ENDE des Belegs " + utc_text(receipt.start->millis) + " .. " +
              utc_text(receipt.end->millis) + " (plus/minus 2 s)");
    };
    outside(start, TSE_TA_START.name, row.start);
    outside(end, TSE_TA_ENDE.name, row.end);
  }

  // Per module (by serial, across closings), in the order of transaction
  // numbers: each signature counter above the one before.
  void counters_in_order() {
    // Lower-cased serials bring together the entries one device has in several closings, even
    // where the case of the letters differs.
    std::map<std::string, std::vector<const SignatureRow*>> by_module;
    // Only rows whose number and counter both read are taken, so the dereferences below are sound.
    for (const auto& row : rows)
      if (row.module != kAbsent && whole_decimal(row.number) && whole_decimal(row.counter))
        by_module[ascii_lower(modules[row.module].serial)].push_back(&row);
    for (auto& [serial, list] : by_module) {
      // Rows with equal transaction numbers keep their order in the file.
      std::stable_sort(list.begin(), list.end(), [](const SignatureRow* a, const SignatureRow* b) {
        return *whole_decimal(a->number) < *whole_decimal(b->number);
      });
      for (std::size_t i = 1; i < list.size(); ++i) {
        const SignatureRow& before = *list[i - 1];
        const SignatureRow& now = *list[i];
        // Rows sharing a transaction number have no order between them and are not compared.
        // Otherwise an equal counter is a fault too: number 10 with counter 25 followed by number
        // 11 with counter 25 is reported at 11. Each row is held only against the one directly
        // before it, so counters 30, 20, 25 give a finding for 20 and none for 25.
        if (*whole_decimal(now.number) == *whole_decimal(before.number) ||
            *whole_decimal(now.counter) > *whole_decimal(before.counter))
          continue;
        add(Rule::tse_counter, kSignatureFile, now.line, TSE_TA_SIGZ.name, now.counter,
            "signature counter not above " + before.counter + " of transaction number " + before.number + " (line " +
                std::to_string(before.line) + ")",
            "Signaturzähler nicht über " + before.counter + " der Transaktionsnummer " + before.number + " (Zeile " +
                std::to_string(before.line) + ")");
      }
    }
  }

  // Relies on is_signed, set while the signature rows were read; one finding for each receipt that
  // none of them named.
  void unsigned_receipts() {
    for (const auto& receipt : receipts)
      if (!receipt.is_signed)
        add(Rule::tse_unsigned, kReceiptFile, receipt.line, BON_ID.name, receipt.id,
            "receipt of type " + receipt.figures.type +
                " has no row in transactions_tse.csv (no signature, no TSE_TA_FEHLER)",
            "Beleg vom Typ " + receipt.figures.type +
                " ohne Zeile in transactions_tse.csv (keine Signatur, kein TSE_TA_FEHLER)");
  }
};

SignatureChecks::SignatureChecks(FindingSink& sink, bool enabled, unsigned threads)
    : impl_(std::make_unique<Impl>(sink)) {
  impl_->enabled = enabled;
  impl_->threads = threads;
}
// Defined here because Impl is complete only in this file, and destroying the unique_ptr needs the
// complete type.
SignatureChecks::~SignatureChecks() = default;

void SignatureChecks::begin_file(OutFile file, const std::vector<std::string>& header) {
  impl_->begin_file(file, header);
}
void SignatureChecks::row(std::size_t line, const std::vector<std::string>& cells) {
  // When disabled, no rows are stored and finish() reports nothing, so callers need not ask before
  // passing rows on.
  if (impl_->enabled) impl_->row(line, cells);
}
void SignatureChecks::file_unusable(OutFile file) { impl_->unusable.insert(file); }
// To be called once, after the last row: a second call would count each module's rows again and
// repeat the findings.
void SignatureChecks::finish() {
  if (impl_->enabled) impl_->finish();
}

}  // namespace pc::detail
