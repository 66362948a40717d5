// The strict profile as parser_console offers it, on the bundled example
// closings: a clean export check, and the same files whatever the order of
// the documents.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.h"
#include "fileset/file_table.h"
#include "test_support.h"

namespace pc {
namespace {

using test::csv_lines;
using test::read_file;
using test::run_cli;
using test::TempDir;

const std::string kDay1 = "'" PC_EXAMPLES_DIR "/closing_example.json'";
const std::string kDay2 = "'" PC_EXAMPLES_DIR "/closing_example_day2.json'";

TEST(CommandLineProfile, TheExamplesUnderStrictPassTheExportCheck) {
  TempDir tmp;
  auto o = run_cli(tmp, "--profile strict --validate --index-xml " + kDay1 + " " + kDay2 + " -o out");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("Export check: no findings in the twenty files."), std::string::npos) << o.out;
  // The order (58307) is kept, with its signature row.
  EXPECT_NE(read_file(tmp / "out/transactions.csv").find(";58307;3823;AVBestellung;"), std::string::npos);
  EXPECT_NE(read_file(tmp / "out/transactions_tse.csv").find(";58307;"), std::string::npos);
}

// A café day with a line of each of the 25 business-case types, a customer,
// an agency sale, a failed signature module and a training receipt: strict
// writes every line and what classic has no place for.
TEST(CommandLineProfile, EveryPositionOfTheCafeDayUnderStrict) {
  TempDir tmp;
  auto o = run_cli(tmp, "--profile strict --validate '" PC_EXAMPLES_DIR "/closing_every_position.json' -o out");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("Export check: no findings in the twenty files."), std::string::npos) << o.out;
  const auto lines = csv_lines(tmp / "out/lines.csv");
  EXPECT_EQ(lines.size(), 1u + 37u) << "one row per line of the input";
  const std::string transactions = read_file(tmp / "out/transactions.csv");
  EXPECT_NE(transactions.find(";Hafenmeisterei Konstanz;K-1042;Kunde;Hafenstraße 1;78462;Konstanz;DEU;DE812345678;"),
            std::string::npos);
  EXPECT_NE(read_file(tmp / "out/lines.csv").find(";Tageskarte Linienbus;;Umsatz;Fahrkarten;0;0;1;BUS-TK;"),
            std::string::npos);
  EXPECT_NE(read_file(tmp / "out/transactions_tse.csv").find(";58326;1;;;;Kassenbeleg-V1;;;TSE nicht erreichbar"),
            std::string::npos);
  EXPECT_NE(read_file(tmp / "out/datapayment.csv").find(";58319;Guthabenkarte;Kundenkarte;"), std::string::npos);
}

TEST(CommandLineProfile, StrictGivesTheSameFilesWhateverTheOrderOfTheDocuments) {
  TempDir tmp;
  auto a = run_cli(tmp, "--profile strict " + kDay1 + " " + kDay2 + " -o a");
  auto b = run_cli(tmp, "--profile strict " + kDay2 + " " + kDay1 + " -o b");
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  ASSERT_EQ(b.status, 0) << b.out << b.err;
  for (const auto& spec : output_file_specs()) {
    const std::string name(spec.name);
    EXPECT_EQ(read_file(tmp / ("a/" + name)), read_file(tmp / ("b/" + name))) << name;
  }
}

TEST(CommandLineProfile, ClassicIsTheDefault) {
  TempDir tmp;
  auto given = run_cli(tmp, "--profile classic " + kDay1 + " -o given");
  auto plain = run_cli(tmp, kDay1 + " -o plain");
  ASSERT_EQ(given.status, 0) << given.out << given.err;
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  for (const auto& spec : output_file_specs()) {
    const std::string name(spec.name);
    EXPECT_EQ(read_file(tmp / ("given/" + name)), read_file(tmp / ("plain/" + name))) << name;
  }
  // Classic repeats the receipt id as its number.
  EXPECT_NE(csv_lines(tmp / "plain/transactions.csv").at(1).find(";58301;58301;Beleg;"), std::string::npos);
}

}  // namespace
}  // namespace pc
