// --index-xml and --validate as parser_console offers them, run as the built
// program.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_support.h"
#include "fileset/output_files.h"
#include "test_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::replace_all;
using test::run_cli;
using test::TempDir;
using test::write_file;

// Each path stands in single quotes, so a blank in PC_EXAMPLES_DIR does not split it, neither in a
// POSIX shell nor in shell_words. The macro must expand to a string literal, since it is joined
// with its neighbours at compile time.
const std::string kExamples =
    "'" PC_EXAMPLES_DIR "/closing_example.json' '" PC_EXAMPLES_DIR "/closing_example_day2.json'";

// The length is compared first because the subtraction is unsigned: for a text of 2 characters and
// an end of 3 it would wrap to a huge offset, and compare would throw instead of answering false.
bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One run makes two folders from the two example closings, and each gets its own index.xml and
// check. The range 413 413 keeps a single closing, which is why the subset's expectations differ
// from those of the full output.
TEST(CommandLineAudit, TheExampleGivesIndexXmlAndACleanCheckForTheOutputAndTheSubset) {
  TempDir tmp;
  auto o = run_cli(tmp, kExamples + " -o out --index-xml --validate --subset-dir sub --subset-znr 413 413");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  // The default output's notes: four for both days, one for the second day alone.
  const auto for_output = o.out.find(
      "\nindex.xml written: out/index.xml\nExport check: no errors or warnings in the twenty files; 4 notes, details "
      "in out/validation.log\n");
  EXPECT_NE(for_output, std::string::npos) << o.out;
  // The output's report has to come before the subsetting begins. A missing report leaves npos
  // here, the greatest size_t, so this comparison fails as well.
  EXPECT_LT(for_output, o.out.find("\nSubsetting in sub/\n")) << o.out;
  EXPECT_TRUE(
      ends_with(o.out,
                "\nindex.xml written: sub/index.xml\nExport check: no errors or warnings in the twenty files; 1 "
                "note, details in sub/validation.log\n"))
      << o.out;
  // Both folders are read back from disk, since the console text alone does not show that the
  // files it names hold anything.
  for (const char* dir : {"out", "sub"}) {
    const std::string index = read_file(tmp / (std::string(dir) + "/index.xml"));
    EXPECT_NE(index.find("<Name>Bäckerei-Konditorei Hollerbach GmbH</Name>"), std::string::npos) << dir;
    // rfind with position 0 tries the start of the text alone, so this is a prefix test: the log
    // has to open with the note, with no error or warning ahead of it.
    EXPECT_EQ(read_file(tmp / (std::string(dir) + "/validation.log")).rfind("note; classic-bon-nr; ", 0), 0u) << dir;
  }
  // The log counts data rows without the header: one row for each closing, so 2 for the whole
  // output and 1 for the subset below.
  EXPECT_NE(read_file(tmp / "out/validation.log").find("\ncashpointclosing.csv: 2 rows, 0 findings\n"),
            std::string::npos);
  EXPECT_NE(read_file(tmp / "sub/validation.log").find("\ncashpointclosing.csv: 1 rows, 0 findings\n"),
            std::string::npos);
}

// A company name of 61 characters, a payment amount with three decimals and a
// receipt of type Beleg without payments.
const char* const kFaults = R"({"cash_point_closing": {
  "number": 7,
  "taxonomy_version": "2.3",
  "head": {
    "creation_date": "2026-12-14T20:00:00+01:00",
    "business_date": "2026-12-14",
    "first_id": "1",
    "last_id": "1",
    "company": {
      "name": "Bäckerei und Konditorei Sonnenschein am Lindenweg, Filiale 01",
      "address": {"street": "Lindenweg 4", "postal_code": "04109", "city": "Leipzig", "country_code": "DEU"},
      "tax_number": "231/123/45678",
      "vat_id_number": "DE123456789",
      "location": {"name": "Filiale Lindenweg", "cash_register": {"id": "KASSE-01", "software": {},
        "vat_definitions": [{"id": 1, "percentage": 19, "description": "Regelsteuersatz"}]}}
    }
  },
  "security": {"tse": {"modules": []}},
  "cash_statement": {"business_cases": [], "payment": {"full_amount": 2.5, "cash_amount": 0,
    "payment_types": [{"type": "Unbar", "name": "EC-Karte", "amount": "2,505"}]}},
  "transactions": [{
    "head": {"id": 1, "number": 1, "type": "Beleg", "storno": false,
      "timestamp_start": "2026-12-14T08:00:00+01:00", "timestamp_end": "2026-12-14T08:00:30+01:00",
      "user": {"id": "B01", "name": "Anna"}, "closing_cash_register": {"id": "KASSE-01"}},
    "data": {"full_amount_incl_vat": 2.5, "payment_types": [],
      "amounts_per_vat_id": [{"id": 1, "incl_vat": 2.5, "excl_vat": 2.1, "vat": 0.4}],
      "lines": [{"id": 1, "business_case": {"type": "Umsatz",
          "amounts_per_vat_id": [{"id": 1, "incl_vat": 2.5, "excl_vat": 2.1, "vat": 0.4}]},
        "text": "Kaffee", "item": {"number": "1", "quantity": 1, "price_per_unit": 2.5, "group_id": "WG1",
          "group_name": "Kaffee"}}]}
  }]
}})";

// Beside the faults of the values, the fixture's closing does not add up
// with its one receipt (no business case, no payment, no signature), and the
// register's missing serial number stands as "None".
TEST(CommandLineAudit, EachFaultOfTheFixtureIsNamedAndTheExitStatusIsOne) {
  TempDir tmp;
  write_file(tmp / "faults.json", kFaults);
  auto o = run_cli(tmp, "faults.json -o out --validate");
  // Errors found by the check turn the status to 1 although the files have been written; the log
  // read below lies in the same output folder.
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  // The three breakdowns count the same nine findings: 8 errors and 1 note, by file 2 + 1 + 1 + 2
  // + 3, and by rule nine times 1. A new fault in the fixture has to be added to each of them and
  // to the log below.
  EXPECT_TRUE(ends_with(o.out,
                        "\nExport check: 8 errors, 0 warnings, 1 note, details in out/validation.log\n"
                        "cashpointclosing.csv: 2\ncashregister.csv: 1\nbusinesscases.csv: 1\npayment.csv: 2\n"
                        "transactions.csv: 3\n"
                        "Rules: text-length 1, number-decimals 1, placeholder 1, receipt-rows 1, sum-business-cases 1, "
                        "sum-payment-types 1, sum-closing-payments 1, tse-unsigned 1, classic-bon-nr 1\n"))
      << o.out;
  const std::string log = read_file(tmp / "out/validation.log");
  // Only the findings are compared, up to and including the blank line that ends them. Without
  // such a line npos + 2 wraps to 1, and the comparison fails on a single character. The amount
  // "2,505" gives two kinds of finding: its third decimal is an error of its own, and rounded to
  // 2,51 it agrees neither with the receipts' 0,00 nor with the closing's 2,50. The name is cut
  // after 60 characters, with ä counted as one.
  EXPECT_EQ(log.substr(0, log.find("\n\n") + 2),
            "error; text-length; cashpointclosing.csv; 2; NAME; \"Bäckerei und Konditorei Sonnenschein am "
            "Lindenweg, Filiale 0...\"; 61 characters, at most 60 allowed\n"
            "error; placeholder; cashregister.csv; 2; KASSE_SERIENNR; \"None\"; a placeholder where an id or name is "
            "mandatory\n"
            "error; number-decimals; payment.csv; 2; Z_ZAHLART_BETRAG; \"2,505\"; 3 decimals, at most 2 allowed\n"
            "error; receipt-rows; transactions.csv; 2; Z_KASSE_ID / Z_ERSTELLUNG / Z_NR / BON_ID; \"KASSE-01 / "
            "2026-12-14T20:00:00+01:00 / 7 / 1\"; receipt of type Beleg has no row in datapayment.csv\n"
            "error; sum-business-cases; businesscases.csv; -; Z_UMS_BRUTTO; \"KASSE-01 / 2026-12-14T20:00:00+01:00 / "
            "7 / Umsatz / 0 / 1\"; businesscases.csv: 0,00, the receipts 2,50\n"
            "error; sum-payment-types; payment.csv; 2; Z_ZAHLART_BETRAG; \"KASSE-01 / 2026-12-14T20:00:00+01:00 / 7 / "
            "Unbar / EC-Karte\"; payment.csv: 2,51, the receipts 0,00\n"
            "error; sum-closing-payments; cashpointclosing.csv; 2; Z_SE_ZAHLUNGEN; \"KASSE-01 / "
            "2026-12-14T20:00:00+01:00 / 7\"; Z_SE_ZAHLUNGEN: 2,50, payment.csv 2,51\n"
            "error; tse-unsigned; transactions.csv; 2; BON_ID; \"1\"; receipt of type Beleg has no row in "
            "transactions_tse.csv (no signature, no TSE_TA_FEHLER)\n"
            "note; classic-bon-nr; transactions.csv; -; -; \"\"; BON_NR holds the receipt id, not its number (1); the "
            "strict profile changes that (--profile strict)\n\n");
  // The check does not bring the index with it: --index-xml was not given, so no index.xml may
  // appear.
  EXPECT_FALSE(fs::exists(tmp / "out/index.xml"));
}

// The options add their own files and lines and change nothing else.
TEST(CommandLineAudit, WithoutTheOptionsFilesAndConsoleLinesStayAsTheyWere) {
  TempDir tmp;
  // Both runs share one directory but write to different folders. The second run overwrites
  // stdout.txt and stderr.txt, which does no harm because each Outcome already holds its text in
  // memory.
  auto plain = run_cli(tmp, kExamples + " -o plain");
  auto audited = run_cli(tmp, kExamples + " -o audited --index-xml --validate");
  // ASSERT rather than EXPECT: after a failed run the comparisons below would only bury the cause
  // under further failures.
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  ASSERT_EQ(audited.status, 0) << audited.out << audited.err;
  EXPECT_FALSE(fs::exists(tmp / "plain/index.xml"));
  EXPECT_FALSE(fs::exists(tmp / "plain/validation.log"));
  // The list of files comes from the program's own table, so a file added there is compared here
  // without a change to this test.
  for (const auto& spec : output_file_specs()) {
    const std::string name(spec.name);
    EXPECT_EQ(read_file(tmp / ("plain/" + name)), read_file(tmp / ("audited/" + name))) << name;
  }
  EXPECT_EQ(read_file(tmp / "plain/sum_check.log"), read_file(tmp / "audited/sum_check.log"));
  // The audited text is turned into the plain one in two steps, and their order matters: the block
  // to be removed still contains "audited", so renaming the folder first would leave it unmatched.
  std::string expected = audited.out;
  replace_all(expected,
              "index.xml written: audited/index.xml\nExport check: no errors or warnings in the twenty files; 4 notes, "
              "details in audited/validation.log\n",
              "");
  replace_all(expected, "audited", "plain");
  EXPECT_EQ(plain.out, expected);
  // The error output is compared without renaming, so it must not mention the output folder.
  EXPECT_EQ(plain.err, audited.err);
}

// The strings are plain pointers, which is enough because the cases are built from literals that
// live as long as the program.
struct BlockedCase {
  const char* name;
  const char* options;
  const char* blocked;  // made a folder, so the file cannot take its place
  const char* message;
};

// Holds no state; it only binds the test below to its parameter type.
class CommandLineAuditBlocked : public ::testing::TestWithParam<BlockedCase> {};

// A folder standing at the file's name makes the write fail for any user, root included, which
// removing write permission would not do.
TEST_P(CommandLineAuditBlocked, AFileThatCannotBeWrittenIsNamedAndTheExitStatusIsOne) {
  TempDir tmp;
  // This also creates out itself, so the run starts with an output folder that already exists.
  fs::create_directories(tmp / (std::string("out/") + GetParam().blocked));
  auto o = run_cli(tmp, kExamples + " -o out " + GetParam().options);
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  // The leading line break in the message makes it start a line of its own. On Windows its end is
  // read as "Permission denied", as in_system_words replaces it there.
  EXPECT_NE(o.out.find(test::in_system_words(GetParam().message)), std::string::npos) << o.out;
}

// The generated names become part of the test names, so each must be unique and made of letters,
// digits or underscores. The two messages begin differently because one option fails at writing
// the index and the other at checking the export.
INSTANTIATE_TEST_SUITE_P(
    Files, CommandLineAuditBlocked,
    ::testing::Values(BlockedCase{"IndexXml", "--index-xml", "index.xml",
                                  "\nCould not write index.xml: Cannot write out/index.xml: Is a directory\n"},
                      BlockedCase{"ValidationLog", "--validate", "validation.log",
                                  "\nCould not check the export: Cannot write out/validation.log: Is a directory\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
