// The export check's rules, one case each: the bundled example's output with
// one thing changed, and exactly the findings that change must give. The
// example itself gives no error and no warning, only the notes on the
// default output.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "after_run/export_check/export_validation.h"
#include "fileset/csv_table.h"
#include "fileset/file_table.h"
#include "run_support.h"
#include "test_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// One file of a copy of the example, read into cells, changed, written back
// in the export's form.
class Table {
 public:
  // Reading happens once, here: the header is kept apart from the rows, and each cell is held as
  // text. A test's edits then work on memory alone, and the file on disk stays as it was until the
  // destructor runs.
  Table(const std::string& folder, const std::string& file) : path_(folder + "/" + file) {
    const std::string text = read_table_file(path_);
    CsvTable table(text);
    header_ = table.header();
    std::vector<std::string> cells;
    while (table.next_row(cells)) rows_.push_back(cells);
  }
  // The write-back hangs on the object's lifetime, so a changed file reaches the disk only when
  // its Table goes out of scope. Two Tables open on one file at the same time would not see each
  // other's edits, and the one destroyed last would decide the content. The file is rewritten even
  // if no cell was changed.
  ~Table() {
    std::string text = joined(header_);
    for (const auto& row : rows_) text += joined(row);
    test::write_file(path_, text);
  }
  // `line` counts as in the file: 2 is the first row.
  std::vector<std::string>& row(std::size_t line) { return rows_.at(line - 2); }
  // Gives a reference into the held row, so an assignment through it is what the destructor later
  // writes. It is good only while the Table lives and no row is added or erased. Rows are counted,
  // not physical lines: a quoted line break inside a cell does not shift the numbers. A line of 0
  // or 1 wraps around in `line - 2`, and at() then throws, as it does for a line past the end.
  std::string& cell(std::size_t line, const std::string& column) { return row(line).at(index(column)); }
  // A column name the header lacks marks the test as failed and prints the name, but does not stop
  // it: the edit then falls on column 0, and the findings that follow from it mean nothing.
  std::size_t index(const std::string& column) const {
    const auto at = find_column(header_, column);
    EXPECT_TRUE(at.has_value()) << column;
    return at.value_or(0);
  }
  // Handed out for adding and erasing whole rows. A row added here should have as many cells as
  // the header, since joined() writes just the cells it is given and does not pad.
  std::vector<std::vector<std::string>>& rows() { return rows_; }
  // A column added to the header has to be added to each row too; the two are written
  // independently of each other.
  std::vector<std::string>& header() { return header_; }

 private:
  // One line in the export's form: semicolons between the cells, so three cells give two of them,
  // and CR LF at the end. Quoting is left to append_csv_cell, which lets a case put a line break
  // into a text without breaking the row.
  static std::string joined(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += ";";
      append_csv_cell(line, cells[i]);
    }
    return line + "\r\n";
  }

  // Kept because the destructor writes to the same path the constructor read from.
  std::string path_;
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

// Edits one export folder in place. Each editing method opens its own Table and has written it
// back by the time it returns, so calls can follow one another within a case and each works on
// what the one before left. The folder must already exist; it is neither created nor deleted here.
class Copy {
 public:
  explicit Copy(const std::string& folder) : folder_(folder) {}
  const std::string& folder() const { return folder_; }
  void set(const std::string& file, std::size_t line, const std::string& column, const std::string& value) {
    // The unnamed Table lives to the end of this statement: the cell is assigned first, then the
    // destructor writes the file.
    Table(folder_, file).cell(line, column) = value;
  }
  void copy_row(const std::string& file, std::size_t line) {
    Table table(folder_, file);
    table.rows().push_back(table.row(line));
  }
  // Here and in write() no Table is involved, so a file can be taken away or given content that
  // does not fit its header.
  void remove(const std::string& file) { fs::remove(folder_ + "/" + file); }
  void write(const std::string& file, const std::string& text) { test::write_file(folder_ + "/" + file, text); }
  // A copy of row `line` as the file's last row, with cells changed.
  void add_like(const std::string& file, std::size_t line,
                const std::vector<std::pair<std::string, std::string>>& cells) {
    // One Table serves both for reading the model row and for appending the new one; a second
    // Table on the same file would overwrite the first one's work.
    Table table(folder_, file);
    // A copy and not a reference, so the model row keeps its values while the cells are changed.
    auto row = table.row(line);
    for (const auto& [column, value] : cells) row.at(table.index(column)) = value;
    table.rows().push_back(row);
  }
  // The rows below move up by one, so dropping several neighbours means giving the same line
  // again. The line has to exist, as erase does not check it.
  void drop_row(const std::string& file, std::size_t line) {
    Table table(folder_, file);
    table.rows().erase(table.rows().begin() + static_cast<std::ptrdiff_t>(line - 2));
  }
  // The rows of one closing, by Z number, changed in every file.
  void for_closing(const std::string& z_nr, const std::function<void(std::vector<std::string>&)>& change) {
    for (const auto& spec : output_file_specs()) {
      // Declared inside the loop, so each file is written before the next is opened.
      Table table(folder_, std::string(spec.name));
      // The third cell is the closing's Z_NR in the files gone through here, as in the vat.csv
      // header spelled out in the cases below. The comparison comes before the change, so a change
      // may replace the number itself. It is handed the bare row without the file's name.
      for (auto& row : table.rows())
        if (row[2] == z_nr) change(row);
    }
  }
  void give_closing_twice(const std::string& z_nr) {
    for (const auto& spec : output_file_specs()) {
      Table table(folder_, std::string(spec.name));
      std::vector<std::vector<std::string>> again;
      for (const auto& row : table.rows())
        if (row[2] == z_nr) again.push_back(row);
      table.rows().insert(table.rows().end(), again.begin(), again.end());
    }
  }

 private:
  std::string folder_;
};

// severity rule file:line column
std::string described(const ExportFinding& f) {
  return std::string(severity_name(f.severity())) + " " + std::string(rule_info(f.rule).name) + " " + f.file + ":" +
         std::to_string(f.line) + " " + f.column;
}

struct RuleCase {
  // Becomes part of the test's name through the lambda at the end of the list, so it must be
  // unique and made of letters, digits and underscores only.
  const char* name;
  // Run once on a fresh copy of the example, before the check reads it.
  std::function<void(Copy&)> change;
  std::vector<std::string> findings;  // errors and warnings, in the order found
};

// Holds no state of its own: whatever a case changes lives in the test body's temporary folder, so
// the cases cannot affect one another.
class ExportRuleTest : public ::testing::TestWithParam<RuleCase> {};

// Copies the example, applies the case's change and compares the whole list of errors and
// warnings. A finding too many, one too few or two swapped all fail the case, so a rule that
// starts to report consequences of another rule's finding shows up here as well.
TEST_P(ExportRuleTest, GivesExactlyItsFindings) {
  TempDir dir;
  const std::string folder = dir / "copy";
  // Called without options, this copies the files directly inside the directory and does not
  // descend into subdirectories. The target is created by the call.
  fs::copy(test::example_output(), folder);
  Copy copy(folder);
  // The Tables used by the change are gone when it returns, so the check below reads the finished
  // files from disk.
  GetParam().change(copy);
  const ExportCheckResult result = check_export(folder, "ENG");
  std::vector<std::string> found;
  for (const auto& f : result.findings)
    if (f.severity() != Severity::note) found.push_back(described(f));
  // On a mismatch the full log is printed too, with the messages that described() leaves out.
  EXPECT_EQ(found, GetParam().findings) << validation_log_text(result, "ENG");
}

const std::string kName61 = "Bäckerei und Konditorei Sonnenschein am Lindenweg, Filiale 01";
// 60 characters, but 61 bytes in UTF-8, because the "ä" takes two. That this name passes and the
// one above, a single character longer, does not shows that the limit counts characters and not
// bytes.
const std::string kName60 = "Bäckerei und Konditorei Sonnenschein am Lindenweg, Filiale 1";

INSTANTIATE_TEST_SUITE_P(
    Rules, ExportRuleTest,
    ::testing::Values(
        RuleCase{"TheExampleIsClean", [](Copy&) {}, {}},
        // Values.
        RuleCase{"NameOfSixtyCharactersFits",
                 [](Copy& c) { c.set("cashpointclosing.csv", 2, "NAME", kName60); },
                 {}},
        RuleCase{"NameOfSixtyOneCharacters",
                 [](Copy& c) { c.set("cashpointclosing.csv", 2, "NAME", kName61); },
                 {"error text-length cashpointclosing.csv:2 NAME"}},
        RuleCase{"ThreeDecimalsInATwoDecimalColumn",
                 [](Copy& c) { c.set("vat.csv", 2, "UST_SATZ", "19,125"); },
                 {"error number-decimals vat.csv:2 UST_SATZ", "warning vat-rate vat.csv:2 UST_SATZ"}},
        RuleCase{"DecimalsInAWholeNumberColumn",
                 [](Copy& c) { c.set("transactions_tse.csv", 3, "TSE_TA_SIGZ", "20879,5"); },
                 {"error number-decimals transactions_tse.csv:3 TSE_TA_SIGZ"}},
        RuleCase{"NotANumber",
                 [](Copy& c) { c.set("transactions.csv", 2, "BON_NR", "None"); },
                 {"error number-form transactions.csv:2 BON_NR"}},
        RuleCase{"NoneAsAnId",
                 [](Copy& c) { c.set("transactions.csv", 2, "BEDIENER_ID", "None"); },
                 {"error placeholder transactions.csv:2 BEDIENER_ID"}},
        RuleCase{"EmptyMandatoryField",
                 [](Copy& c) { c.set("transactions.csv", 2, "BEDIENER_ID", ""); },
                 {"error mandatory transactions.csv:2 BEDIENER_ID"}},
        RuleCase{"NeitherTaxNumberNorVatId",
                 [](Copy& c) {
                   c.set("cashpointclosing.csv", 3, "STNR", "");
                   c.set("cashpointclosing.csv", 3, "USTID", "");
                 },
                 {"error mandatory cashpointclosing.csv:3 STNR / USTID"}},
        // "KEINE" says the company has no VAT id: it is none, and satisfies nothing.
        RuleCase{"PlaceholderAsTheOnlyVatId",
                 [](Copy& c) {
                   // Emptied so that the VAT id alone would have to satisfy the pair.
                   c.set("cashpointclosing.csv", 3, "STNR", "");
                   // In this column a placeholder is reported as a wrong form, whereas in STNR it
                   // gives the placeholder finding. The second finding shows that it also counts
                   // as empty for the pair.
                   c.set("cashpointclosing.csv", 3, "USTID", "KEINE");
                 },
                 {"error vat-id-form cashpointclosing.csv:3 USTID", "error mandatory cashpointclosing.csv:3 STNR / USTID"}},
        RuleCase{"PlaceholderTaxNumberBesideAVatId",
                 [](Copy& c) { c.set("cashpointclosing.csv", 3, "STNR", "None"); },
                 {"error placeholder cashpointclosing.csv:3 STNR"}},
        RuleCase{"PlaceholdersForAnAgency",
                 [](Copy& c) {
                   // Lower case here, upper case in the closing's case above: both spellings are
                   // recognised. With the other column empty the pair is unsatisfied too, hence
                   // two findings.
                   c.set("pa.csv", 2, "AGENTUR_STNR", "keine");
                   c.set("pa.csv", 2, "AGENTUR_USTID", "");
                 },
                 {"error placeholder pa.csv:2 AGENTUR_STNR", "error mandatory pa.csv:2 AGENTUR_STNR / AGENTUR_USTID"}},
        RuleCase{"TaxNumberAloneIsEnough",
                 [](Copy& c) {
                   // The counterpart to the cases above, for the closing and the agency together:
                   // with a tax number present, the empty VAT id gives no finding.
                   c.set("cashpointclosing.csv", 3, "USTID", "");
                   c.set("pa.csv", 2, "AGENTUR_USTID", "");
                 },
                 {}},
        RuleCase{"AnotherBonNameWhereItIsNeeded",
                 [](Copy& c) {
                   // This type makes BON_NAME mandatory, so emptying the name gives the first
                   // finding. The second comes from the type alone, as it no longer agrees with
                   // the signed process data.
                   c.set("transactions.csv", 3, "BON_TYP", "AVSonstige");
                   c.set("transactions.csv", 3, "BON_NAME", "");
                 },
                 // The module signed the receipt's type as AVTraining.
                 {"error mandatory transactions.csv:3 BON_NAME",
                  "error tse-process-data transactions_tse.csv:3 TSE_VORGANGSDATEN"}},
        RuleCase{"SignatureLeftEmptyWithoutAFailure",
                 [](Copy& c) { c.set("transactions_tse.csv", 2, "TSE_TA_SIG", ""); },
                 {"error mandatory transactions_tse.csv:2 TSE_TA_SIG"}},
        RuleCase{"SignatureLeftEmptyForAFailure",
                 [](Copy& c) {
                   c.set("transactions_tse.csv", 2, "TSE_TA_SIG", "");
                   // The failure text is the one difference from the case before: with it the
                   // empty signature is accepted, and no attempt to verify it is reported either.
                   c.set("transactions_tse.csv", 2, "TSE_TA_FEHLER", "TSE ausgefallen");
                 },
                 {}},
        RuleCase{"PaymentTypeOutsideTheList",
                 [](Copy& c) { c.set("datapayment.csv", 4, "ZAHLART_TYP", "Barr"); },
                 // The receipt's cash then lacks from the closing's payment types and cash.
                 {"error value-list datapayment.csv:4 ZAHLART_TYP", "error sum-payment-types payment.csv:2 Z_ZAHLART_BETRAG",
                  "error sum-payment-types payment.csv:0 Z_ZAHLART_BETRAG",
                  "error sum-cash-per-currency cash_per_currency.csv:2 ZAHLART_BETRAG_WAEH"}},
        RuleCase{"ProcessTypeOutsideTheList",
                 [](Copy& c) { c.set("transactions_tse.csv", 2, "TSE_TA_VORGANGSART", "Kassenbeleg-V2"); },
                 // The process type is signed too.
                 {"error value-list transactions_tse.csv:2 TSE_TA_VORGANGSART",
                  "error tse-signature transactions_tse.csv:2 TSE_TA_SIG"}},
        RuleCase{"FlagOtherThanZeroOrOne",
                 [](Copy& c) { c.set("lines.csv", 2, "INHAUS", "2"); },
                 {"error value-list lines.csv:2 INHAUS"}},
        RuleCase{"DateInGermanForm",
                 [](Copy& c) { c.set("transactions.csv", 2, "BON_START", "14.11.2024 06:41:08"); },
                 {"error date-time-form transactions.csv:2 BON_START"}},
        RuleCase{"SignatureTimeNotInUtc",
                 [](Copy& c) { c.set("transactions_tse.csv", 2, "TSE_TA_START", "2024-11-14T06:41:08+01:00"); },
                 {"error date-time-form transactions_tse.csv:2 TSE_TA_START"}},
        RuleCase{"BusinessDayThatDoesNotExist",
                 [](Copy& c) { c.set("cashpointclosing.csv", 2, "Z_BUCHUNGSTAG", "2024-11-31"); },
                 {"error date-time-form cashpointclosing.csv:2 Z_BUCHUNGSTAG"}},
        RuleCase{"TwoLetterCountry",
                 [](Copy& c) { c.set("location.csv", 2, "LOC_LAND", "DE"); },
                 {"error country-code location.csv:2 LOC_LAND"}},
        RuleCase{"UnknownCurrency",
                 [](Copy& c) { c.set("cashregister.csv", 2, "KASSE_BASISWAEH_CODE", "EUX"); },
                 // Euro cash is then foreign cash without its own amount, counted as "EUR".
                 {"error currency-code cashregister.csv:2 KASSE_BASISWAEH_CODE"}},
        RuleCase{"VatIdWithoutCountry",
                 [](Copy& c) { c.set("cashpointclosing.csv", 2, "USTID", "287341595"); },
                 {"error vat-id-form cashpointclosing.csv:2 USTID"}},
        RuleCase{"ControlCharacterInAText",
                 [](Copy& c) { c.set("lines.csv", 2, "ARTIKELTEXT", std::string("Weizen\x01" "brötchen")); },
                 {"error control-character lines.csv:2 ARTIKELTEXT"}},
        RuleCase{"NulInAText",
                 [](Copy& c) { c.set("transactions.csv", 3, "BON_NOTIZ", std::string("Einweisung\0", 11)); },
                 {"error control-character transactions.csv:3 BON_NOTIZ"}},
        RuleCase{"LineBreakInATextIsQuotedNotFlagged",
                 [](Copy& c) { c.set("transactions.csv", 3, "BON_NOTIZ", "Einweisung\r\nneue Auszubildende"); },
                 {}},
        RuleCase{"NegativeReferencedZNumber",
                 [](Copy& c) { c.set("references.csv", 2, "REF_Z_NR", "-412"); },
                 {"error number-range references.csv:2 REF_Z_NR"}},
        RuleCase{"ReferencedZNumberOfTwentyDigits",
                 [](Copy& c) { c.set("references.csv", 2, "REF_Z_NR", "41200000000000000000"); },
                 {"error number-range references.csv:2 REF_Z_NR"}},
        RuleCase{"ReservedVatKey",
                 [](Copy& c) { c.set("subitems.csv", 2, "ZI_UST_SCHLUESSEL", "9"); },
                 {"warning vat-key-reserved subitems.csv:2 ZI_UST_SCHLUESSEL",
                  "error unknown-vat-key subitems.csv:2 ZI_UST_SCHLUESSEL"}},
        RuleCase{"SerialInBase64",
                 [](Copy& c) {
                   // The change sees rows of all files without knowing which file it is in, so it
                   // picks the module's row by shape: eleven cells, the fifth of them 64
                   // characters long. The size is tested first, which keeps row[4] within shorter
                   // rows. Both findings name tse.csv, so the pattern has hit the row meant.
                   c.for_closing("412", [](auto& row) {
                     if (row.size() == 11 && row[4].size() == 64) row[4] = "v9MgvA+cknA=";
                   });
                 },
                 {"warning tse-serial-form tse.csv:2 TSE_SERIAL", "error tse-serial-hash tse.csv:2 TSE_SERIAL"}},
        // Files.
        RuleCase{"FileMissing",
                 [](Copy& c) { c.remove("vat.csv"); },
                 // Nothing is judged missing from it, no key looked up in it.
                 {"error file-unreadable vat.csv:0 "}},
        RuleCase{"FileWithAnotherHeader",
                 [](Copy& c) { c.write("vat.csv", "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;UST_SATZ\r\nKASSE-01;x;7;19,00\r\n"); },
                 {"error file-header vat.csv:1 "}},
        RuleCase{"RowShorterThanTheHeader",
                 [](Copy& c) {
                   c.write("vat.csv",
                           "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;UST_SCHLUESSEL;UST_SATZ;UST_BESCHR\r\nKASSE-01;x;7;1\r\n");
                 },
                 {"error file-unreadable vat.csv:0 "}},
        RuleCase{"CertificateContinuedInColumnsOfItsOwn",
                 [](Copy& c) {
                   // Stays open for the whole lambda, so header and rows are written together at
                   // its end.
                   Table tse(c.folder(), "tse.csv");
                   tse.header().push_back("TSE_ZERTIFIKAT_III");
                   // Each row needs a cell for the new column; otherwise it would be shorter than
                   // the header, which is the case before this one.
                   for (auto& row : tse.rows()) row.push_back("QUJD");
                 },
                 {}},
        // Keys and references.
        RuleCase{"ClosingGivenTwice",
                 [](Copy& c) { c.give_closing_twice("412"); },
                 {"error duplicate-key cashpointclosing.csv:4 Z_KASSE_ID / Z_ERSTELLUNG / Z_NR"}},
        RuleCase{"ReceiptGivenTwice",
                 [](Copy& c) { c.copy_row("transactions.csv", 2); },
                 {"error duplicate-key transactions.csv:14 BON_ID"}},
        RuleCase{"LineGivenTwice",
                 [](Copy& c) { c.copy_row("lines.csv", 5); },
                 {"error duplicate-key lines.csv:25 BON_ID / POS_ZEILE"}},
        RuleCase{"ClosingOnlyInLaterFiles",
                 [](Copy& c) {
                   c.copy_row("payment.csv", 2);
                   // The example has the closings 412 and 413, so 414 occurs in no row of
                   // cashpointclosing.csv.
                   c.set("payment.csv", 9, "Z_NR", "414");
                 },
                 {"error unknown-closing payment.csv:9 Z_KASSE_ID / Z_ERSTELLUNG / Z_NR"}},
        RuleCase{"ClosingWithoutVat",
                 [](Copy& c) {
                   for (int i = 0; i < 3; ++i) c.drop_row("vat.csv", 5);
                 },
                 {"error closing-rows cashpointclosing.csv:3 Z_KASSE_ID / Z_ERSTELLUNG / Z_NR"}},
        RuleCase{"BelegWithoutPayment",
                 [](Copy& c) { c.drop_row("datapayment.csv", 13); },
                 // The signed process data still names the payment.
                 {"error receipt-rows transactions.csv:13 Z_KASSE_ID / Z_ERSTELLUNG / Z_NR / BON_ID",
                  "error sum-payment-types payment.csv:8 Z_ZAHLART_BETRAG",
                  "error tse-process-data transactions_tse.csv:13 TSE_VORGANGSDATEN"}},
        RuleCase{"BelegWithoutLinesAndPayments",
                 [](Copy& c) {
                   c.add_like("transactions.csv", 3,
                              {{"BON_ID", "T1"}, {"BON_NR", "99"}, {"BON_TYP", "Beleg"}, {"UMS_BRUTTO", "0,00"}});
                 },
                 {"error receipt-rows transactions.csv:14 Z_KASSE_ID / Z_ERSTELLUNG / Z_NR / BON_ID",
                  "error receipt-rows transactions.csv:14 Z_KASSE_ID / Z_ERSTELLUNG / Z_NR / BON_ID",
                  "error tse-unsigned transactions.csv:14 BON_ID"}},
        RuleCase{"OtherReceiptTypesNeedNoLines",
                 [](Copy& c) { c.add_like("transactions.csv", 3, {{"BON_ID", "T1"}, {"BON_NR", "99"}}); },
                 // But a signature, as every receipt.
                 {"error tse-unsigned transactions.csv:14 BON_ID"}},
        RuleCase{"PaymentOfAnUnknownReceipt",
                 [](Copy& c) { c.set("allocation_groups.csv", 2, "BON_ID", "99999"); },
                 {"error unknown-receipt allocation_groups.csv:2 BON_ID"}},
        RuleCase{"LineVatWithoutItsLine",
                 [](Copy& c) { c.drop_row("lines.csv", 2); },
                 {"error unknown-line lines_vat.csv:2 BON_ID / POS_ZEILE",
                  "error sum-line-vat transactions.csv:2 UST_SCHLUESSEL",
                  "error sum-business-cases businesscases.csv:3 Z_UMS_BRUTTO"}},
        RuleCase{"SignatureOfAnUnknownModule",
                 [](Copy& c) { c.set("transactions_tse.csv", 4, "TSE_ID", "2"); },
                 {"error unknown-tse transactions_tse.csv:4 TSE_ID"}},
        RuleCase{"VatKeyWithoutItsRow",
                 [](Copy& c) { c.set("itemamounts.csv", 2, "UST_SCHLUESSEL", "3"); },
                 {"error unknown-vat-key itemamounts.csv:2 UST_SCHLUESSEL"}},
        RuleCase{"AgencyWithoutItsRow",
                 [](Copy& c) { c.set("lines.csv", 2, "AGENTUR_ID", "2"); },
                 // Its line's business case is then another one.
                 {"error unknown-agency lines.csv:2 AGENTUR_ID", "error sum-business-cases businesscases.csv:3 Z_UMS_BRUTTO",
                  "error sum-business-cases businesscases.csv:0 Z_UMS_BRUTTO"}},
        RuleCase{"TerminalWithoutItsRow",
                 [](Copy& c) { c.set("transactions.csv", 8, "TERMINAL_ID", "HB-KN-MOBIL-03"); },
                 {"warning unknown-terminal transactions.csv:8 TERMINAL_ID"}},
        // Sums.
        RuleCase{"ReceiptTotalDiffers",
                 [](Copy& c) { c.set("transactions.csv", 2, "UMS_BRUTTO", "12,80"); },
                 {"error sum-receipt-payments transactions.csv:2 UMS_BRUTTO",
                  "error sum-receipt-vat transactions.csv:2 UMS_BRUTTO"}},
        RuleCase{"ReceiptVatRowDiffers",
                 [](Copy& c) { c.set("transactions_vat.csv", 2, "BON_BRUTTO", "12,91"); },
                 {"error sum-receipt-vat transactions.csv:2 UMS_BRUTTO",
                  "error sum-line-vat transactions.csv:2 UST_SCHLUESSEL",
                  "error tse-process-data transactions_tse.csv:2 TSE_VORGANGSDATEN"}},
        RuleCase{"BusinessCaseDiffers",
                 [](Copy& c) { c.set("businesscases.csv", 4, "Z_UMS_BRUTTO", "5,50"); },
                 {"error sum-business-cases businesscases.csv:4 Z_UMS_BRUTTO"}},
        RuleCase{"PaymentTypeDiffers",
                 [](Copy& c) { c.set("payment.csv", 4, "Z_ZAHLART_BETRAG", "36,00"); },
                 {"error sum-payment-types payment.csv:4 Z_ZAHLART_BETRAG",
                  "error sum-closing-payments cashpointclosing.csv:2 Z_SE_ZAHLUNGEN"}},
        RuleCase{"CashTotalDiffers",
                 [](Copy& c) { c.set("cashpointclosing.csv", 3, "Z_SE_BARZAHLUNGEN", "11,30"); },
                 {"error sum-closing-payments cashpointclosing.csv:3 Z_SE_BARZAHLUNGEN"}},
        // A business case's name: per name where the lines name theirs.
        RuleCase{"BusinessCaseOfAnotherNameThanItsLines",
                 [](Copy& c) { c.set("businesscases.csv", 4, "GV_NAME", "Pfand Glas"); },
                 {"error sum-business-cases businesscases.csv:4 Z_UMS_BRUTTO",
                  "error sum-business-cases businesscases.csv:0 Z_UMS_BRUTTO"}},
        RuleCase{"NameOnlyInTheClosingIsSummedOver",
                 [](Copy& c) {
                   // The same renaming as in the case before, where the line still carries its own
                   // name and the two no longer match.
                   c.set("businesscases.csv", 4, "GV_NAME", "Pfand Glas");
                   // With no name on the line, the amounts are compared by type and key without
                   // regard to the name, so the closing's name does no harm.
                   c.set("lines.csv", 9, "GV_NAME", "");
                 },
                 {}},
        RuleCase{"TwoNamedBusinessCasesOfOneTypeAndKey",
                 [](Copy& c) {
                   // An amount of 5,00 is split into 3,00 and 2,00, once in the closing's business
                   // cases and once in the receipt's lines. The steps belong together: leaving one
                   // out would make the two sides differ.
                   c.set("businesscases.csv", 4, "Z_UMS_BRUTTO", "3,00");
                   c.add_like("businesscases.csv", 4, {{"GV_NAME", "Pfand Glas"}, {"Z_UMS_BRUTTO", "2,00"}});
                   // The receipt's id is copied and only the line number is new, which keeps the
                   // key of BON_ID and POS_ZEILE unique.
                   c.add_like("lines_vat.csv", 10, {{"POS_ZEILE", "3"}, {"POS_BRUTTO", "2,00"}});
                   // Reduced by what the new line takes over: 3,00 + 2,00 leaves the receipt's sum
                   // per VAT key unchanged.
                   c.set("lines_vat.csv", 10, "POS_BRUTTO", "3,00");
                   // Gives the VAT row added above the line it refers to, without which it would
                   // be an unknown line. The name assigns its 2,00 to the second business case.
                   c.add_like("lines.csv", 9, {{"POS_ZEILE", "3"}, {"GV_NAME", "Pfand Glas"}});
                 },
                 {}},
        RuleCase{"CashInACurrencyDiffers",
                 [](Copy& c) { c.set("cash_per_currency.csv", 3, "ZAHLART_BETRAG_WAEH", "12,24"); },
                 {"error sum-cash-per-currency cash_per_currency.csv:3 ZAHLART_BETRAG_WAEH"}},
        // A line against the closing's VAT keys and its void flag.
        RuleCase{"LineVatOffByMoreThanACent",
                 [](Copy& c) { c.set("lines_vat.csv", 2, "POS_UST", "0,14"); },
                 {"warning vat-amount lines_vat.csv:2 POS_UST"}},
        RuleCase{"LineVatWithinACent",
                 [](Copy& c) { c.set("lines_vat.csv", 2, "POS_UST", "0,11"); },
                 {}},
        // The closing's own rate counts: its lines of key 1 carry 19 %.
        RuleCase{"LinesAtAnotherRateThanTheClosingsTable",
                 [](Copy& c) { c.set("vat.csv", 2, "UST_SATZ", "16,00"); },
                 {"warning vat-amount lines_vat.csv:5 POS_UST", "warning vat-amount lines_vat.csv:6 POS_UST",
                  "warning vat-amount lines_vat.csv:8 POS_UST", "warning vat-amount lines_vat.csv:13 POS_UST",
                  "warning vat-amount lines_vat.csv:14 POS_UST", "warning vat-amount lines_vat.csv:16 POS_UST",
                  "warning vat-amount lines_vat.csv:17 POS_UST"}},
        RuleCase{"HistoricKeyBeforeItsDay",
                 [](Copy& c) { c.add_like("vat.csv", 2, {{"UST_SCHLUESSEL", "43"}, {"UST_SATZ", "8,40"}}); },
                 {"warning vat-key-historic vat.csv:8 UST_SCHLUESSEL"}},
        RuleCase{"HistoricKeyFromItsDay",
                 [](Copy& c) { c.add_like("vat.csv", 2, {{"UST_SCHLUESSEL", "33"}, {"UST_SATZ", "9,00"}}); },
                 {}},
        // The business day decides, not the day the closing was made.
        RuleCase{"HistoricKeyOnTheBusinessDay",
                 [](Copy& c) {
                   // The same VAT row as in the case of the key before its day, which gives a
                   // warning there. Moving the business day alone removes it; Z_ERSTELLUNG stays
                   // as it is.
                   c.set("cashpointclosing.csv", 2, "Z_BUCHUNGSTAG", "2025-01-01");
                   c.add_like("vat.csv", 2, {{"UST_SCHLUESSEL", "43"}, {"UST_SATZ", "8,40"}});
                 },
                 {}},
        RuleCase{"HistoricKeyUsedWithoutItsVatRow",
                 [](Copy& c) { c.set("lines_vat.csv", 2, "UST_SCHLUESSEL", "43"); },
                 {"error unknown-vat-key lines_vat.csv:2 UST_SCHLUESSEL",
                  "warning vat-key-historic lines_vat.csv:2 UST_SCHLUESSEL",
                  "error sum-line-vat transactions.csv:2 UST_SCHLUESSEL",
                  "error sum-line-vat transactions.csv:2 UST_SCHLUESSEL",
                  "error sum-business-cases businesscases.csv:3 Z_UMS_BRUTTO",
                  "error sum-business-cases businesscases.csv:0 Z_UMS_BRUTTO"}},
        RuleCase{"VoidedLineAddingToTheReceipt",
                 [](Copy& c) { c.set("lines.csv", 10, "P_STORNO", "1"); },
                 {"warning voided-line-positive lines.csv:10 P_STORNO"}},
        RuleCase{"VoidedLineOfATrainingReceipt",
                 [](Copy& c) { c.set("lines.csv", 5, "P_STORNO", "1"); },
                 {}},
        // A receipt that cancels another negates its lines, a void's too.
        RuleCase{"VoidedLineOfACancellingReceipt",
                 [](Copy& c) {
                   c.set("transactions.csv", 6, "BON_STORNO", "1");
                   c.set("lines.csv", 10, "P_STORNO", "1");
                 },
                 {}},
        // Sequences.
        RuleCase{"GapInTheZNumbers",
                 [](Copy& c) { c.for_closing("413", [](auto& row) { row[2] = "415"; }); },
                 {"warning z-nr-sequence cashpointclosing.csv:3 Z_NR"}},
        RuleCase{"TransactionNumberGivenTwice",
                 [](Copy& c) { c.set("transactions_tse.csv", 5, "TSE_TANR", "10439"); },
                 {"warning tse-counter-sequence transactions_tse.csv:5 TSE_TANR",
                  "error tse-signature transactions_tse.csv:5 TSE_TA_SIG"}},
        RuleCase{"SignatureCounterGivenTwice",
                 [](Copy& c) { c.set("transactions_tse.csv", 5, "TSE_TA_SIGZ", "20879"); },
                 {"warning tse-counter-sequence transactions_tse.csv:5 TSE_TA_SIGZ",
                  "error tse-signature transactions_tse.csv:5 TSE_TA_SIG",
                  "warning tse-counter transactions_tse.csv:5 TSE_TA_SIGZ"}},
        RuleCase{"ReceiptsAfterTheClosingsLastId",
                 [](Copy& c) { c.set("cashpointclosing.csv", 2, "Z_ENDE_ID", "58305"); },
                 {"warning receipt-outside-range transactions.csv:7 BON_ID",
                  "warning receipt-outside-range transactions.csv:8 BON_ID",
                  "warning receipt-outside-range transactions.csv:9 BON_ID"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
