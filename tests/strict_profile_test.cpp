// The strict profile against the classic one, through whole runs: each
// rule on the one receipt fixture varied where the rule shows, the
// references across receipts and documents, the certificate columns, the
// order of the documents, and the subset by business day.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "after_run/medium/index_xml.h"
#include "after_run/subsetting/subsetting.h"
#include "parser_console.h"
#include "report/run_log.h"
#include "transaction_support.h"

namespace pc {
namespace {

using test::closing_with;
using test::contains;
using test::csv_lines;
using test::read_file;
using test::receipt;
using test::receipt_number;
using test::Replacements;
using test::TempDir;
using test::varied;
using test::write_file;

// Converts the documents (closing texts), given in this order, into `out`.
RunResult convert(const TempDir& tmp, const std::vector<std::string>& documents, Profile profile,
                  const std::string& out = "out") {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    // The files are named by position, so a second call with the same folder overwrites the inputs
    // of the first.
    paths.push_back(tmp / ("c" + std::to_string(i) + ".json"));
    write_file(paths.back(), documents[i]);
  }
  // The run log is shared by the whole process. It is cleared before the run, so entries of an
  // earlier test do not count, and again afterwards, so none are left for the next.
  runlog::reset();
  ConversionRequest request{paths, tmp / out};
  request.profile = profile;
  ::testing::internal::CaptureStdout();
  // The request is moved from and must not be used after this. What the run prints is captured and
  // thrown away; callers judge by the result and the files.
  RunResult result = runParser(std::move(request));
  std::fflush(stdout);
  ::testing::internal::GetCapturedStdout();
  runlog::reset();
  return result;
}

// The record lines of a file, without the header.
std::vector<std::string> rows(const TempDir& tmp, const std::string& out, OutFile file) {
  auto lines = csv_lines(tmp / (out + "/" + std::string(spec_of(file).name)));
  // Erasing from an empty vector is undefined, so a file without even a header passes through as
  // no rows.
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

// One rule: the fixture varied where it shows, the file it shows in, and
// a part of the row each profile writes (empty: the file has no row).
struct RuleCase {
  const char* name;
  Replacements changes;
  OutFile file;
  std::string classic;
  std::string strict;
};

std::ostream& operator<<(std::ostream& os, const RuleCase& c) { return os << c.name; }

// Each case runs one document through both profiles, so a rule is pinned down by the difference
// between the two expected texts and not by one of them alone.
class StrictRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(StrictRuleTest, WritesTheColumnAsEachProfileDefinesIt) {
  const std::string document = varied(closing_with({receipt()}), GetParam().changes);
  for (const Profile profile : {Profile::classic, Profile::strict}) {
    // A folder for each profile, so the strict pass cannot read a file that the classic one wrote.
    TempDir tmp;
    const RunResult result = convert(tmp, {document}, profile);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.profile, profile);
    const std::string& expected = profile == Profile::strict ? GetParam().strict : GetParam().classic;
    const auto written = rows(tmp, "out", GetParam().file);
    if (expected.empty()) {
      // The streamed message is evaluated only when the check fails, so front() is not called on
      // an empty vector.
      EXPECT_TRUE(written.empty()) << profile_name(profile) << ": " << written.front();
      continue;
    }
    // Has to stop the test here, because front() below needs a row.
    ASSERT_EQ(written.size(), 1u) << profile_name(profile);
    EXPECT_TRUE(contains(written.front(), expected)) << profile_name(profile) << ": " << written.front();
  }
}

// The decimal comma in the description is what makes the profiles differ: classic writes 19.0% and
// strict leaves 19,0% alone.
const char* const kVatDefinition =
    R"("vat_definitions": [{"id": 1, "percentage": 19, "description": "Regelsteuersatz 19,0%"}])";

// The expected parts mostly start and end with a separator, so a longer or shorter cell would not
// match. An amount of 1234.5 becomes 1.234,50 in classic and 1234,50 in strict; a unit price of
// 1.899 is rounded to 1,90 in classic and kept in strict. The net and tax of the rounding case,
// 10.0049 and 1.8951, add up to 11.9, so the gross cell is 11,90 in both. A receipt whose business
// case is named Bestellung has no row in classic, while strict keeps it along with its signature.
INSTANTIATE_TEST_SUITE_P(
    Rules, StrictRuleTest,
    ::testing::Values(
        RuleCase{"ReceiptNumber", {}, OutFile::transactions, ";T-17;T-17;Beleg;", ";T-17;17;Beleg;"},
        RuleCase{"AmountWithoutDigitGrouping",
                 {{R"("full_amount_incl_vat": 11.9)", R"("full_amount_incl_vat": 1234.5)"}},
                 OutFile::transactions,
                 ";1.234,50;",
                 ";1234,50;"},
        RuleCase{"UnitPriceKeepsTheDecimalsItsAccuracyAllows",
                 {{R"("price_per_unit": 11.9)", R"("price_per_unit": 1.899)"}},
                 OutFile::lines,
                 ";stück;1,90",
                 ";1,000;;;1,899"},
        RuleCase{"AmountBeyondTheAccuracyIsRounded",
                 {{R"("excl_vat": 10.0, "vat": 1.9}]},)", R"("excl_vat": 10.0049, "vat": 1.8951}]},)"}},
                 OutFile::lines_vat,
                 ";11,90;10,00;1,90",
                 ";11,90;10,0049;1,8951"},
        RuleCase{"QuantitiesWithThreeDecimals",
                 {{R"("quantity": 1,)", R"("quantity": 2.5,)"}},
                 OutFile::lines,
                 "Backwaren;2,500;1,000;",
                 "Backwaren;2,500;;;"},
        RuleCase{"VatDescriptionAsGiven",
                 {{R"("vat_definitions": [])", kVatDefinition}},
                 OutFile::vat,
                 ";1;19,00;Regelsteuersatz 19.0%",
                 ";1;19,00;Regelsteuersatz 19,0%"},
        RuleCase{"TextWithALineFeedAsGiven",
                 {{R"("text": "Brot")", R"("text": "Brot\nfrisch")"}},
                 OutFile::lines,
                 ";\"Brot;frisch\";",
                 ";\"Brot\nfrisch\";"},
        RuleCase{"PriceFindingBase",
                 {{R"("group_name": "Backwaren"})",
                   R"("group_name": "Backwaren", "base_amounts_per_vat_id": [{"id": 1, "incl_vat": 13.0}]})"}},
                 OutFile::itemamounts,
                 ";1;base;1;13,00;;",
                 ";1;base_amount;1;13,00;;"},
        RuleCase{"PriceFindingDiscount",
                 {{R"("group_name": "Backwaren"})",
                   R"("group_name": "Backwaren", "discounts_per_vat_id": [{"id": 1, "incl_vat": -1.1}]})"}},
                 OutFile::itemamounts,
                 ";1;discount;1;-1,10;;",
                 ";1;discount;1;-1,10;;"},
        RuleCase{"PriceFindingExtra",
                 {{R"("group_name": "Backwaren"})",
                   R"("group_name": "Backwaren", "extra_amounts_per_vat_id": [{"id": 1, "incl_vat": 0.5}]})"}},
                 OutFile::itemamounts,
                 ";1;extra;1;0,50;;",
                 ";1;extra_amount;1;0,50;;"},
        RuleCase{"OrderKeptWithItsReceipt",
                 {{R"("business_case": {"type": "Umsatz",)",
                   R"("business_case": {"type": "Umsatz", "name": "Bestellung",)"}},
                 OutFile::transactions,
                 "",
                 ";T-17;17;Beleg;"},
        RuleCase{"OrderKeptWithItsSignature",
                 {{R"("business_case": {"type": "Umsatz",)",
                   R"("business_case": {"type": "Umsatz", "name": "Bestellung",)"}},
                 OutFile::transactions_tse,
                 "",
                 ";T-17;1;5;L1;L2;Kassenbeleg-V1;42;SIG;;"}),
    [](const auto& info) { return std::string(info.param.name); });

// A receipt of the fixture with the head reference `reference` (JSON).
std::string referring(int n, const std::string& reference) {
  // The reference is spliced in unescaped behind the user, so it must be complete JSON. A head
  // reference is a single object, whereas the line references in the cases below are lists.
  return receipt_number(n, {{R"("user": {"id": "U1", "name": "Ada"}})",
                             R"("user": {"id": "U1", "name": "Ada"}, "references": )" + reference + "}"}});
}

// One referring receipt and the end of the row it must produce in each profile. Every case yields
// exactly one row in references.csv.
struct ReferenceCase {
  const char* name;
  std::vector<std::string> documents;  // in the order given
  std::string classic;                 // the references.csv row from REF_TYP on
  std::string strict;
  bool classic_stop = false;  // classic notes a condition that ends with exit status 2
};

std::ostream& operator<<(std::ostream& os, const ReferenceCase& c) { return os << c.name; }

class StrictReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(StrictReferenceTest, NamesTheReceiptByItsIdAndItsClosing) {
  for (const Profile profile : {Profile::classic, Profile::strict}) {
    TempDir tmp;
    const RunResult result = convert(tmp, GetParam().documents, profile);
    ASSERT_TRUE(result.ok) << result.message;
    // Equality in both directions: classic must note a stop condition where the case says so and
    // none elsewhere, and strict must not note one in any case.
    EXPECT_EQ(!result.stop_conditions.empty(), profile == Profile::classic && GetParam().classic_stop)
        << profile_name(profile);
    const auto written = rows(tmp, "out", OutFile::references);
    ASSERT_EQ(written.size(), 1u) << profile_name(profile);
    const std::string& expected = profile == Profile::strict ? GetParam().strict : GetParam().classic;
    // Anchored at the end of the row, so anything written after the receipt's id would fail; the
    // columns before REF_TYP are left unchecked.
    EXPECT_TRUE(written.front().ends_with(expected)) << profile_name(profile) << ": " << written.front();
  }
}

// Gives only a type and an id, so a date, register or closing number that shows up in the row was
// filled in by the run.
const std::string kToT16 = R"({"type": "Transaktion", "id": "T-16"})";

// Classic turns T-16 into the number 16 only when that receipt came earlier in the run; otherwise
// it writes the id as given and, for these head references, notes a stop condition. Strict also
// finds a receipt that comes later, even in a later document, and fills in its closing's creation
// time, register and number. Values the reference brings along, such as K-9 and 3, stay, except
// the date, which the closing's time replaces. An id that is a list or an object is written as
// JSON, quoted for CSV in strict only.
INSTANTIATE_TEST_SUITE_P(
    References, StrictReferenceTest,
    ::testing::Values(
        ReferenceCase{"EarlierReceiptClosingFilledIn",
                      {closing_with({receipt_number(16), referring(17, kToT16)})},
                      ";Transaktion;;;;;16",
                      ";Transaktion;;2026-12-14T20:00:00+01:00;KASSE-01;7;T-16"},
        ReferenceCase{
            "TheDateIsTheClosingsOfAReceiptInTheRun",
            {closing_with({receipt_number(16), referring(17, R"({"type": "Transaktion", "id": "T-16", "name": "Storno",
                                                      "date": "2026-12-14T09:00:00", "cash_register_id": "K-9",
                                                      "cash_point_closing": 3})")})},
            ";Transaktion;Storno;2026-12-14T09:00:00;K-9;3;16",
            ";Transaktion;Storno;2026-12-14T20:00:00+01:00;K-9;3;T-16"},
        ReferenceCase{"WhatTheReferenceGivesStaysOutsideTheRun",
                      {closing_with({referring(17, R"({"type": "Transaktion", "id": "T-16", "name": "Storno",
                                                      "date": "2026-12-14T09:00:00", "cash_register_id": "K-9",
                                                      "cash_point_closing": 3})")})},
                      ";Transaktion;Storno;2026-12-14T09:00:00;K-9;3;T-16",
                      ";Transaktion;Storno;2026-12-14T09:00:00;K-9;3;T-16",
                      true},
        ReferenceCase{"LaterReceipt",
                      {closing_with({referring(17, kToT16), receipt_number(16)})},
                      ";Transaktion;;;;;T-16",
                      ";Transaktion;;2026-12-14T20:00:00+01:00;KASSE-01;7;T-16",
                      true},
        ReferenceCase{"ReceiptOfALaterDocument",
                      {closing_with({referring(17, kToT16)}, 7), closing_with({receipt_number(16)}, 8)},
                      ";Transaktion;;;;;T-16",
                      ";Transaktion;;2026-12-14T20:00:00+01:00;KASSE-01;8;T-16",
                      true},
        ReferenceCase{"ReceiptOutsideTheRun",
                      {closing_with({referring(17, kToT16)})},
                      ";Transaktion;;;;;T-16",
                      ";Transaktion;;;;;T-16",
                      true},
        ReferenceCase{
            "ExternalDocumentIsNotFilledIn",
            {closing_with({receipt_number(16), referring(17, R"({"type": "ExterneRechnung", "id": "T-16"})")})},
            ";ExterneRechnung;;;;;16",
            ";ExterneRechnung;;;;;T-16"},
        // An id that is no number and no text names no receipt, whatever
        // receipt id it would compare equal to: written as the input gives it.
        ReferenceCase{"TrueNamesNoReceiptWhoseIdIs1",
                      {closing_with({receipt({{R"("id": "T-17", "number": 17)", R"("id": 1, "number": 17)"}}),
                                     referring(18, R"({"type": "Transaktion", "id": true})")})},
                      ";Transaktion;;;;;true",
                      ";Transaktion;;;;;true",
                      true},
        ReferenceCase{
            "ObjectIdWrittenAsGiven",
            {closing_with({receipt_number(16), referring(17, R"({"type": "Transaktion", "id": {"bon": 16}})")})},
            ";Transaktion;;;;;{\"bon\":16}",
            ";Transaktion;;;;;\"{\"\"bon\"\":16}\"",
            true},
        ReferenceCase{"ListIdWrittenAsGiven",
                      {closing_with({receipt({{R"("id": "T-17", "number": 17)", R"("id": 1, "number": 17)"}}),
                                     referring(18, R"({"type": "Transaktion", "id": [1, "a"]})")})},
                      ";Transaktion;;;;;[1,\"a\"]",
                      ";Transaktion;;;;;\"[1,\"\"a\"\"]\"",
                      true},
        ReferenceCase{
            "LineReferenceIdFalse",
            {closing_with(
                {receipt_number(16),
                 receipt_number(17,
                                {{R"("lines": [{"id": 1,)",
                                  R"("lines": [{"id": 1, "references": [{"type": "Transaktion", "id": false}],)"}})})},
            ";1;Transaktion;;;;;false",
            ";1;Transaktion;;;;;false"},
        ReferenceCase{"LineReference",
                      {closing_with({receipt_number(16), receipt_number(17, {{R"("lines": [{"id": 1,)",
                                                                              R"("lines": [{"id": 1, "references": [)" +
                                                                                  kToT16 + "],"}})})},
                      ";1;Transaktion;;;;;16",
                      ";1;Transaktion;;2026-12-14T20:00:00+01:00;KASSE-01;7;T-16"}),
    [](const auto& info) { return std::string(info.param.name); });

// A closing whose one signature module carries `certificate` (no readable
// certificate: the key column stays empty).
std::string closing_with_certificate(const std::string& certificate) {
  // Exchanges the empty module list for one module and adds the encoding that a module needs. The
  // certificate goes unescaped into a JSON string, so it must be free of quotes and backslashes.
  return varied(
      closing_with({receipt()}),
      {{R"("security": {"tse": {"modules": []}})",
        R"("security": {"tse": {"process_data_encoding": "UTF-8", "modules": [{"id": 1, "serial_number": "S-1",
                     "signature_algorithm": "ecdsa-plain-SHA256", "log_time_format": "unixTime", "certificate": ")" +
            certificate + R"("}]}})"}});
}

// Cuts at every semicolon without regard to quotes, so it suits only rows in which no quoted cell
// contains one. Empty cells are kept: "a;;" gives "a" and two empty cells, and an empty line gives
// one empty cell.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  // The step moves start behind the semicolon just found and searches on from there, both in one
  // expression.
  for (auto end = line.find(';'); end != std::string::npos; end = line.find(';', start = end + 1))
    cells.push_back(line.substr(start, end - start));
  // The last cell has no semicolon behind it, so the loop leaves it over.
  cells.push_back(line.substr(start));
  return cells;
}

// A certificate length and the header names strict must declare for it.
struct CertificateCase {
  std::size_t characters;
  std::vector<std::string> strict_columns;  // the certificate columns of tse.csv
};

class CertificateColumnsTest : public ::testing::TestWithParam<CertificateCase> {};

TEST_P(CertificateColumnsTest, StrictCutsPiecesOfAThousandAndDeclaresTheColumns) {
  std::string certificate;
  // The letter changes every thousand characters, A for the first thousand, B for the second and
  // so on, so pieces that are swapped, repeated or cut at the wrong place show up when they are
  // joined again.
  for (std::size_t i = 0; i < GetParam().characters; ++i) certificate.push_back("ABCDEFGHIJ"[i / 1000 % 10]);
  TempDir tmp;
  ASSERT_TRUE(convert(tmp, {closing_with_certificate(certificate)}, Profile::strict).ok);
  const auto lines = csv_lines(tmp / "out/tse.csv");
  ASSERT_EQ(lines.size(), 2u);
  const auto header = split(lines[0]);
  const auto cells = split(lines[1]);
  // The certificate columns start at index 9, behind nine fixed ones, and run to the end of the
  // header. A new column in front of them would shift this index and those below.
  const std::vector<std::string> columns(header.begin() + 9, header.end());
  EXPECT_EQ(columns, GetParam().strict_columns);
  // Must hold before the loop, which uses the index of a cell to name its header.
  ASSERT_EQ(cells.size(), header.size());
  std::string joined;
  for (std::size_t i = 9; i < cells.size(); ++i) {
    EXPECT_LE(cells[i].size(), 1000u) << header[i];
    joined += cells[i];
  }
  // Together with the limit of 1000 per cell this shows that nothing is lost, doubled or reordered
  // by the cutting.
  EXPECT_EQ(joined, certificate);

  // index.xml declares exactly the columns tse.csv has.
  const std::string index = read_file(write_index_xml(tmp / "out", {}));
  for (const auto& name : columns) EXPECT_EQ(test::count_of(index, "<Name>" + name + "</Name>"), 1u) << name;
  // The loop above would not notice a surplus column in the index; counting the common start of
  // the names does.
  EXPECT_EQ(test::count_of(index, "<Name>TSE_ZERTIFIKAT_"), columns.size());

  // Classic keeps two columns, the second with everything after the first thousand.
  TempDir classic;
  ASSERT_TRUE(convert(classic, {closing_with_certificate(certificate)}, Profile::classic).ok);
  const auto classic_cells = split(csv_lines(classic / "out/tse.csv").at(1));
  // Nine fixed columns and two for the certificate, whatever its length.
  ASSERT_EQ(classic_cells.size(), 11u);
  // With 1000 characters the second column is empty; with 4316 it holds the remaining 3316 in a
  // single cell.
  EXPECT_EQ(classic_cells[10], certificate.size() > 1000 ? certificate.substr(1000) : "");
}

// A certificate of exactly 1000 characters still gets two columns, so two is the least strict
// declares. 2001 characters need a third column for a single character, and 4316 make four full
// pieces and one of 316. The length serves as the test's name, so each may occur only once.
INSTANTIATE_TEST_SUITE_P(
    Lengths, CertificateColumnsTest,
    ::testing::Values(CertificateCase{1000, {"TSE_ZERTIFIKAT_I", "TSE_ZERTIFIKAT_II"}},
                      CertificateCase{1001, {"TSE_ZERTIFIKAT_I", "TSE_ZERTIFIKAT_II"}},
                      CertificateCase{2001, {"TSE_ZERTIFIKAT_I", "TSE_ZERTIFIKAT_II", "TSE_ZERTIFIKAT_III"}},
                      CertificateCase{4316,
                                      {"TSE_ZERTIFIKAT_I", "TSE_ZERTIFIKAT_II", "TSE_ZERTIFIKAT_III",
                                       "TSE_ZERTIFIKAT_IV", "TSE_ZERTIFIKAT_V"}}),
    [](const auto& info) { return std::to_string(info.param.characters); });

// The header is written once for all rows, so the number of columns depends on every document of
// the run, not on the first one. 2500 characters need three columns, and the row of the short
// certificate must be filled up with two empty cells to match.
TEST(StrictProfile, TheLongestCertificateOfTheRunFixesTheColumnsOfEveryRow) {
  TempDir tmp;
  ASSERT_TRUE(convert(tmp,
                      {closing_with_certificate("SHORT"), varied(closing_with_certificate(std::string(2500, 'L')),
                                                                 {{R"("number": 7)", R"("number": 8)"}})},
                      Profile::strict)
                  .ok);
  const auto lines = csv_lines(tmp / "out/tse.csv");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with(";TSE_ZERTIFIKAT_I;TSE_ZERTIFIKAT_II;TSE_ZERTIFIKAT_III"));
  EXPECT_TRUE(lines[1].ends_with(";SHORT;;")) << lines[1];
  // The semicolon in front fixes the length of the last piece at 500, what is left after two full
  // thousands. Only the end of the row is printed on failure, since the whole would flood the
  // report.
  EXPECT_TRUE(lines[2].ends_with(";" + std::string(500, 'L'))) << lines[2].substr(lines[2].size() - 20);
}

TEST(StrictProfile, TheFilesDoNotDependOnTheOrderOfTheDocuments) {
  // Z numbers 9 and 10: as texts, 10 would come first.
  const std::string nine =
      closing_with({receipt_number(1), referring(2, R"({"type": "Transaktion", "id": "T-3"})")}, 9);
  // Holds the receipt T-3 that the other closing refers to, so the reference has to be resolved
  // across documents, once backwards and once forwards.
  const std::string ten = closing_with({receipt_number(3)}, 10);
  TempDir tmp;
  // The two calls swap the contents of c0.json and c1.json, so neither the order of the paths nor
  // their names can stand in for the order of the closings.
  ASSERT_TRUE(convert(tmp, {ten, nine}, Profile::strict, "a").ok);
  ASSERT_TRUE(convert(tmp, {nine, ten}, Profile::strict, "b").ok);
  // Goes through the table of output files, so a file added to it is compared without a change
  // here.
  for (const auto& spec : output_file_specs()) {
    const std::string name(spec.name);
    EXPECT_EQ(read_file(tmp / ("a/" + name)), read_file(tmp / ("b/" + name))) << name;
  }
  const auto closings = rows(tmp, "a", OutFile::cashpointclosing);
  ASSERT_EQ(closings.size(), 2u);
  EXPECT_TRUE(contains(closings[0], ";9;")) << "register, then Z number by value";
}

// Builds its request by hand because convert has no way to pass a stop flag.
TEST(StrictProfile, AStopDuringTheFirstPassWritesNothing) {
  TempDir tmp;
  write_file(tmp / "c.json", closing_with({receipt()}));
  // Set before the run starts, so the stop is seen before the first document. The request holds
  // only the address, so the flag must outlive the run.
  const std::atomic<bool> stop{true};
  ConversionRequest request{{tmp / "c.json"}, tmp / "out"};
  request.profile = Profile::strict;
  request.stop = &stop;
  runlog::reset();
  ::testing::internal::CaptureStdout();
  const RunResult result = runParser(std::move(request));
  ::testing::internal::GetCapturedStdout();
  runlog::reset();
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.cancelled);
  // The message names the document that would have been next, here the only one.
  EXPECT_EQ(result.message, "Cancelled before " + (tmp / "c.json") + "; nothing was converted");
  // A cancelled run must not leave even a header behind; transactions.csv stands for the output
  // files.
  EXPECT_FALSE(std::filesystem::exists(tmp / "out/transactions.csv"));
}

// Two closings created on 15 December: Z 7 shortly after midnight for the
// business day of the 14th, Z 8 in the evening without a business day of
// its own.
class BusinessDaySubset : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string late = closing_with({receipt_number(1)}, 7);
    // Only the creation time moves, to twenty minutes past midnight on the 15th. The business day
    // in the closing stays the 14th, and this gap is what the tests below work with.
    test::replace_all(late, "2026-12-14T20:00:00+01:00", "2026-12-15T00:20:00+01:00");
    std::string evening = closing_with({receipt_number(2)}, 8);
    test::replace_all(evening, "2026-12-14T20:00:00+01:00", "2026-12-15T20:00:00+01:00");
    // An empty business day makes the subset fall back on the creation date, the 15th.
    test::replace_all(evening, R"("business_date": "2026-12-14")", R"("business_date": "")");
    // The subsets are cut from this export in the folder out, so a failed conversion must end the
    // test here.
    ASSERT_TRUE(convert(tmp, {late, evening}, Profile::classic).ok);
  }

  // The Z numbers of the subset's rows in `file`; the result's empty flag.
  std::vector<std::string> kept(const std::string& mode, const std::string& from, const std::string& to, OutFile file,
                                bool* empty = nullptr) {
    ::testing::internal::CaptureStdout();
    // The first path is the folder the subset is written to and the last the export it is cut
    // from. Repeated calls share the folder sub, so each subset has to replace the files of the
    // one before.
    const RunResult result = runSubParser({tmp / "sub", mode, from, to, tmp / "out"});
    ::testing::internal::GetCapturedStdout();
    runlog::reset();
    EXPECT_TRUE(result.ok) << result.message;
    // Callers that do not ask for the flag leave the pointer null.
    if (empty) *empty = result.empty_subset;
    std::vector<std::string> z;
    // The closing number is the third cell in each of the files asked for here. at throws on a
    // shorter row instead of reading past its end.
    for (const auto& row : rows(tmp, "sub", file)) z.push_back(split(row).at(2));
    return z;
  }

  // GoogleTest builds a new fixture object for each test, so every test has its own folder and its
  // own export.
  TempDir tmp;
};

// Receipts, lines and signatures must follow the business day of their closing: a range of the
// 14th alone keeps closing 7 in all four files, although it was created on the 15th.
TEST_F(BusinessDaySubset, CutsByTheBusinessDayInEveryFile) {
  for (OutFile file : {OutFile::cashpointclosing, OutFile::transactions, OutFile::lines, OutFile::transactions_tse})
    EXPECT_EQ(kept(std::string(kSubsetByBusinessDay), "14/12/2026", "14/12/2026", file), std::vector<std::string>{"7"})
        << spec_of(file).name;
  EXPECT_EQ(kept(std::string(kSubsetByBusinessDay), "15/12/2026", "15/12/2026", OutFile::cashpointclosing),
            std::vector<std::string>{"8"})
      << "no business day of its own: the creation date";
}

// Neither closing was created on the 14th, so that range is empty. The 15th holds both, closing 7
// from 00:20 and closing 8 from 20:00.
TEST_F(BusinessDaySubset, ByCreationDateTheLateClosingIsMissingAndTheSubsetIsEmpty) {
  // Starts out false and is true before the second call, so each expected value has to be set by
  // the run itself.
  bool empty = false;
  EXPECT_TRUE(kept(std::string(kSubsetByDate), "14/12/2026", "14/12/2026", OutFile::cashpointclosing, &empty).empty());
  EXPECT_TRUE(empty);
  EXPECT_EQ(kept(std::string(kSubsetByDate), "15/12/2026", "15/12/2026", OutFile::cashpointclosing, &empty),
            (std::vector<std::string>{"7", "8"}));
  EXPECT_FALSE(empty);
}

}  // namespace
}  // namespace pc
