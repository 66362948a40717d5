// --summary: the hand-over page as a tax adviser and an auditor see it. The
// page is read back with libxml2's HTML parser and its figures are held
// against the written files (cashpointclosing.csv, businesscases.csv) and
// the archive; a planted difference must show in red; names that would
// overwrite an input or a file of the medium are refused. One test prints
// the page with a headless browser, as a person would, and reads the PDF.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "after_run/export_check/export_findings.h"
#include "cli_support.h"
#include "fileset/csv_table.h"
#include "fileset/sha256.h"
#include "test_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using test::read_file;
using test::run_cli;
using test::TempDir;
using test::write_file;

// Single quotes keep each path one argument even if the directory has a space. PC_EXAMPLES_DIR
// must be a string literal, because it is joined to its neighbours at compile time.
const std::string kExamples =
    "'" PC_EXAMPLES_DIR "/closing_example.json' '" PC_EXAMPLES_DIR "/closing_example_day2.json'";

// The page parsed; errors other than tags HTML 4 does not know (section,
// svg) are faults of the page.
class Page {
 public:
  // The handler is libxml2 state outside this object and holds a raw pointer to it. It is
  // therefore set just before the parse and cleared right after, so a later parse elsewhere can't
  // push messages into a Page that is gone. The errors vector is already constructed here, since
  // members are built before the constructor body runs.
  explicit Page(const std::string& text) {
    xmlSetStructuredErrorFunc(this, [](void* self, xmlErrorPtr e) {
      if (e->code != XML_HTML_UNKNOWN_TAG) static_cast<Page*>(self)->errors.push_back(e->message);
    });
    // HTML_PARSE_NONET keeps the parser off the network, and HTML_PARSE_NOBLANKS drops nodes that
    // hold only white space. The encoding is given here, so it does not depend on what the page
    // declares.
    doc_ = htmlReadMemory(text.data(), static_cast<int>(text.size()), "summary.html", "UTF-8",
                          HTML_PARSE_NONET | HTML_PARSE_NOBLANKS);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
  }
  // The Page owns the tree. Copying is deleted because two objects with the same doc_ would free
  // it twice. A null doc_ after a failed parse is fine for xmlFreeDoc.
  ~Page() { xmlFreeDoc(doc_); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  bool parsed() const { return doc_ != nullptr; }

  // Gives the text of each matching node, elements and attributes alike, so "/html/@lang" yields
  // the attribute's value. No match gives an empty vector, and so does an expression that does not
  // evaluate to a node set.
  std::vector<std::string> texts(const std::string& xpath) const {
    std::vector<std::string> out;
    xmlXPathContextPtr context = xmlXPathNewContext(doc_);
    xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    // Both tests are needed: the result is null when evaluation fails, and its node set can be
    // null when nothing matched.
    if (found && found->nodesetval)
      for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
        // xmlNodeGetContent hands over a new buffer that the caller must release with xmlFree.
        // Null content still adds an empty string, so the vector's size equals the number of
        // nodes, which rows() counts on.
        xmlChar* content = xmlNodeGetContent(found->nodesetval->nodeTab[i]);
        out.emplace_back(content ? reinterpret_cast<const char*>(content) : "");
        xmlFree(content);
      }
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(context);
    return out;
  }

  // The cells of each row of the rows found.
  std::vector<std::vector<std::string>> rows(const std::string& rows_xpath) const {
    std::vector<std::vector<std::string>> out;
    const std::size_t n = texts(rows_xpath).size();
    // XPath counts from 1, hence the loop bounds. The parentheses make [i] pick the i-th row of
    // the whole result; without them it would mean the i-th row within its own parent. Only td
    // children are read, so a th label does not shift the cell indexes the tests use.
    for (std::size_t i = 1; i <= n; ++i) out.push_back(texts("(" + rows_xpath + ")[" + std::to_string(i) + "]/td"));
    return out;
  }

  std::vector<std::string> errors;

 private:
  htmlDocPtr doc_ = nullptr;
};

// Turns an amount into whole cents, so sums and comparisons are exact integers. Text that is no
// amount marks the test as failed and counts as 0. An ASSERT is not possible here, because it
// returns without a value.
std::int64_t cents(const std::string& text) {
  const auto units = detail::amount_units(text);
  EXPECT_TRUE(units) << "not an amount: " << text;
  return units ? detail::to_cents(*units) : 0;
}

// Reads a written table by column name.
std::vector<std::map<std::string, std::string>> table(const fs::path& file) {
  const std::string text = read_file(file.string());
  CsvTable csv(text);
  std::vector<std::map<std::string, std::string>> rows;
  std::vector<std::string> cells;
  while (csv.next_row(cells)) {
    std::map<std::string, std::string> row;
    // Cells are paired with the header by position. The tests then read them with at(), so a
    // renamed or missing column throws and fails the test instead of comparing an empty string.
    for (std::size_t i = 0; i < cells.size(); ++i) row[csv.header()[i]] = cells[i];
    rows.push_back(row);
  }
  return rows;
}

// Going through tbody leaves a heading row in thead out of the count. One test appends a predicate
// to this path, so it must stay a plain path expression.
const char* kClosingRows = "//table[@class='closings']/tbody/tr";

TEST(Summary, ShowsTheTotalsOfTheWrittenFilesAndTheArchivesChecksum) {
  TempDir tmp;
  const auto o = run_cli(tmp, kExamples + " -o out --validate --archive medium.zip --summary summary.html");
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("Hand-over report written: summary.html"), std::string::npos) << o.out;
  const std::string html = read_file(tmp / "summary.html");
  Page page(html);
  ASSERT_TRUE(page.parsed());
  // The streamed part of a gtest check runs only when the check fails, so front() is not reached
  // on an empty vector.
  EXPECT_TRUE(page.errors.empty()) << page.errors.front();
  // Searches the raw text, so it also catches an absolute address in visible text, a style or an
  // xmlns declaration on the inline SVG. The next check covers relative references, which this one
  // would not see.
  EXPECT_EQ(html.find("://"), std::string::npos) << "the page needs nothing from outside";
  EXPECT_TRUE(page.texts("//@src | //@href | //link | //script").empty());

  // One row and one bar per closing, with the written totals.
  const auto closings = table(tmp / "out/cashpointclosing.csv");
  const auto rows = page.rows(kClosingRows);
  // Fatal on purpose: the loop below indexes closings by the page's row number.
  ASSERT_EQ(rows.size(), closings.size());
  EXPECT_EQ(page.texts("//*[local-name()='rect'][@class='bar']").size(), closings.size());
  // Counts the lines of transactions.csv per Z_NR. The number alone is the key, so the example
  // closings need different ones. A closing without receipts is looked up with operator[] and
  // expects "0".
  std::map<std::string, std::size_t> receipts;
  for (const auto& t : table(tmp / "out/transactions.csv")) ++receipts[t.at("Z_NR")];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(closings[i].at("Z_NR"));
    EXPECT_EQ(rows[i][0], closings[i].at("Z_NR"));
    EXPECT_EQ(rows[i][1], closings[i].at("Z_BUCHUNGSTAG"));
    EXPECT_EQ(rows[i][2], std::to_string(receipts[closings[i].at("Z_NR")]));
    // Compared in cents and not as text, so the page may write an amount differently from the
    // file.
    EXPECT_EQ(cents(rows[i][3]), cents(closings[i].at("Z_SE_ZAHLUNGEN")));
    EXPECT_EQ(cents(rows[i][4]), cents(closings[i].at("Z_SE_BARZAHLUNGEN")));
  }
  EXPECT_TRUE(page.texts("//table[@class='closings']//td[contains(@class,'bad')]").empty());

  // Turnover and VAT per key over the period, as businesscases.csv has them.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> per_key;
  for (const auto& b : table(tmp / "out/businesscases.csv")) {
    per_key[b.at("UST_SCHLUESSEL")].first += cents(b.at("Z_UMS_BRUTTO"));
    per_key[b.at("UST_SCHLUESSEL")].second += cents(b.at("Z_UST"));
  }
  // The predicate tr[td[3]] keeps only rows with at least three td cells, since r[2] is read
  // below; a shorter row is not counted as a key.
  const auto key_rows = page.rows("//section[@id='turnover']/table[1]/tbody/tr[td[3]]");
  ASSERT_EQ(key_rows.size(), per_key.size());
  for (const auto& r : key_rows) {
    if (!per_key.count(r[0])) continue;
    EXPECT_EQ(cents(r[1]), per_key[r[0]].first) << r[0];
    EXPECT_EQ(cents(r[2]), per_key[r[0]].second) << r[0];
  }

  // The medium: the archive's checksum, and the page itself travels in it.
  EXPECT_NE(html.find(file_sha256_hex((tmp / "medium.zip"))), std::string::npos);
  EXPECT_NE(html.find(file_sha256_hex((tmp / "out/cashpointclosing.csv"))), std::string::npos);
  // The two leading spaces are the separator of the sha256sum format. They make this match the
  // bare name at the start of the name column.
  EXPECT_NE(read_file(tmp / "out/SHA256SUMS").find("  summary.html"), std::string::npos);
  // No --lang is passed, so this holds the default: the copy in the medium is German.
  EXPECT_NE(read_file(tmp / "out/summary.html").find("<html lang=\"de\">"), std::string::npos) << "as --lang asks";
  const auto check = run_cli(tmp, "--validate-only medium.zip");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// Dropping the first receipt leaves the closing's own totals as they were, so the two no longer
// agree. The run must report this by its status and still write the page, with the difference
// marked.
TEST(Summary, ShowsAReceiptLeftOutInRedInTheTableAndTheCheck) {
  TempDir tmp;
  Json day2 = Json::parse(read_file(PC_EXAMPLES_DIR "/closing_example_day2.json"));
  auto& receipts = day2["cash_point_closing"]["transactions"];
  receipts.erase(receipts.begin());
  write_file(tmp / "day2.json", day2.dump());
  const auto o =
      run_cli(tmp, "'" PC_EXAMPLES_DIR "/closing_example.json' day2.json -o out --validate --summary s.html");
  EXPECT_NE(o.status, 0) << o.out;
  Page page(read_file(tmp / "s.html"));
  const auto red = page.rows(std::string(kClosingRows) + "[td[contains(@class,'bad')]]");
  // Fatal because red[0] is read next. The untouched first closing must not be marked.
  ASSERT_EQ(red.size(), 1u) << "only the second closing differs";
  EXPECT_EQ(red[0][0], "413");
  EXPECT_FALSE(page.texts("//section[@id='check']//*[contains(@class,'bad')]").empty());
  EXPECT_FALSE(page.texts("//table[@class='rules']/tbody/tr").empty());
}

TEST(Summary, ShowsACompanyNameWithMarkupAsWrittenInEitherLanguage) {
  TempDir tmp;
  // Holds every character HTML gives a meaning: ampersand, angle brackets and both kinds of quote.
  // The parser undoes one level of escaping, so the text equals the name only if the page escaped
  // it exactly once.
  const std::string name = "Back & Brot <\"Zum Hafen\"> 'GmbH'";
  for (const auto& file : {"closing_example.json", "closing_example_day2.json"}) {
    Json closing = Json::parse(read_file(std::string(PC_EXAMPLES_DIR "/") + file));
    closing["cash_point_closing"]["head"]["company"]["name"] = name;
    write_file(tmp / file, closing.dump());
  }
  for (const std::string lang : {"de", "en"}) {
    SCOPED_TRACE(lang);
    // The second pass writes into the folder and the page the first pass left, so this also needs
    // a repeated run to succeed.
    const auto o =
        run_cli(tmp, "closing_example.json closing_example_day2.json -o out --summary s.html --lang " + lang);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    Page page(read_file(tmp / "s.html"));
    EXPECT_TRUE(page.errors.empty()) << page.errors.front();
    // Comparing the whole vector also requires exactly one matching cell.
    EXPECT_EQ(page.texts("//section[@id='head']//tr[1]/td"), std::vector<std::string>{name});
    EXPECT_EQ(page.texts("/html/@lang"), std::vector<std::string>{lang});
  }
}

// One case of the refusal test. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores. A non-empty extra must end in a space, because it is
// joined directly to "--summary".
struct Refusal {
  const char* name;
  std::string summary;
  int status;
  std::string extra = "";  // options before --summary
};

// Lets gtest print a case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Refusal& c) { return os << c.name; }

class SummaryName : public ::testing::TestWithParam<Refusal> {};

TEST_P(SummaryName, IsRefusedWhenItWouldOverwriteWhatTheRunReadsOrWrites) {
  const auto& c = GetParam();
  TempDir tmp;
  const std::string input = read_file(PC_EXAMPLES_DIR "/closing_example.json");
  write_file(tmp / "in.json", input);
  // Both folders must exist before the run: "out/../in.json" resolves on POSIX only if out is
  // there, and the Folder case needs a real directory.
  fs::create_directories(tmp / "out");
  fs::create_directories(tmp / "folder.html");
  const auto o = run_cli(tmp, "in.json -o out --report r.json " + c.extra + "--summary " + c.summary);
  EXPECT_EQ(o.status, c.status) << o.out << o.err;
  // Holds for refused and accepted cases alike: the input is never changed.
  EXPECT_EQ(read_file(tmp / "in.json"), input);
  if (c.status == 2) {
    // A name two options share is named from the first of them.
    EXPECT_NE(o.err.find("parser_console: error: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("--summary"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(tmp / "out/cashpointclosing.csv")) << "refused before converting";
  } else {
    EXPECT_NE(read_file(tmp / c.summary).find("<!DOCTYPE html>"), std::string::npos);
  }
}

// The same name can go either way: "summary.html" beside the folder is accepted with status 0, but
// with "-c " nothing is converted and it ends with 2. "out/summary.html" is refused although the
// run puts its own copy there.
INSTANTIATE_TEST_SUITE_P(Cases, SummaryName,
                         ::testing::Values(Refusal{"Input", "in.json", 2},
                                           Refusal{"InputByAnotherPath", "out/../in.json", 2},
                                           Refusal{"FileOfTheMedium", "out/cashpointclosing.csv", 2},
                                           Refusal{"OtherFileInTheOutputFolder", "out/hand_over.html", 2},
                                           Refusal{"RunReport", "r.json", 2}, Refusal{"Folder", "folder.html", 2},
                                           Refusal{"SummaryInTheOutputFolder", "out/summary.html", 2},
                                           Refusal{"BesideTheFolder", "summary.html", 0},
                                           Refusal{"NothingConverted", "summary.html", 2, "-c "}),
                         [](const auto& info) { return std::string(info.param.name); });

// The page printed by a real browser to A4: the PDF's text holds the totals,
// the Z numbers and the archive's checksum, and each section starts a page.
TEST(Summary, PrintsOnA4WithAHeadlessBrowser) {
  if (test::kWindows) GTEST_SKIP() << "the browser and the PDF tools are run through a POSIX shell";
  TempDir tmp;
  // A missing tool fails the test instead of skipping it.
  ASSERT_EQ(std::system("command -v chromium >/dev/null && command -v pdftotext >/dev/null"), 0)
      << "chromium and poppler-utils are installed by scripts/setup.sh";
  const auto o = run_cli(tmp, kExamples + " -o out --validate --archive medium.zip --summary summary.html");
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const std::string dir = tmp.path().string();
  // The cd makes the profile, PDF and log land in the temporary directory. The timeout turns a
  // hanging browser into a non-zero status. Without --no-pdf-header-footer Chromium would print
  // its own lines on each page, and these would get into the extracted text.
  const std::string browser = "cd '" + dir +
                              "' && timeout 120 chromium --headless --no-sandbox --disable-gpu "
                              "--disable-dev-shm-usage --user-data-dir=profile --no-pdf-header-footer ";
  ASSERT_EQ(std::system((browser + "--print-to-pdf=summary.pdf summary.html >browser.txt 2>&1").c_str()), 0)
      << read_file(tmp / "browser.txt");
  // Appends to browser.txt, so a failure here shows the output of both runs.
  ASSERT_EQ(std::system((browser + "--window-size=900,1270 --screenshot=summary.png summary.html >>browser.txt "
                                   "2>&1")
                            .c_str()),
            0)
      << read_file(tmp / "browser.txt");
  // Only a lower bound on the file size; the picture's content is not compared.
  EXPECT_GT(fs::file_size(tmp / "summary.png"), 10000u);

  ASSERT_EQ(std::system(("cd '" + dir +
                         "' && pdftotext -layout summary.pdf summary.txt && pdfinfo summary.pdf "
                         ">info.txt")
                            .c_str()),
            0);
  const std::string text = read_file(tmp / "summary.txt");
  // The Z numbers and gross totals as the page shows them (checked against
  // the files above).
  for (const auto& row : Page(read_file(tmp / "summary.html")).rows(kClosingRows)) {
    // The loop is sound although the Page is a temporary: rows() returns by value, and the loop
    // keeps that value alive. Returning a reference into the Page would dangle here.
    EXPECT_NE(text.find(row[0]), std::string::npos) << row[0];
    EXPECT_NE(text.find(row[3]), std::string::npos) << row[3];
  }
  // Found only if the PDF text holds the digest in one piece, so a line break inside it on paper
  // fails the test.
  EXPECT_NE(text.find(file_sha256_hex((tmp / "medium.zip"))), std::string::npos);
  // The patterns below include pdfinfo's padding and line end, so a page count of 15 does not pass
  // for 5.
  const std::string info = read_file(tmp / "info.txt");
  EXPECT_NE(info.find(" pts (A4)\n"), std::string::npos) << info;
  // Head, closings, turnover, export check, medium with the hand-over block.
  EXPECT_NE(info.find("Pages:           5\n"), std::string::npos) << info;
}

}  // namespace
}  // namespace pc
