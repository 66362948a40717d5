// The module's own archive held against the export, one case each: the
// bundled example's output signed anew by a module whose key the test makes
// at run time, beside a TAR archive of that module's start and finish logs
// with its certificate, as the module would export it. Each case changes
// one thing in the archive or the rows and names exactly the findings that
// must follow. A changed finish log is signed anew and its row keeps that
// signature, as a register keeps what the module answered: so the field
// changed is the only one that differs.
#include "after_run/export_check/tse_export.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "after_run/export_check/export_validation.h"
#include "after_run/export_check/tse_key.h"
#include "after_run/export_check/tse_message.h"
#include "fileset/csv_table.h"
#include "run_support.h"
#include "test_support.h"
#include "tse_signer.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using tools::TestModuleSigner;

// The static is built on the first call and lives until the program ends, so the serial, the
// certificate and the signatures made anywhere in these tests belong to one and the same key. A
// second generated key would make them disagree.
const TestModuleSigner& module_key() {
  static const TestModuleSigner signer = TestModuleSigner::generate("prime256v1");
  return signer;
}

// The serial is not stored anywhere: it is derived from the public key by the reader under test,
// so it matches what the check itself computes for that key. The text in `why` is dropped because
// a freshly generated key is expected to parse.
std::string serial_hex() {
  std::string why;
  return TseKey::read(base64_text(module_key().spki()), "", why)->serial_hex();
}

struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  // Returns `header.size()` for a column that is not there, and the callers index a row with the
  // result unchecked. Ask only for columns the file has.
  std::size_t at(const std::string& column) const {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), column) - header.begin());
  }
};

Table read_table(const std::string& path) {
  const std::string text = read_table_file(path);
  CsvTable csv(text);
  Table table{csv.header(), {}};
  std::vector<std::string> cells;
  while (csv.next_row(cells)) table.rows.push_back(cells);
  return table;
}

// Writes the whole file anew with semicolons between cells and CRLF after each line, the last one
// included. Quoting is left to append_csv_cell, so cells are passed in unquoted.
void write_table(const std::string& path, const Table& table) {
  std::string text;
  const auto add = [&text](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // The separator goes in front of each cell but the first, so an empty last cell still leaves
      // its semicolon and the column count stays right.
      if (i > 0) text += ";";
      append_csv_cell(text, cells[i]);
    }
    text += "\r\n";
  };
  add(table.header);
  for (const auto& row : table.rows) add(row);
  test::write_file(path, text);
}

// A log as the module stores it, and what a case may change in it.
struct Log {
  std::string name;
  LogMessage message;
};

// Takes the message by value: the signature is set on the copy, and the log held by the case stays
// unsigned. As signing happens here, on the fields as they are now, a field changed earlier still
// ends up under a valid signature.
std::string signed_der(LogMessage m) {
  m.signature = module_key().sign(signed_log_bytes(m), "SHA256");
  return log_message_der(m);
}

std::string utc_name_time(std::int64_t millis) {
  // 2024-11-14T05:41:52.000Z -> 241114054152Z
  const std::string t = utc_text(millis);
  // Cuts six pairs of digits at fixed offsets, so the century and the milliseconds are lost and
  // utc_text must keep its fixed-width layout.
  return t.substr(2, 2) + t.substr(5, 2) + t.substr(8, 2) + t.substr(11, 2) + t.substr(14, 2) + t.substr(17, 2) + "Z";
}

// The example signed by the test module; `logs` the archive's logs, named
// and signed as the module does, until a case changes them.
class ModuleExport {
 public:
  // Rewrites tse.csv in the folder at once, but only reads transactions_tse.csv: its rows stay in
  // memory until write(). The folder must therefore be a throwaway copy, and write() must run
  // before the check sees matching signatures.
  explicit ModuleExport(const std::string& folder) : folder_(folder) {
    // The client is the sixth cell of the first data row, taken by position and not by column
    // name. If the column order of cashregister.csv changed, the messages would carry another text
    // as their client.
    const std::string client = read_table(folder + "/cashregister.csv").rows.at(0).at(5);
    Table modules = read_table(folder + "/tse.csv");
    const std::string certificate = base64_text(module_key().certificate("Testmodul"));
    for (auto& row : modules.rows) {
      row[modules.at("TSE_SERIAL")] = serial_hex();
      row[modules.at("TSE_PUBLIC_KEY")] = base64_text(module_key().spki());
      // The certificate's base64 text is spread over two columns: the first 1000 characters go
      // here and the rest into the second. A text of 1200 characters gives 1000 and 200, while one
      // of 1000 or fewer leaves the second cell empty.
      row[modules.at("TSE_ZERTIFIKAT_I")] = certificate.substr(0, 1000);
      row[modules.at("TSE_ZERTIFIKAT_II")] = certificate.size() > 1000 ? certificate.substr(1000) : "";
    }
    write_table(folder + "/tse.csv", modules);
    rows_ = read_table(folder + "/transactions_tse.csv");
    for (auto& row : rows_.rows) {
      // The operation is not set here, so the default of LogMessage has to be "FinishTransaction":
      // write() looks for that text to find the logs whose signatures belong in the rows.
      LogMessage m;
      m.client_id = client;
      m.process_type = row[rows_.at("TSE_TA_VORGANGSART")];
      m.process_data = row[rows_.at("TSE_VORGANGSDATEN")];
      m.transaction_number = std::stoull(row[rows_.at("TSE_TANR")]);
      m.signature_counter = std::stoull(row[rows_.at("TSE_TA_SIGZ")]);
      // The message holds the serial as raw bytes, not as the hex text that stands in tse.csv.
      m.serial = *hex_bytes(serial_hex());
      m.algorithm_oid = signature_algorithm("ecdsa-plain-SHA256")->oid;
      // The end time of the row feeds both the log's time field and its file name, so the three
      // agree until a case changes one.
      const std::int64_t end = read_iso_time(row[rows_.at("TSE_TA_ENDE")])->millis;
      m.log_time = log_time_field(end, LogTimeFormat::utc_time);
      row[rows_.at("TSE_TA_SIG")] = base64_text(module_key().sign(signed_log_bytes(m), "SHA256"));
      // The start and the finish log of a transaction share this part of the name. The cases that
      // tamper with stored bytes find their log by it.
      const std::string tail = "_Log-Tra_No-" + std::to_string(m.transaction_number);
      // The finish log is pushed before the start log, for each row in turn. finish() and start()
      // compute their index from this order.
      logs.push_back({"Utc_" + utc_name_time(end) + "_Sig-" + std::to_string(m.signature_counter) + tail +
                          "_Finish_Client-" + client + ".log",
                      m});
      // Copying the finish message keeps client, serial, algorithm and transaction number equal.
      // What sets a start log apart is changed below: the operation, the empty process data and
      // type, the counter and the time.
      LogMessage start = m;
      start.operation = "StartTransaction";
      start.process_data.clear();
      start.process_type.clear();
      // The start log takes the counter just before its finish log: a finish with 20879 gets a
      // start with 20878.
      start.signature_counter = m.signature_counter - 1;
      const std::int64_t begin = read_iso_time(row[rows_.at("TSE_TA_START")])->millis;
      start.log_time = log_time_field(begin, LogTimeFormat::utc_time);
      logs.push_back({"Utc_" + utc_name_time(begin) + "_Sig-" + std::to_string(start.signature_counter) + tail +
                          "_Start_Client-" + client + ".log",
                      start});
    }
  }

  // The finish and the start log of row `line` of transactions_tse.csv.
  Log& finish(std::size_t line) { return logs.at(2 * (line - 2)); }
  Log& start(std::size_t line) { return logs.at(2 * (line - 2) + 1); }
  // Only the row goes; both of its logs stay in the archive, which is what makes them logs without
  // a row. The later rows move up one line in the written file, while finish() and start() still
  // count by the old lines.
  void drop_row(std::size_t line) { rows_.rows.erase(rows_.rows.begin() + static_cast<std::ptrdiff_t>(line - 2)); }

  // Writes the rows and the archive; `tamper` changes a log's stored bytes.
  std::string write(const std::function<void(const std::string& name, std::string& bytes)>& tamper) {
    // The register keeps the signature the module answered with: that of
    // the finish log as a case left it.
    for (const auto& log : logs)
      if (log.message.operation == "FinishTransaction")
        for (auto& row : rows_.rows)
          if (row[rows_.at("TSE_TANR")] == std::to_string(log.message.transaction_number))
            row[rows_.at("TSE_TA_SIG")] = base64_text(module_key().sign(signed_log_bytes(log.message), "SHA256"));
    // The rows are written once their signatures have been replaced above. A row whose finish log
    // was erased matches no log there and keeps the signature from the constructor, so it stays a
    // properly signed row that merely lacks its log.
    write_table(folder_ + "/transactions_tse.csv", rows_);
    // The archive is put next to the export folder and not into it, so it does not become a file
    // of the export being checked.
    const std::string path = folder_ + "/../Export_Utc_241114.tar";
    archive* a = archive_write_new();
    archive_write_set_format_ustar(a);
    EXPECT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    // Adds one regular file to the archive. The size has to be set before the header is written,
    // as TAR stores it ahead of the data. It is taken from the bytes as they are after tampering,
    // so a shortened log still makes a well-formed entry and only its content is broken.
    const auto add = [a](const std::string& name, const std::string& bytes) {
      archive_entry* entry = archive_entry_new();
      archive_entry_set_pathname(entry, name.c_str());
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0644);
      archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
      EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
      archive_write_data(a, bytes.data(), bytes.size());
      archive_entry_free(entry);
    };
    // An entry that is neither a log nor a certificate: the reader has to pass over it without a
    // finding. It still counts as an entry of the archive.
    add("info.csv", "\"description:\",\"Testmodul\",\"manufacturer:\",\"Test\",\"version:\",\"1\"\n");
    for (const auto& log : logs) {
      // Signing comes first and tampering second. That separates the two kinds of case: a field
      // changed in `logs` is covered by a valid signature, a byte changed by `tamper` is not.
      std::string bytes = signed_der(log.message);
      // Called for every log, so a case picks its target by name. An empty std::function would
      // throw here, which is why the callers pass a function that does nothing instead of null.
      tamper(log.name, bytes);
      add(log.name, bytes);
    }
    // The certificate last: the logs cannot be verified as they are read.
    add(serial_hex() + "_X509.der", module_key().certificate("Testmodul"));
    // Closing writes the end of the archive. It must happen before the path is returned, because
    // the tests open the file straight away.
    archive_write_close(a);
    archive_write_free(a);
    // Resolves the ".." in the path, so that the caller gets the plain location of the file.
    return fs::weakly_canonical(path).string();
  }

  std::vector<Log> logs;

 private:
  std::string folder_;
  // The rows of transactions_tse.csv, changed here and stored only by write().
  Table rows_;
};

// Gives a finding as one line to compare, such as "error tse-export-missing-log
// transactions_tse.csv:5 TSE_TANR". Value and problem text are left out, so rewording a message
// breaks no case.
std::string described(const ExportFinding& f) {
  return std::string(severity_name(f.severity())) + " " + std::string(rule_info(f.rule).name) + " " + f.file + ":" +
         std::to_string(f.line) + " " + f.column;
}

using Tamper = std::function<void(const std::string& name, std::string& bytes)>;

// `change` acts before the logs are signed and `tamper` after, so the choice between them decides
// whether the signature still holds.
struct ArchiveCase {
  const char* name;
  std::function<void(ModuleExport&)> change;
  Tamper tamper;  // null: none
  // An empty initializer keeps the default limits. The example has eight rows, so the archive
  // holds 16 logs, info.csv and the certificate, 18 entries in all, and a limit of 5 entries is
  // surely passed. Passing a limit gives one finding for the archive and none for the rows.
  TseExportLimits limits;
  // Compared as a whole list: the order counts, and an empty list demands that nothing is found.
  std::vector<std::string> findings;
};

class ModuleArchiveTest : public ::testing::TestWithParam<ArchiveCase> {};

// Must be the file name that write() gives the archive, since findings about the archive carry it.
constexpr const char* kTar = "Export_Utc_241114.tar";

// Through the whole export check: the signature rules of the rows stay
// quiet, so every finding is the archive's.
TEST(ModuleArchive, CleanExportAndArchiveHaveNoFinding) {
  TempDir dir;
  const std::string folder = dir / "copy";
  // The constructor and write() overwrite files, so they work on a copy and the bundled example
  // stays as it is for the other tests.
  fs::copy(test::example_output(), folder);
  ModuleExport exported(folder);
  const std::string tar = exported.write([](const std::string&, std::string&) {});
  const ExportCheckResult result = check_export(folder, "ENG", {.tse_export = tar});
  std::vector<std::string> found;
  // Findings of the rules whose names start with "classic-" are skipped, as they concern the
  // export itself and would hide whether the archive added any.
  for (const auto& f : result.findings)
    if (!rule_info(f.rule).name.starts_with("classic-")) found.push_back(described(f));
  EXPECT_EQ(found, std::vector<std::string>{}) << validation_log_text(result, "ENG");
}

// Calls the archive check directly and not through check_export. That allows a case to set its own
// limits, and no other rule can add to the list that is compared.
TEST_P(ModuleArchiveTest, GivesExactlyItsFindings) {
  TempDir dir;
  const std::string folder = dir / "copy";
  fs::copy(test::example_output(), folder);
  ModuleExport exported(folder);
  GetParam().change(exported);
  const Tamper none = [](const std::string&, std::string&) {};
  const std::string tar = exported.write(GetParam().tamper ? GetParam().tamper : none);
  std::vector<ExportFinding> findings;
  detail::FindingSink sink(findings, false);
  // The check gets its tables through a function from file name to text, so it reads the copy as
  // write() left it.
  detail::check_tse_export(
      tar, [&folder](const std::string& name) { return read_table_file(folder + "/" + name); }, sink,
      GetParam().limits);
  std::vector<std::string> found;
  // Collects the findings with their value and problem, which the compared text lacks, so that a
  // failing case shows why each was raised.
  std::string shown;
  for (const auto& f : findings) {
    found.push_back(described(f));
    shown += described(f) + " " + f.value + ": " + f.problem + "\n";
  }
  EXPECT_EQ(found, GetParam().findings) << shown;
}

const std::string kTarFile = std::string(kTar) + ":0 ";

// transactions_tse.csv of the example: lines 2 to 9 are the first closing's
// signature rows (transaction numbers 10437 to 10445, 10443 an order left
// out), then the second closing's.
INSTANTIATE_TEST_SUITE_P(
    Archives, ModuleArchiveTest,
    ::testing::Values(ArchiveCase{"Clean", [](ModuleExport&) {}, nullptr, {}, {}},
                      ArchiveCase{"FinishLogRemoved",
                                  [](ModuleExport& e) { e.logs.erase(e.logs.begin() + 2 * 3); },
                                  nullptr,
                                  {},
                                  {"error tse-export-missing-log transactions_tse.csv:5 TSE_TANR"}},
                      ArchiveCase{"StartLogRemovedIsNoFault",
                                  [](ModuleExport& e) { e.logs.erase(e.logs.begin() + 2 * 3 + 1); },
                                  nullptr,
                                  {},
                                  {}},
                      ArchiveCase{"RowWithoutItsReceiptsLogKept",
                                  [](ModuleExport& e) { e.drop_row(5); },
                                  nullptr,
                                  {},
                                  {"warning tse-export-missing-row " + kTarFile}},
                      ArchiveCase{"LogSignatureChanged",
                                  [](ModuleExport&) {},
                                  [](const std::string& name, std::string& bytes) {
                                    // One bit flips in the fifth byte from the end and the length
                                    // stays the same. The log still reads as a message and still
                                    // counts for its row, so the bad signature is the only
                                    // finding.
                                    if (name.find("_No-10439_Finish_") != std::string::npos)
                                      bytes[bytes.size() - 5] ^= 0x01;
                                  },
                                  {},
                                  {"error tse-export-signature " + kTarFile}},
                      ArchiveCase{"FinishLogOneSecondLater",
                                  [](ModuleExport& e) {
                                    // finish(4) is `logs[4]`. Its signature is made after this
                                    // change and is valid, so what remains is the difference from
                                    // the row's end time.
                                    auto& m = e.finish(4).message;
                                    const auto end = read_iso_time("2024-11-14T06:49:11.000Z")->millis;
                                    m.log_time = log_time_field(end, LogTimeFormat::utc_time);
                                  },
                                  nullptr,
                                  {},
                                  {"error tse-export-mismatch transactions_tse.csv:4 TSE_TA_ENDE"}},
                      ArchiveCase{"StartLogAtAnotherTime",
                                  [](ModuleExport& e) {
                                    const auto begin = read_iso_time("2024-11-14T06:47:03.000Z")->millis;
                                    // Only the start log changes. The row keeps the finish log's
                                    // signature, so nothing but the start time can disagree.
                                    e.start(4).message.log_time = log_time_field(begin, LogTimeFormat::utc_time);
                                  },
                                  nullptr,
                                  {},
                                  {"error tse-export-mismatch transactions_tse.csv:4 TSE_TA_START"}},
                      ArchiveCase{"ProcessDataOfAnotherAmount",
                                  [](ModuleExport& e) {
                                    // The row keeps its own process data while the log, and the
                                    // signature over it, carry the new amount.
                                    e.finish(9).message.process_data = "Beleg^99.00_0.00_0.00_0.00_0.00^99.00:Unbar";
                                  },
                                  nullptr,
                                  {},
                                  {"error tse-export-mismatch transactions_tse.csv:9 TSE_VORGANGSDATEN"}},
                      ArchiveCase{"AnotherClient",
                                  [](ModuleExport& e) { e.finish(3).message.client_id = "ANOTHER-TILL"; },
                                  nullptr,
                                  {},
                                  {"error tse-export-mismatch transactions_tse.csv:3 KASSE_SERIENNR"}},
                      ArchiveCase{"LogThatIsNoMessage",
                                  [](ModuleExport&) {},
                                  [](const std::string& name, std::string& bytes) {
                                    if (name.find("_No-10441_Finish_") != std::string::npos)
                                      bytes.resize(bytes.size() / 2);
                                  },
                                  {},
                                  {"error tse-export-unreadable " + kTarFile,
                                   "error tse-export-missing-log transactions_tse.csv:6 TSE_TANR"}},
                      ArchiveCase{"TooManyEntries",
                                  [](ModuleExport&) {},
                                  nullptr,
                                  {.max_entries = 5},
                                  {"error tse-export-unreadable " + kTarFile}},
                      ArchiveCase{"TooLarge",
                                  [](ModuleExport&) {},
                                  nullptr,
                                  {.max_total_bytes = 4096},
                                  {"error tse-export-unreadable " + kTarFile}}),
    [](const auto& info) { return std::string(info.param.name); });

// Archives that are no module's export: refused as a whole, no row judged.
TEST(ModuleArchive, UnreadableArchivesAreOneFinding) {
  TempDir dir;
  const std::string folder = dir / "copy";
  fs::copy(test::example_output(), folder);
  ModuleExport exported(folder);
  const std::string tar = exported.write([](const std::string&, std::string&) {});
  std::string bytes = test::read_file(tar);
  struct Bad {
    const char* name;
    std::string bytes;
  };
  // The cut falls inside a 512-byte TAR block, since half the size plus 100 is never a multiple of
  // 512. The other two are not TAR at all: plain text and a file of zero bytes.
  for (const Bad& bad :
       {Bad{"cut", bytes.substr(0, bytes.size() / 2 + 100)}, Bad{"text", "no archive at all\n"}, Bad{"empty", ""}}) {
    const std::string path = dir / (std::string(bad.name) + ".tar");
    test::write_file(path, bad.bytes);
    std::vector<ExportFinding> findings;
    detail::FindingSink sink(findings, false);
    detail::check_tse_export(
        path, [&folder](const std::string& name) { return read_table_file(folder + "/" + name); }, sink);
    // Exactly one finding also proves that the rows were not reported as lacking their logs. The
    // assertion must come before `findings[0]` is read below.
    ASSERT_EQ(findings.size(), 1u) << bad.name << ": " << (findings.empty() ? "" : findings[0].problem);
    EXPECT_EQ(findings[0].rule, Rule::tse_export_unreadable) << bad.name;
  }
}

// A module writes a large export in parts: the first part names them all.
TEST(ModuleArchive, PartsAreReadAsOneArchive) {
  TempDir dir;
  const std::string folder = dir / "copy";
  fs::copy(test::example_output(), folder);
  ModuleExport exported(folder);
  const std::string bytes = test::read_file(exported.write([](const std::string&, std::string&) {}));
  // Rounding down to a block and adding 100 puts the cut inside a block whatever the size: 25088
  // bytes give 12544, rounded to 12288, so the cut is at 12388. Neither part can then be read as
  // an archive by itself.
  const std::size_t cut = (bytes.size() / 2) / 512 * 512 + 100;  // within an entry
  test::write_file(dir / "Export.tar.001", bytes.substr(0, cut));
  test::write_file(dir / "Export.tar.002", bytes.substr(cut));
  const auto check = [&folder](const std::string& path) {
    std::vector<ExportFinding> findings;
    detail::FindingSink sink(findings, false);
    detail::check_tse_export(
        path, [&folder](const std::string& name) { return read_table_file(folder + "/" + name); }, sink);
    std::vector<Rule> rules;
    for (const auto& f : findings) rules.push_back(f.rule);
    return rules;
  };
  EXPECT_EQ(tse_export_parts(dir / "Export.tar.001").size(), 2u);
  EXPECT_EQ(check(dir / "Export.tar.001"), std::vector<Rule>{});
  // Without the second part the first is a truncated archive, which must be refused and not judged
  // on the logs it still holds.
  fs::remove(dir / "Export.tar.002");
  EXPECT_EQ(check(dir / "Export.tar.001"), std::vector<Rule>{Rule::tse_export_unreadable}) << "a part missing";
}

TEST(ModuleArchive, LogNamesAreReadByTheirParts) {
  const auto parsed = tse_log_name("Utc_181109153045Z_Sig-1572_Log-Tra_No-713_Start_Client-03.log");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->counter, 1572u);
  EXPECT_EQ(parsed->transaction, 713u);
  EXPECT_EQ(parsed->operation, "Start");
  EXPECT_EQ(parsed->client, "03");
  // A client may contain underscores itself, so the name cannot simply be split at each one: "A_B"
  // is kept whole and the part from "_Fc-" on is left out.
  const auto underscored = tse_log_name("Unix_1541777445_Sig-9_Log-Tra_No-7_Finish_Client-A_B_Fc-2.log");
  ASSERT_TRUE(underscored);
  EXPECT_EQ(underscored->client, "A_B");
  EXPECT_EQ(tse_log_name("Gent_20181109153045Z_Sig-4_Log-Sys_Update.log")->kind, TseLogName::Kind::system);
  EXPECT_EQ(tse_log_name("Unixt_1541777445_Sig-5_Log-Aud.log")->kind, TseLogName::Kind::audit);
  // Each of these breaks one thing: a counter with a leading zero, an unknown operation, an
  // unknown time prefix, an empty client, and a file that is no log.
  for (const char* bad : {"Utc_181109153045Z_Sig-01_Log-Tra_No-1_Start_Client-03.log",
                          "Utc_181109153045Z_Sig-1_Log-Tra_No-1_Stop_Client-03.log",
                          "Local_181109153045Z_Sig-1_Log-Tra_No-1_Start_Client-03.log",
                          "Utc_181109153045Z_Sig-1_Log-Tra_No-1_Start_Client-.log", "info.csv"})
    EXPECT_FALSE(tse_log_name(bad)) << bad;
  // The serial comes back in lower case, the form serial_hex() uses, so the two compare as plain
  // text.
  EXPECT_EQ(tse_certificate_serial("AB12_X509.pem"), "ab12");
  EXPECT_FALSE(tse_certificate_serial("AB12_X509.txt"));
}

}  // namespace
}  // namespace pc
