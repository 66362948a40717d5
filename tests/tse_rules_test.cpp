// The signature rules of the export check, one case each: the bundled
// example's output signed anew by a module whose key the test makes at run
// time, with one thing changed (and signed again where the change is to pass
// the signature), and exactly the findings that change must give. The notes
// on the default output are not what these cases are about and are left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "after_run/export_check/export_validation.h"
#include "after_run/export_check/tse_key.h"
#include "after_run/export_check/tse_message.h"
#include "fileset/csv_table.h"
#include "fileset/file_table.h"
#include "run_support.h"
#include "test_support.h"
#include "tse_signer.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using tools::TestModuleSigner;

// Created on first use and then shared by all cases, so the key in tse.csv and the key that signs
// the rows are the same one.
const TestModuleSigner& module_key() {
  static const TestModuleSigner signer = TestModuleSigner::generate("prime256v1");
  return signer;
}

// A second key, independent of the first, for the cases in which a serial, a public key or a
// signature must not belong to the module.
const TestModuleSigner& other_key() {
  static const TestModuleSigner signer = TestModuleSigner::generate("prime256v1");
  return signer;
}

// Derives the serial from the public key with the reader under test, so it is the value the check
// expects for that key.
std::string serial_of(const TestModuleSigner& signer) {
  std::string why;
  return TseKey::read(base64_text(signer.spki()), "", why)->serial_hex();
}

// One file of the copy, read into cells and written back on destruction.
class Table {
 public:
  // Loads the whole file at once; nothing goes back to disk before the destructor runs. Two
  // objects for the same file must not overlap, as the one destroyed last would overwrite what the
  // other had stored.
  Table(const std::string& folder, const std::string& file) : path_(folder + "/" + file) {
    const std::string text = read_table_file(path_);
    CsvTable table(text);
    header_ = table.header();
    std::vector<std::string> cells;
    while (table.next_row(cells)) rows_.push_back(cells);
  }
  // Writes the file back even if nothing was changed, so every read through a Table also rewrites
  // the file in the same cells.
  ~Table() {
    std::string text = joined(header_);
    for (const auto& row : rows_) text += joined(row);
    test::write_file(path_, text);
  }
  std::string& cell(std::size_t line, const std::string& column) { return rows_.at(line - 2).at(index(column)); }
  // An unknown column gives the size of the header. cell() turns that into an exception; code that
  // indexes a row directly must use an existing name.
  std::size_t index(const std::string& column) const {
    return static_cast<std::size_t>(std::find(header_.begin(), header_.end(), column) - header_.begin());
  }
  std::vector<std::vector<std::string>>& rows() { return rows_; }

 private:
  static std::string joined(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += ";";
      append_csv_cell(line, cells[i]);
    }
    return line + "\r\n";
  }
  std::string path_;
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

// How a row is signed: the fields of its message that are not in the row.
struct Signing {
  int version = 2;
  std::string client{};  // empty: the register's KASSE_SERIENNR
  // Stores the signature in DER and not as the two plain numbers side by side.
  bool der = false;
  // Applied to the finished signature, so the message and its fields stay right and only the
  // signature is wrong.
  bool one_byte_changed = false;
  // Key and serial are separate on purpose: a case can sign with one key and state the serial of
  // another in the message.
  const TestModuleSigner* key = &module_key();
  std::string serial{};  // empty: the serial of `key`
};

// Prepares a copy of the example in two phases. While the object lives, a case edits the files and
// notes how rows are to be signed; the signing itself waits for the destructor. The check must
// therefore run only after the object is gone.
class SignedCopy {
 public:
  explicit SignedCopy(const std::string& folder) : folder_(folder) {
    {
      // The inner block ends the Table here, so cashregister.csv is closed before a case may open
      // it again.
      Table registers(folder_, "cashregister.csv");
      register_serial_ = registers.cell(2, "KASSE_SERIENNR");
      register_id_ = registers.cell(2, "Z_KASSE_ID");
    }
    Table modules(folder_, "tse.csv");
    const std::string certificate = base64_text(module_key().certificate("Testmodul"));
    for (auto& row : modules.rows()) {
      row[modules.index("TSE_SERIAL")] = serial_of(module_key());
      row[modules.index("TSE_PUBLIC_KEY")] = base64_text(module_key().spki());
      // The base64 text is cut after 1000 characters, and the second column takes the rest or
      // stays empty.
      row[modules.index("TSE_ZERTIFIKAT_I")] = certificate.substr(0, 1000);
      row[modules.index("TSE_ZERTIFIKAT_II")] = certificate.size() > 1000 ? certificate.substr(1000) : "";
    }
  }
  // Signs first and then runs the late changes, in the order they were added. sign_all() has
  // destroyed its Table by then, so the signatures are on disk and a late change does not get
  // overwritten by them.
  ~SignedCopy() {
    sign_all();
    for (const auto& change : after_signing_) change(*this);
  }

  const std::string& folder() const { return folder_; }
  const std::string& register_id() const { return register_id_; }
  // The temporary Table lives until the end of the statement, so the cell is assigned first and
  // the file written straight after. Each call is complete on disk before the next one begins.
  void set(const std::string& file, std::size_t line, const std::string& column, const std::string& value) {
    Table(folder_, file).cell(line, column) = value;
  }
  // Returns a copy, as the cell dies with the temporary Table.
  std::string get(const std::string& file, std::size_t line, const std::string& column) {
    return Table(folder_, file).cell(line, column);
  }
  // The rows below move up by one line. Line numbers given to sign_as() and keep() are looked up
  // at signing time, so they mean the positions after the drop.
  void drop_row(const std::string& file, std::size_t line) {
    Table table(folder_, file);
    table.rows().erase(table.rows().begin() + static_cast<std::ptrdiff_t>(line - 2));
  }
  // Row `line` of transactions_tse.csv is signed this way; all others as usual.
  void sign_as(std::size_t line, Signing signing) { special_.emplace_back(line, std::move(signing)); }
  // Row `line` keeps the signature it has now.
  void keep(std::size_t line) { kept_.push_back(line); }
  // A change made after every row is signed.
  void after_signing(std::function<void(SignedCopy&)> change) { after_signing_.push_back(std::move(change)); }

 private:
  // Recomputes every signature that is not kept, from the cells as the case left them. This is why
  // an edited field normally passes the signature check and only the rule about its content speaks
  // up.
  void sign_all() {
    Table rows(folder_, "transactions_tse.csv");
    for (std::size_t i = 0; i < rows.rows().size(); ++i) {
      const std::size_t line = i + 2;
      // A kept row is skipped entirely, so its cell may be empty and stays so.
      if (std::find(kept_.begin(), kept_.end(), line) != kept_.end()) continue;
      Signing signing;
      // The search does not stop at the first match, so the last sign_as() for a line wins.
      for (const auto& [at, s] : special_)
        if (at == line) signing = s;
      rows.cell(line, "TSE_TA_SIG") = signature(rows, line, signing);
    }
  }

  // Builds the finish message from the row, with `s` supplying or replacing what the row does not
  // hold, signs it and returns the text for TSE_TA_SIG.
  std::string signature(Table& rows, std::size_t line, const Signing& s) {
    LogMessage m;
    m.version = s.version;
    // Version 3 spells the operation with a small first letter, and as the name is signed too, a
    // wrong case would break the signature.
    m.operation = s.version == 2 ? "FinishTransaction" : "finishTransaction";
    m.client_id = s.client.empty() ? register_serial_ : s.client;
    m.process_type = rows.cell(line, "TSE_TA_VORGANGSART");
    m.process_data = rows.cell(line, "TSE_VORGANGSDATEN");
    // With the cell empty, the module is taken to have signed the data kept in `rebuilt_`. A case
    // that empties the cell without storing that text gets an exception from at().
    if (m.process_data.empty()) m.process_data = rebuilt_.at(line);
    m.transaction_number = std::stoull(rows.cell(line, "TSE_TANR"));
    m.signature_counter = std::stoull(rows.cell(line, "TSE_TA_SIGZ"));
    // Without a given serial it follows the signing key, so changing only `key` changes the serial
    // in the message too.
    m.serial = *hex_bytes(s.serial.empty() ? serial_of(*s.key) : s.serial);
    m.algorithm_oid = signature_algorithm("ecdsa-plain-SHA256")->oid;
    m.log_time = log_time_field(read_iso_time(rows.cell(line, "TSE_TA_ENDE"))->millis, LogTimeFormat::utc_time);
    std::string plain = s.key->sign(signed_log_bytes(m), "SHA256");
    // Byte 40 of the 64 lies in the second of the two numbers. The flip comes before the
    // conversion to DER, so either form stays well-formed and merely fails to verify.
    if (s.one_byte_changed) plain[40] = static_cast<char>(plain[40] ^ 0x01);
    return base64_text(s.der ? *signature_der(plain, 32) : plain);
  }

 public:
  // The process data a row's empty TSE_VORGANGSDATEN stands for.
  std::map<std::size_t, std::string> rebuilt_;

 private:
  std::string folder_;
  std::string register_serial_;
  std::string register_id_;
  // May hold several entries for one line.
  std::vector<std::pair<std::size_t, Signing>> special_;
  // Lines whose signature cell sign_all() must not touch.
  std::vector<std::size_t> kept_;
  std::vector<std::function<void(SignedCopy&)>> after_signing_;
};

// Reduces a finding to severity, rule, place and column, for example "error tse-signature
// transactions_tse.csv:2 TSE_TA_SIG". The problem text is left out and shown only when a case
// fails.
std::string described(const ExportFinding& f) {
  return std::string(severity_name(f.severity())) + " " + std::string(rule_info(f.rule).name) + " " + f.file + ":" +
         std::to_string(f.line) + " " + f.column;
}

struct SignatureCase {
  const char* name;
  std::function<void(SignedCopy&)> change;
  // The list is compared whole and in order, so an extra finding fails a case just as a lacking
  // one does.
  std::vector<std::string> findings;  // all but the notes on the default output
};

class SignatureRuleTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureRuleTest, GivesExactlyItsFindings) {
  TempDir dir;
  const std::string folder = dir / "copy";
  fs::copy(test::example_output(), folder);
  {
    // The block is essential: the rows are signed when `copy` is destroyed at its end. Without it
    // check_export would see the new key beside the old signatures.
    SignedCopy copy(folder);
    GetParam().change(copy);
  }
  const ExportCheckResult result = check_export(folder, "ENG");
  std::vector<std::string> found;
  for (const auto& f : result.findings)
    if (!rule_info(f.rule).name.starts_with("classic-")) found.push_back(described(f));
  EXPECT_EQ(found, GetParam().findings) << validation_log_text(result, "ENG");
}

// transactions_tse.csv of the example: line 2 is receipt 58301 (Beleg, 12,90
// cash), 3 the training receipt 58302, 4 and 5 the receipts 58303 and 58304
// (transaction numbers 10439 and 10440), 9 receipt 58309 (5,70 non-cash).
INSTANTIATE_TEST_SUITE_P(
    Signatures, SignatureRuleTest,
    ::testing::Values(
        SignatureCase{"SignedAnewIsClean", [](SignedCopy&) {}, {}},
        SignatureCase{"OneByteOfTheSignatureChanged",
                      [](SignedCopy& c) { c.sign_as(2, {.one_byte_changed = true}); },
                      {"error tse-signature transactions_tse.csv:2 TSE_TA_SIG"}},
        SignatureCase{"ProcessDataOfAnotherAmount",
                      [](SignedCopy& c) {
                        // Changed before signing, so the signature covers the new text and
                        // verifies. What is left is the conflict with the receipt's own figures of
                        // 5.70.
                        c.set("transactions_tse.csv", 9, "TSE_VORGANGSDATEN",
                              "Beleg^99.00_0.00_0.00_0.00_0.00^99.00:Unbar");
                      },
                      {"error tse-process-data transactions_tse.csv:9 TSE_VORGANGSDATEN"}},
        SignatureCase{"AnotherPaymentType",
                      [](SignedCopy& c) {
                        // The amount stays at 12.90 and only the kind of payment differs, so the
                        // rule has to compare more than sums.
                        c.set("transactions_tse.csv", 2, "TSE_VORGANGSDATEN",
                              "Beleg^0.00_12.90_0.00_0.00_0.00^12.90:Unbar");
                      },
                      {"error tse-process-data transactions_tse.csv:2 TSE_VORGANGSDATEN"}},
        SignatureCase{"EndOneSecondLater",
                      [](SignedCopy& c) {
                        // Changed after signing, so the signature still covers the old end. The
                        // finding names the end time and not the signature cell, unlike the case
                        // with a damaged signature.
                        c.after_signing([](SignedCopy& signed_copy) {
                          signed_copy.set("transactions_tse.csv", 2, "TSE_TA_ENDE", "2024-11-14T05:41:53.000Z");
                        });
                      },
                      {"error tse-signature transactions_tse.csv:2 TSE_TA_ENDE"}},
        SignatureCase{"SerialOfAnotherKey",
                      [](SignedCopy& c) {
                        c.set("tse.csv", 2, "TSE_SERIAL", serial_of(other_key()));
                        for (std::size_t line = 2; line <= 9; ++line)
                          c.sign_as(line, {.serial = serial_of(other_key())});
                      },
                      {"error tse-serial-hash tse.csv:2 TSE_SERIAL"}},
        SignatureCase{"ReceiptWithoutSignatureRow",
                      [](SignedCopy& c) { c.drop_row("transactions_tse.csv", 5); },
                      {"error tse-unsigned transactions.csv:5 BON_ID"}},
        SignatureCase{"TrainingReceiptWithoutOne",
                      [](SignedCopy& c) { c.drop_row("transactions_tse.csv", 3); },
                      {"error tse-unsigned transactions.csv:3 BON_ID"}},
        SignatureCase{"CountersOutOfOrder",
                      [](SignedCopy& c) {
                        c.set("transactions_tse.csv", 4, "TSE_TA_SIGZ", "20881");
                        c.set("transactions_tse.csv", 5, "TSE_TA_SIGZ", "20879");
                      },
                      {"warning tse-counter transactions_tse.csv:5 TSE_TA_SIGZ"}},
        SignatureCase{"AlgorithmNotCovered",
                      [](SignedCopy& c) { c.set("tse.csv", 2, "TSE_SIG_ALGO", "ecsdsa-plain-SHA256"); },
                      {"note tse-signature-unverified tse.csv:2 TSE_SIG_ALGO / TSE_ZEITFORMAT / TSE_PUBLIC_KEY"}},
        // Beyond the faults an auditor looks for first.
        SignatureCase{"SignedWithTheRegistersId",
                      [](SignedCopy& c) { c.sign_as(2, {.client = c.register_id()}); },
                      {"warning tse-client transactions_tse.csv:2 TSE_TA_SIG"}},
        SignatureCase{"SignedWithAnotherKey",
                      [](SignedCopy& c) { c.sign_as(2, {.key = &other_key(), .serial = serial_of(module_key())}); },
                      {"error tse-signature transactions_tse.csv:2 TSE_TA_SIG"}},
        SignatureCase{"MessageOfVersionThree", [](SignedCopy& c) { c.sign_as(2, {.version = 3}); }, {}},
        SignatureCase{"SignatureInDer", [](SignedCopy& c) { c.sign_as(2, {.der = true}); }, {}},
        SignatureCase{"KeyAsItsRawPoint",
                      [](SignedCopy& c) { c.set("tse.csv", 2, "TSE_PUBLIC_KEY", base64_text(module_key().point())); },
                      {}},
        SignatureCase{"KeyNotTheCertificates",
                      [](SignedCopy& c) { c.set("tse.csv", 2, "TSE_PUBLIC_KEY", base64_text(other_key().spki())); },
                      // Its serial is then not the key's either, and no signature verifies.
                      {"error tse-serial-hash tse.csv:2 TSE_SERIAL", "error tse-serial-hash tse.csv:2 TSE_PUBLIC_KEY",
                       "error tse-signature transactions_tse.csv:2 TSE_TA_SIG",
                       "error tse-signature transactions_tse.csv:3 TSE_TA_SIG",
                       "error tse-signature transactions_tse.csv:4 TSE_TA_SIG",
                       "error tse-signature transactions_tse.csv:5 TSE_TA_SIG",
                       "error tse-signature transactions_tse.csv:6 TSE_TA_SIG",
                       "error tse-signature transactions_tse.csv:7 TSE_TA_SIG",
                       "error tse-signature transactions_tse.csv:8 TSE_TA_SIG",
                       "error tse-signature transactions_tse.csv:9 TSE_TA_SIG"}},
        SignatureCase{"EmptyProcessDataVerifiesOverTheRebuiltOne",
                      [](SignedCopy& c) {
                        // The text must be saved before the cell is emptied, as signature() takes
                        // it from here. The check then has to rebuild the same text from the
                        // receipt to verify the row.
                        c.rebuilt_[2] = c.get("transactions_tse.csv", 2, "TSE_VORGANGSDATEN");
                        c.set("transactions_tse.csv", 2, "TSE_VORGANGSDATEN", "");
                      },
                      {}},
        SignatureCase{
            "StartAfterEnd",
            [](SignedCopy& c) { c.set("transactions_tse.csv", 2, "TSE_TA_START", "2024-11-14T05:41:53.000Z"); },
            {"warning tse-counter transactions_tse.csv:2 TSE_TA_START"}},
        SignatureCase{
            "EndLongAfterTheReceipt",
            [](SignedCopy& c) { c.set("transactions_tse.csv", 2, "TSE_TA_ENDE", "2024-11-14T05:42:02.000Z"); },
            {"warning tse-counter transactions_tse.csv:2 TSE_TA_ENDE"}},
        SignatureCase{"FailedModuleWithoutSignature",
                      [](SignedCopy& c) {
                        // Without this the destructor would sign the row and fill the cell emptied
                        // below. The error text in TSE_TA_FEHLER accounts for the empty signature,
                        // so no finding is expected.
                        c.keep(2);
                        c.set("transactions_tse.csv", 2, "TSE_TA_SIG", "");
                        c.set("transactions_tse.csv", 2, "TSE_TA_FEHLER", "TSE ausgefallen");
                      },
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
