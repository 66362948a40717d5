#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "json/json_value.h"
#include "test_support.h"

namespace pc {
namespace {

using namespace test;

// The readability check must accept and reject exactly what the conversion's
// own reading does, with the same description.
struct CheckCase {
  const char* name;
  std::string text;
};

inline std::ostream& operator<<(std::ostream& os, const CheckCase& c) { return os << c.name; }

std::string failure_of(void (*read)(const std::string&), const std::string& path) {
  try {
    read(path);
  } catch (const JsonError& e) {
    return e.what();
  }
  return "";
}

class CheckFileTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckFileTest, AgreesWithTheConversionsReading) {
  TempDir dir;
  const std::string path = dir / "closing.json";
  write_file(path, GetParam().text);
  const std::string by_parse = failure_of([](const std::string& p) { Document::parse_file(p); }, path);
  const std::string by_check = failure_of([](const std::string& p) { Document::check_file(p); }, path);
  EXPECT_EQ(by_check, by_parse);
  const std::string by_list_check =
      failure_of([](const std::string& p) { Document::check_file(p, kReceiptList); }, path);
  EXPECT_EQ(by_list_check, by_parse);
  // A large document's receipts are read in pieces (here: one receipt a
  // piece): the description may then name the piece's fault in its own
  // words, but exactly the same documents are rejected.
  const std::string by_pieces = failure_of(
      [](const std::string& p) {
        Document::check_file(p, Document::OnDemand{kReceiptList.object_key, kReceiptList.array_key, 1});
      },
      path);
  EXPECT_EQ(by_pieces.empty(), by_parse.empty()) << by_pieces;
  // Reading the receipts on demand must not postpone a fault to the receipt
  // that holds it: the document is rejected before anything of it is built.
  const std::string by_demand = failure_of([](const std::string& p) { Document::parse_file(p, kReceiptList); }, path);
  EXPECT_EQ(by_demand, by_parse);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CheckFileTest,
    ::testing::Values(
        CheckCase{"valid", R"({"a":[1,2.5,"x\u00e4",true,null,{"b":"c\n"}]})"},
        CheckCase{"byte_order_mark", "\xEF\xBB\xBF{\"a\":1}"}, CheckCase{"scalar_root", "\"only a text\""},
        CheckCase{"bad_number", R"({"a":01})"}, CheckCase{"bad_escape", R"({"a":"\q"})"},
        CheckCase{"trailing_content", R"({"a":1} x)"}, CheckCase{"unclosed", R"({"a":[1,2)"},
        CheckCase{"invalid_utf8", "{\"a\":\"\xC3\x28\"}"},
        CheckCase{"too_deep", std::string(600, '[') + std::string(600, ']')},
        CheckCase{"fault_in_the_last_receipt",
                  R"({"cash_point_closing":{"head":{},"transactions":[{"id":1},{"id":2},{"id":03}]}})"},
        CheckCase{"receipts_nested_too_deep",
                  R"({"cash_point_closing":{"transactions":[)" + std::string(600, '[') + std::string(600, ']') + "]}}"},
        CheckCase{"bad_escape_in_a_receipt", R"({"cash_point_closing":{"transactions":[{"n":"\q"}]}})"},
        CheckCase{"duplicate_key_in_a_receipt", R"({"cash_point_closing":{"transactions":[{"id":1,"id":2}]}})"},
        CheckCase{"duplicate_receipt_list", R"({"cash_point_closing":{"transactions":[{"id":1}],"transactions":[]}})"},
        CheckCase{"empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A receipt read in pieces lies in a window of the file, not in the file
// held whole: a duplicate key in it is still named by its line, column and
// byte offset in the file, after a byte-order mark and line breaks.
TEST(CheckFile, NamesADuplicateKeyInAReceiptReadInPiecesWhereItStandsInTheFile) {
  TempDir dir;
  const std::string path = dir / "closing.json";
  write_file(path,
             "\xEF\xBB\xBF{\"cash_point_closing\": {\n \"head\": {\"\xC3\xA4\": 1},\n \"transactions\": [\n"
             "  {\"id\": 1},\n  {\"id\": 2},\n  {\"id\": 3,\n   \"id\": 4}\n]}}\n");
  const std::string by_parse = failure_of([](const std::string& p) { Document::parse_file(p); }, path);
  ASSERT_NE(by_parse.find("line 7, column 4 (byte offset 108)"), std::string::npos) << by_parse;
  EXPECT_EQ(failure_of(
                [](const std::string& p) {
                  Document::check_file(p, Document::OnDemand{kReceiptList.object_key, kReceiptList.array_key, 1});
                },
                path),
            by_parse);
  for (std::size_t piece_bytes : {std::size_t{1}, std::size_t{12}, std::size_t{1000}}) {
    const Document::OnDemand keys{kReceiptList.object_key, kReceiptList.array_key, piece_bytes};
    auto built = [&] {
      auto doc = Document::parse_file(path, keys, Document::Check::as_built);
      doc->root()["cash_point_closing"]["transactions"].for_each_element([](Value) {});
    };
    try {
      built();
      ADD_FAILURE() << "no fault found";
    } catch (const JsonError& e) {
      EXPECT_EQ(std::string(e.what()), by_parse) << piece_bytes;
    }
  }
}

TEST(CheckFile, NamesAFileThatCannotBeOpened) {
  TempDir dir;
  const std::string path = dir / "missing.json";
  const std::string by_parse = failure_of([](const std::string& p) { Document::parse_file(p); }, path);
  EXPECT_FALSE(by_parse.empty());
  EXPECT_EQ(failure_of([](const std::string& p) { Document::check_file(p); }, path), by_parse);
}

}  // namespace
}  // namespace pc
