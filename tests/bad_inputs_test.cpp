// Malformed documents, one row per class: each ends in a named message, and
// the records of the good documents around it are still written.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "after_run/subsetting/subsetting.h"
#include "fileset/output_files.h"
#include "parser_console.h"
#include "report/process_exit.h"
#include "report/run_log.h"
#include "run_support.h"
#include "test_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

using test::csv_lines;
using test::minimal_closing;
using test::read_file;
using test::replace_all;
using test::TempDir;
using test::write_file;

using test::convert;

// The Z numbers of the closing records written.
std::set<std::string> closing_numbers(const std::string& dir) {
  // A set, because the tests ask only which closings were written, not in which order or how
  // often.
  std::set<std::string> numbers;
  auto lines = csv_lines(dir + "/cashpointclosing.csv");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // The number is the third cell, found by counting semicolons, so the two cells before it must
    // hold none.
    auto first = lines[i].find(';');
    auto second = lines[i].find(';', first + 1);
    // For "a;b;7;" the semicolons sit at 1, 3 and 5, so the cut starts at 4 and is 5 - 3 - 1 = 1
    // character long, which gives "7".
    numbers.insert(lines[i].substr(second + 1, lines[i].find(';', second + 1) - second - 1));
  }
  return numbers;
}

// Takes the text by value, so one good document can be edited afresh for row after row.
std::string with(std::string text, const std::string& from, const std::string& to) {
  replace_all(text, from, to);
  return text;
}

// A depth of 2 gives "[[]]". The brackets balance at any depth, so a refusal can only come from
// the nesting itself.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// What becomes of the run: it stops after the bad document (which cannot be
// read at all), or goes on without the bad document's records, or writes the
// records of the bad document that can be built.
enum class Outcome { RunStops, DocumentSkipped, DocumentConverted };

// One document with the message and outcome it must lead to. The name also becomes part of the
// test's name, where googletest accepts only letters, digits and underscores.
struct BadInput {
  std::string name;
  std::string document;  // "{path}" in `message` stands for its path
  std::string message;   // a console line part
  Outcome outcome;
};

// googletest prints a parameter through this operator. With it a failure shows the short name
// instead of a document that may be hundreds of kilobytes long.
std::ostream& operator<<(std::ostream& os, const BadInput& c) { return os << c.name; }

// Builds the rows in three groups: broken texts written out by hand, the good closing with one key
// removed, and the good closing with one object or list replaced by a value of another kind.
std::vector<BadInput> bad_inputs() {
  // Closing number 2 is the one that gets damaged. The test puts closings 1 and 3 around it, so
  // the numbers found in the output tell which document was dropped.
  const std::string good = minimal_closing(2);
  const std::string unreadable = "Error: Problem reading the following file: {path}";
  const std::string incomplete = "Error: cash_point_closing missing values: {path}";
  // The InvalidUtf8 literal is split after \xe4 because a hex escape takes in every hex digit that
  // follows, and the c of "ckerei" is one. The message of HugeAmountWhole ends after "1000"
  // because messages are searched for as a part of the console text, so the remaining zeros need
  // not be spelled out.
  std::vector<BadInput> rows = {
      {"NotJson", "cash_point_closing: 1", unreadable, Outcome::RunStops},
      {"Truncated", good.substr(0, good.size() / 2), unreadable, Outcome::RunStops},
      {"InvalidUtf8",
       with(good, "Bäckerei",
            "B\xe4"
            "ckerei"),
       unreadable, Outcome::RunStops},
      {"EmptyFile", "", unreadable, Outcome::RunStops},
      {"DeeplyNestedArrays", "{\"cash_point_closing\": " + nested_arrays(100000) + "}", unreadable, Outcome::RunStops},
      // Receipts are built one at a time, but the whole text is checked
      // first: nothing of the document is written, not even its closing.
      {"FaultInTheLastReceipt",
       with(good, "\"transactions\": []", "\"transactions\": [{\"head\": {}}, {\"head\": {\"number\": 01}}]"),
       unreadable, Outcome::RunStops},
      // Which of two values a reader took would be a guess.
      {"DuplicateKey", with(good, "\"number\": 2,", "\"number\": 4, \"number\": 2,"), unreadable, Outcome::RunStops},
      {"DuplicateReceiptList",
       with(good, "\"transactions\": []", "\"transactions\": [{\"head\": {}}], \"transactions\": []"), unreadable,
       Outcome::RunStops},
      {"ReceiptsNestedTooDeep", with(good, "\"transactions\": []", "\"transactions\": [" + nested_arrays(600) + "]"),
       unreadable, Outcome::RunStops},
      {"TopLevelList", "[" + good + "]", incomplete, Outcome::DocumentSkipped},
      {"TopLevelString", "\"cash_point_closing\"", incomplete, Outcome::DocumentSkipped},
      {"TopLevelNull", "null", incomplete, Outcome::DocumentSkipped},
      {"NoClosing", "{\"closing\": {}}", incomplete, Outcome::DocumentSkipped},
      {"ClosingIsList", "{\"cash_point_closing\": []}", incomplete, Outcome::DocumentSkipped},
      {"HugeAmountExponent", with(good, "\"cash_amount\": 100", "\"cash_amount\": 1e400"),
       "Error: Skipped the rest of {path}: cash_statement.payment.cash_amount: number too large for an amount: 1e400",
       Outcome::DocumentSkipped},
      {"HugeAmountWhole", with(good, "\"cash_amount\": 100", "\"cash_amount\": 1" + std::string(400, '0')),
       "Error: Skipped the rest of {path}: cash_statement.payment.cash_amount: number too large for an amount: 1000",
       Outcome::DocumentSkipped},
  };
  // Removes one key of the closing at a time. The search text begins with a line break and exactly
  // two blanks, so it finds the key at the closing's own level and not one of the same name
  // further in.
  for (const char* key : {"number", "taxonomy_version", "head", "security", "cash_statement", "transactions"}) {
    std::string doc = good;
    auto at = doc.find(std::string("\n  \"") + key + "\":");
    // The cut runs from the line break before the key to the line break after its value, which
    // takes the comma along and leaves valid JSON.
    auto end = doc.find('\n', doc.find(std::string("\"") + key + "\":") + 1);
    // The head spans several lines, so its end is the brace indented by two blanks. The 5 steps
    // over the line break, both blanks, the brace and the comma.
    if (std::string(key) == "head") end = doc.find("\n  },", at) + 5;
    doc.erase(at, end - at);
    // The transactions come last, so removing them leaves a comma before the closing brace.
    // Without this step the text would not be JSON at all, and the row would test an unreadable
    // document instead of an incomplete one.
    if (std::string(key) == "transactions") replace_all(doc, "payment_types\": []}},", "payment_types\": []}}");
    rows.push_back({std::string("Missing_") + key, doc, incomplete, Outcome::DocumentSkipped});
  }
  // Objects on the read paths, each replaced by a value of another kind.
  struct ReadPath {
    std::string name;
    // Must match the closing's text character for character, since the replacement is a plain text
    // search.
    std::string from;  // the object's text in the minimal closing, with its key
    std::string key;   // the key, to which the replacement is attached
    std::string message;
    Outcome outcome = Outcome::DocumentSkipped;
  };
  // The head and company texts are cut out of the good document. The 4 and the 6 added at their
  // ends cover the line break, the indentation and the brace, but not what follows, so the comma
  // after the head stays in place.
  const std::vector<ReadPath> paths = {
      {"head",
       good.substr(good.find("\"head\": {"), good.find("\n  },", good.find("\"head\"")) + 4 - good.find("\"head\": {")),
       "\"head\": ", "Error: IDs misisng in Jsonfile:  {path}"},
      {"company",
       good.substr(good.find("\"company\": {"),
                   good.find("\n    }\n", good.find("\"company\"")) + 6 - good.find("\"company\": {")),
       "\"company\": ", "Error: Z Kassen Id missing in Jsonfile:  {path}"},
      {"address",
       R"("address": {"street": "Lindenweg 4", "postal_code": "04109", "city": "Leipzig", "country_code": "DEU"})",
       "\"address\": ", "Error: Skipped the rest of {path}: head.company.address"},
      // The closing record is written with an empty register id.
      {"cash_register", R"("cash_register": {"id": "KASSE-01", "software": {}, "vat_definitions": []})",
       "\"cash_register\": ", "Error: Z Kassen Id missing in Jsonfile:  {path}", Outcome::DocumentConverted},
      {"cash_statement",
       R"("cash_statement": {"business_cases": [], "payment": {"full_amount": 1234.5, "cash_amount": 100, "payment_types": []}})",
       "\"cash_statement\": ", "Error: Skipped the rest of {path}: cash_statement"},
      {"payment", R"("payment": {"full_amount": 1234.5, "cash_amount": 100, "payment_types": []})",
       "\"payment\": ", "Error: Skipped the rest of {path}: cash_statement.payment"},
      // The closing-level records are written, the signature modules and
      // the transactions are named as skipped.
      {"security", R"("security": {"tse": {"modules": []}})", "\"security\": ",
       "Error: tse.csv: skipped security.tse.modules of {path}: tse is missing", Outcome::DocumentConverted},
      {"transactions", R"("transactions": [])", "\"transactions\": ",
       "Error: Skipped the rest of {path}: transactions is not a list", Outcome::DocumentConverted},
  };
  // Tries five replacements for each path and leaves out the one of the original's own kind,
  // recognised by its last character: "{}" for an object, "[]" for the transactions. That makes 4
  // rows for each of the 8 paths, 32 in all, with names such as head_Null.
  for (const auto& p : paths)
    for (const auto& [kind, replacement] : std::vector<std::pair<std::string, std::string>>{
             {"Null", "null"}, {"Number", "17"}, {"String", "\"x\""}, {"List", "[]"}, {"Object", "{}"}})
      if (p.from.back() != replacement.back())
        rows.push_back({p.name + "_" + kind, with(good, p.from, p.key + replacement), p.message, p.outcome});
  return rows;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

// The bad document stands between two good ones. Closing 1 shows that earlier work is kept, and
// closing 3 shows whether the run went on after the fault.
TEST_P(BadInputTest, IsNamedAndTheGoodDocumentsAreWritten) {
  const auto& c = GetParam();
  TempDir tmp;
  write_file(tmp / "1.json", minimal_closing(1));
  write_file(tmp / "bad.json", c.document);
  write_file(tmp / "3.json", minimal_closing(3));
  auto run = convert({tmp / "1.json", tmp / "bad.json", tmp / "3.json"}, tmp / "out");

  // The temporary folder exists only once the test runs, so the placeholder in the message is
  // filled in here and not in the table.
  std::string message = c.message;
  replace_all(message, "{path}", tmp / "bad.json");
  EXPECT_NE(run.console.find(message), std::string::npos) << run.console;
  const std::set<std::string> expected = c.outcome == Outcome::RunStops          ? std::set<std::string>{"1"}
                                         : c.outcome == Outcome::DocumentSkipped ? std::set<std::string>{"1", "3"}
                                                                                 : std::set<std::string>{"1", "2", "3"};
  EXPECT_EQ(closing_numbers(tmp / "out"), expected);
  // A skipped or partly converted document still counts as a successful run; only a stop makes the
  // result fail.
  EXPECT_EQ(run.result.ok, c.outcome != Outcome::RunStops) << run.result.message;
  // Every output file must exist even after a stop, so whoever reads the folder finds the full set
  // of files.
  for (const auto& spec : output_file_specs())
    EXPECT_TRUE(fs::exists(tmp / ("out/" + std::string(spec.name)))) << spec.name;
}

INSTANTIATE_TEST_SUITE_P(OneRowPerClass, BadInputTest, ::testing::ValuesIn(bad_inputs()),
                         [](const auto& info) { return info.param.name; });

// Documents that are odd but valid: converted, with these closing-record cells.
struct OddInput {
  std::string name;
  std::string document;
  // Searched for anywhere in the row. The semicolons inside it tie the values to neighbouring
  // cells, so a match cannot come from the middle of a longer number.
  std::string closing_row_part;
};

std::ostream& operator<<(std::ostream& os, const OddInput& c) { return os << c.name; }

class OddInputTest : public ::testing::TestWithParam<OddInput> {};

TEST_P(OddInputTest, IsConverted) {
  const auto& c = GetParam();
  TempDir tmp;
  write_file(tmp / "c.json", c.document);
  auto run = convert({tmp / "c.json"}, tmp / "out");
  ASSERT_TRUE(run.result.ok) << run.result.message;
  auto lines = csv_lines(tmp / "out/cashpointclosing.csv");
  // Must be an ASSERT, since the next line reads the record at index 1. The two lines are the
  // header and the one closing.
  ASSERT_EQ(lines.size(), 2u) << run.console;
  EXPECT_NE(lines[1].find(c.closing_row_part), std::string::npos) << lines[1];
}

// The 30-digit number is too large for a 64-bit integer and must come out digit for digit. The
// fraction of 400 nines must round up to 1,00, carrying into the whole part.
INSTANTIATE_TEST_SUITE_P(OneRowPerClass, OddInputTest,
                         ::testing::Values(OddInput{"EmptyTransactions", minimal_closing(5),
                                                    ";DE123456789;1.234,50;100,00"},
                                           OddInput{"HugeWholeNumber",
                                                    with(minimal_closing(5), "\"number\": 5,",
                                                         "\"number\": 123456789012345678901234567890,"),
                                                    "+01:00;123456789012345678901234567890;"},
                                           OddInput{"LongFraction",
                                                    with(minimal_closing(5), "\"cash_amount\": 100",
                                                         "\"cash_amount\": 0." + std::string(400, '9')),
                                                    ";1.234,50;1,00"}),
                         [](const auto& info) { return info.param.name; });

// Output folders that cannot be used: the run says so and writes nothing.
TEST(BadOutputDirectory, IsNamed) {
  TempDir tmp;
  write_file(tmp / "c.json", minimal_closing(1));
  write_file(tmp / "file", "");
  // /proc refuses new folders even to the super-user, so this stands for
  // a folder that cannot be written, whoever runs the tests.
  for (const std::string& dir : {tmp / "file", tmp / "file/out", std::string("/proc/pc_output")}) {
    // The three folders fail in different ways: a file already has the name, a file stands where
    // the parent folder should be, and the system refuses the new folder.
    auto run = convert({tmp / "c.json"}, dir);
    EXPECT_FALSE(run.result.ok) << dir;
    // rfind from position 0 can match only at the very start, so a result of 0 means that the
    // message begins with this text. The system's own reason after the colon is left open.
    EXPECT_EQ(run.result.message.rfind("Cannot create the output directory " + dir + ": ", 0), 0u)
        << run.result.message;
  }
}

// Thrown by the test's handler in place of ending the process, and carries the status the process
// would have ended with.
struct ProcessEnded {
  int status;
};

TEST(BadSubsetFolder, AFileInTheWayEndsTheProcessNamingIt) {
  TempDir tmp;
  write_file(tmp / "c.json", minimal_closing(1));
  ASSERT_TRUE(convert({tmp / "c.json"}, tmp / "out").result.ok);
  write_file(tmp / "out/sub", "not a folder");
  // Throwing leaves runSubParser at the point where the process would end, so nothing after it
  // runs and the test program survives to check the outcome.
  set_end_process_handler([](int status) { throw ProcessEnded{status}; });
  ::testing::internal::CaptureStdout();
  // Stays 0 if the handler is never called, which then fails the comparison with 2 below.
  int status = 0;
  try {
    runSubParser({tmp / "out/sub", "ZNR", "1", "1", tmp / "out"});
  } catch (const ProcessEnded& e) {
    status = e.status;
  }
  std::string console = ::testing::internal::GetCapturedStdout();
  // Takes the throwing handler out before the checks, so that later tests in the same process do
  // not run with it.
  set_end_process_handler(nullptr);
  EXPECT_EQ(status, 2);
  EXPECT_NE(console.find("Cannot create the sub-folder " + (tmp / "out/sub") + ": "), std::string::npos) << console;
  EXPECT_EQ(read_file(tmp / "out/sub"), "not a folder");
}

// Every file of the whole temp folder, relative to it.
std::set<std::string> files_below(const fs::path& root) {
  // Folders are listed as well as files, which is why the expected names include "out" and
  // "out/sub".
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    names.insert(fs::relative(entry.path(), root).string());
  return names;
}

TEST(OutputPaths, NeverComeFromTheData) {
  TempDir tmp;
  // An absolute path inside the temporary folder, so a file created from it would turn up in the
  // listing at the end.
  const std::string outside = tmp / "outside";
  std::string doc = minimal_closing(1);
  // Puts path-like text into the register id, the street, the closing number and another value of
  // the document. The run must accept them as ordinary data and still succeed.
  replace_all(doc, "KASSE-01", "../../escape");
  replace_all(doc, "Lindenweg 4", outside + "/street.csv");
  replace_all(doc, "\"number\": 1,", "\"number\": \"../../../number\",");
  replace_all(doc, "B-1", "/" + outside + "/first");
  write_file(tmp / "c.json", doc);
  ASSERT_TRUE(convert({tmp / "c.json"}, tmp / "out").result.ok);
  ::testing::internal::CaptureStdout();
  auto subset = runSubParser({tmp / "out/sub", "ZNR", "0", "99", tmp / "out"});
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(subset.ok) << subset.message;

  // The sets are compared whole, so an extra file fails the test just as a missing one does. The
  // input c.json belongs to the list because it lies in the same temporary folder.
  std::set<std::string> expected{
      "c.json",           "out",     "out/_Parsing.log",         "out/sum_check.log",   "out/.export-complete",
      "out/.export-lock", "out/sub", "out/sub/.export-complete", "out/sub/.export-lock"};
  for (const auto& spec : output_file_specs()) {
    expected.insert("out/" + std::string(spec.name));
    expected.insert("out/sub/" + std::string(spec.name));
  }
  EXPECT_EQ(files_below(tmp.path()), expected);
}

}  // namespace
}  // namespace pc
