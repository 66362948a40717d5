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

const std::string kExamples =
    "'" PC_EXAMPLES_DIR "/closing_example.json' '" PC_EXAMPLES_DIR "/closing_example_day2.json'";

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(CommandLineAudit, TheExampleGivesIndexXmlAndACleanCheckForTheOutputAndTheSubset) {
  TempDir tmp;
  auto o = run_cli(tmp, kExamples + " -o out --index-xml --validate --subset-dir sub --subset-znr 413 413");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  const auto for_output =
      o.out.find("\nindex.xml written: out/index.xml\nExport check: no findings in the twenty files.\n");
  EXPECT_NE(for_output, std::string::npos) << o.out;
  EXPECT_LT(for_output, o.out.find("\nSubsetting in sub/\n")) << o.out;
  EXPECT_TRUE(ends_with(o.out, "\nindex.xml written: sub/index.xml\nExport check: no findings in the twenty files.\n"))
      << o.out;
  for (const char* dir : {"out", "sub"}) {
    const std::string index = read_file(tmp / (std::string(dir) + "/index.xml"));
    EXPECT_NE(index.find("<Name>Bäckerei-Konditorei Hollerbach GmbH</Name>"), std::string::npos) << dir;
    EXPECT_EQ(read_file(tmp / (std::string(dir) + "/validation.log")).rfind("cashpointclosing.csv: ", 0), 0u) << dir;
  }
  EXPECT_EQ(read_file(tmp / "out/validation.log").rfind("cashpointclosing.csv: 2 rows, 0 findings\n", 0), 0u);
  EXPECT_EQ(read_file(tmp / "sub/validation.log").rfind("cashpointclosing.csv: 1 rows, 0 findings\n", 0), 0u);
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

TEST(CommandLineAudit, EachFaultOfTheFixtureIsOneFindingAndTheExitStatusIsOne) {
  TempDir tmp;
  write_file(tmp / "faults.json", kFaults);
  auto o = run_cli(tmp, "faults.json -o out --validate");
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_TRUE(ends_with(o.out,
                        "\nExport check: 3 finding(s), details in out/validation.log\n"
                        "cashpointclosing.csv: 1\npayment.csv: 1\ntransactions.csv: 1\n"))
      << o.out;
  const std::string log = read_file(tmp / "out/validation.log");
  EXPECT_EQ(log.substr(0, log.find("\n\n") + 2),
            "cashpointclosing.csv; 2; NAME; \"Bäckerei und Konditorei Sonnenschein am Lindenweg, Filiale 0...\"; "
            "61 characters, at most 60 allowed\n"
            "payment.csv; 2; Z_ZAHLART_BETRAG; \"2,505\"; 3 decimals, at most 2 allowed\n"
            "transactions.csv; 2; Z_KASSE_ID / Z_ERSTELLUNG / Z_NR / BON_ID; \"KASSE-01 / 2026-12-14T20:00:00+01:00 "
            "/ 7 / 1\"; receipt of type Beleg has no row in datapayment.csv\n\n");
  EXPECT_FALSE(fs::exists(tmp / "out/index.xml"));
}

// The options add their own files and lines and change nothing else.
TEST(CommandLineAudit, WithoutTheOptionsFilesAndConsoleLinesStayAsTheyWere) {
  TempDir tmp;
  auto plain = run_cli(tmp, kExamples + " -o plain");
  auto audited = run_cli(tmp, kExamples + " -o audited --index-xml --validate");
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  ASSERT_EQ(audited.status, 0) << audited.out << audited.err;
  EXPECT_FALSE(fs::exists(tmp / "plain/index.xml"));
  EXPECT_FALSE(fs::exists(tmp / "plain/validation.log"));
  for (const auto& spec : output_file_specs()) {
    const std::string name(spec.name);
    EXPECT_EQ(read_file(tmp / ("plain/" + name)), read_file(tmp / ("audited/" + name))) << name;
  }
  EXPECT_EQ(read_file(tmp / "plain/sum_check.log"), read_file(tmp / "audited/sum_check.log"));
  std::string expected = audited.out;
  replace_all(expected, "index.xml written: audited/index.xml\nExport check: no findings in the twenty files.\n", "");
  replace_all(expected, "audited", "plain");
  EXPECT_EQ(plain.out, expected);
  EXPECT_EQ(plain.err, audited.err);
}

struct BlockedCase {
  const char* name;
  const char* options;
  const char* blocked;  // made a folder, so the file cannot take its place
  const char* message;
};

class CommandLineAuditBlocked : public ::testing::TestWithParam<BlockedCase> {};

TEST_P(CommandLineAuditBlocked, AFileThatCannotBeWrittenIsNamedAndTheExitStatusIsOne) {
  TempDir tmp;
  fs::create_directories(tmp / (std::string("out/") + GetParam().blocked));
  auto o = run_cli(tmp, kExamples + " -o out " + GetParam().options);
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE(o.out.find(GetParam().message), std::string::npos) << o.out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, CommandLineAuditBlocked,
    ::testing::Values(BlockedCase{"IndexXml", "--index-xml", "index.xml",
                                  "\nCould not write index.xml: Cannot write out/index.xml: Is a directory\n"},
                      BlockedCase{"ValidationLog", "--validate", "validation.log",
                                  "\nCould not check the export: Cannot write out/validation.log: Is a directory\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
