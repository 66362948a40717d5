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
