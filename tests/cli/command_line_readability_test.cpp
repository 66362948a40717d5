// A single closing to convert is read once: the conversion finishes its
// readability check on the way, and writes its files under temporary names
// until it knows the closing readable. What an unreadable file gives must
// not change by that: the same console lines and warnings, exit status 1,
// the same readability part of the run report, nothing converted, and the
// output folder exactly as it was (an earlier export and other files in it,
// or no folder at all), in both profiles. The faults that matter most are
// those in the receipts, which the walk meets only after it wrote rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli_support.h"
#include "fileset/export_folder.h"
#include "test_support.h"
#include "transaction_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

using test::closing_with;
using test::read_file;
using test::receipt_number;
using test::replace_all;
using test::run_cli;
using test::TempDir;
using test::write_file;

std::string five_receipts() {
  std::vector<std::string> receipts;
  for (int n = 1; n <= 5; ++n) receipts.push_back(receipt_number(n));
  return closing_with(receipts);
}

// "line L, column C (byte offset O)" of a byte of `text`, as the reader names
// a place.
std::string place(const std::string& text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte offset " +
         std::to_string(offset) + ")";
}

// The last receipt's text "Brot" with a second "text" key after it.
std::string duplicate_in_last_receipt(std::string& why) {
  std::string doc = five_receipts();
  const std::size_t first = doc.rfind("\"text\": \"Brot\"");
  doc.insert(first + 14, ", \"text\": \"Brot\"");
  why = "duplicate key \"text\" at " + place(doc, first + 16) + ", first given at " + place(doc, first) +
        ": a key may stand only once in an object";
  return doc;
}

struct BrokenInput;
void PrintTo(const BrokenInput& input, std::ostream* os);

struct BrokenInput {
  const char* name;
  // Writes what stands at `path` (nothing: the file does not exist) and
  // gives the check's description of its fault.
  std::function<std::string(const std::string& path)> make;
  bool opens = true;  // the check gets as far as reading it
};

void PrintTo(const BrokenInput& input, std::ostream* os) { *os << input.name; }

const std::vector<BrokenInput>& broken_inputs() {
  static const std::vector<BrokenInput> cases = {
      {"CutInTheMiddleOfTheReceipts",
       [](const std::string& path) {
         const std::string doc = five_receipts();
         write_file(path, doc.substr(0, doc.find("\"T-3\"") + 20));
         return std::string("JSON document ended early in the middle of an object or array.");
       }},
      {"BadUtf8InTheLastReceipt",
       [](const std::string& path) {
         std::string doc = five_receipts();
         doc[doc.rfind("\"Brot\"") + 1] = '\xff';
         write_file(path, doc);
         return std::string("The input is not valid UTF-8");
       }},
      {"DuplicateKeyInTheLastReceipt",
       [](const std::string& path) {
         std::string why;
         write_file(path, duplicate_in_last_receipt(why));
         return why;
       }},
      // The receipts come last in the text but are checked last by the walk:
      // the check still names the fault it meets first in the text.
      {"FaultsInAReceiptAndAfterTheReceipts",
       [](const std::string& path) {
         std::string why;
         std::string doc = duplicate_in_last_receipt(why);
         const std::size_t end = doc.rfind("}}");
         doc.insert(end, ", \"after\": {\"a\": 1, \"a\": 2}");
         write_file(path, doc);
         return why;
       }},
      {"FaultBeforeTheReceipts",
       [](const std::string& path) {
         std::string doc = five_receipts();
         replace_all(doc, "\"taxonomy_version\": \"2.3\"", "\"taxonomy_version\": \"2.3\" \"x\"");
         write_file(path, doc);
         return std::string(
             "The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, "
             "etc.");
       }},
      {"Empty",
       [](const std::string& path) {
         write_file(path, "");
         return std::string("Empty: no JSON found");
       }},
      {"Missing", [](const std::string&) { return std::string("No such file or directory"); }, false},
      {"ADirectory",
       [](const std::string& path) {
         fs::create_directory(path);
         return std::string("Is a directory");
       },
       false},
  };
  return cases;
}

// Every file below `dir` with its bytes; the folder's own state.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    files[name] = entry.is_regular_file() ? read_file(entry.path().string()) : std::string("<folder>");
  }
  return files;
}

class UnreadableSingleFile : public ::testing::TestWithParam<std::tuple<BrokenInput, const char*>> {};

TEST_P(UnreadableSingleFile, SaysSoAsTheCheckDidAndLeavesTheFolderAsItWas) {
  const auto& [input, profile] = GetParam();
  TempDir tmp;
  // An earlier complete export and a file of the user's in the folder.
  write_file(tmp / "earlier.json", five_receipts());
  ASSERT_EQ(run_cli(tmp, std::string("earlier.json -o out --profile ") + profile).status, 0);
  write_file(tmp / "out/notes.txt", "mine");
  const auto before = snapshot(tmp / "out");
  ASSERT_TRUE(before.count(".export-complete"));

  const std::string why = input.make(tmp / "bad.json");
  for (const char* outdir : {"out", "new/deeper"}) {
    SCOPED_TRACE(outdir);
    const auto o = run_cli(tmp, std::string("bad.json --profile ") + profile + " --report report.json -o " + outdir);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const std::string entry = "\tbad.json\n\t" + why + "\n";
    const std::string fault = input.opens ? "error at file: bad.json\n\t" + why + "\n" : "";
    EXPECT_EQ(o.out, "Check to open JSON file: bad.json\n" + (fault.empty() ? "" : "Error: " + fault) +
                         "Some JSON files are not readable\n" + entry);
    EXPECT_EQ(o.err, fault.empty() ? "" : "WARNING: " + fault);
    const auto report = nlohmann::json::parse(read_file(tmp / "report.json"));
    EXPECT_EQ(report["readability"], (nlohmann::json{{"ok", false}, {"errors", {"bad.json\n\t" + why}}}));
    EXPECT_EQ(report["exit_status"], 1);
    EXPECT_TRUE(report["conversion"].is_null()) << report.dump(1);
  }
  EXPECT_EQ(snapshot(tmp / "out"), before);
  EXPECT_FALSE(fs::exists(tmp / "new")) << "the folders the run made are gone again";
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableSingleFile,
                         ::testing::Combine(::testing::ValuesIn(broken_inputs()),
                                            ::testing::Values("classic", "strict")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

// The same closing read once or checked first: the same console, the same
// files. Several files keep the check before the run.
TEST(ReadableSingleFile, ConvertsAsWhenCheckedFirst) {
  TempDir tmp;
  write_file(tmp / "c.json", five_receipts());
  for (const char* profile : {"classic", "strict"}) {
    SCOPED_TRACE(profile);
    const auto single = run_cli(tmp, std::string("c.json -o one --profile ") + profile);
    ASSERT_EQ(single.status, 0) << single.out << single.err;
    EXPECT_EQ(single.out.rfind("Check to open JSON file: c.json\nAll JSON files seems to be readable\none/\n"
                               "Now working on json_file :c.json\n",
                               0),
              0u)
        << single.out;
    for (const auto& [name, bytes] : snapshot(tmp / "one"))
      EXPECT_EQ(name.find(".part-"), std::string::npos) << name << " is left under a temporary name";
    EXPECT_FALSE(fs::exists(tmp / "one/bar_check.log"));
    EXPECT_EQ(incompleteness((tmp.path() / "one/").string(), true), std::nullopt);
  }
}

}  // namespace
}  // namespace pc
