// The scan that finds a closing's receipt list is fed the file in chunks:
// wherever a chunk ends (inside a string, between a backslash and the quote
// it escapes, inside a key), it must find the same list, or give up on the
// same texts, as when fed the text at once.
#include "json/list_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pc::detail {
namespace {

struct ScanCase {
  const char* name;
  std::string text;
  std::optional<std::size_t> elements;  // nothing: the scan gives up
};

inline std::ostream& operator<<(std::ostream& os, const ScanCase& c) { return os << c.name; }

struct Scanned {
  bool found = false;
  std::string before, after;
  std::vector<std::size_t> pieces;  // from, to, elements of each
  std::size_t elements = 0;
  bool operator==(const Scanned&) const = default;
};

Scanned scan(const std::string& text, std::size_t chunk, std::size_t piece_bytes) {
  ListScan s("cash_point_closing", "transactions", piece_bytes);
  Scanned out;
  for (std::size_t at = 0; at < text.size(); at += chunk)
    if (!s.feed(text.data() + at, std::min(chunk, text.size() - at))) return out;
  if (!s.finish()) return out;
  out.found = true;
  out.before = s.before;
  out.after = s.after;
  out.elements = s.elements;
  for (const auto& p : s.pieces) out.pieces.insert(out.pieces.end(), {p.from, p.to, p.elements});
  return out;
}

class ListScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ListScanTest, FindsTheSameListWhereverTheChunksEnd) {
  const auto& c = GetParam();
  for (std::size_t piece_bytes : {std::size_t{1}, std::size_t{16}, std::size_t{1} << 20}) {
    const Scanned whole = scan(c.text, c.text.size() + 1, piece_bytes);
    ASSERT_EQ(whole.found, c.elements.has_value());
    if (whole.found) {
      EXPECT_EQ(whole.elements, *c.elements);
      // The rest of the document is the text without the elements.
      EXPECT_EQ(whole.before.back(), '[');
      EXPECT_EQ(whole.after.front(), ']');
      EXPECT_EQ(c.text.find(whole.before), 0u);
      EXPECT_EQ(c.text.substr(c.text.size() - whole.after.size()), whole.after);
      std::size_t in_pieces = 0;
      for (std::size_t i = 2; i < whole.pieces.size(); i += 3) in_pieces += whole.pieces[i];
      EXPECT_EQ(in_pieces, whole.elements);
    }
    for (std::size_t chunk : {1, 2, 3, 5, 7, 64})
      EXPECT_EQ(scan(c.text, chunk, piece_bytes), whole) << "chunks of " << chunk << ", pieces of " << piece_bytes;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ListScanTest,
    ::testing::Values(
        ScanCase{"plain", R"({"cash_point_closing":{"head":{"a":[1,2]},"transactions":[{"id":1},{"id":2},3]}})", 3},
        ScanCase{"blanks_and_list_after",
                 "{ \"x\" : [ {\"transactions\":[9]} ] ,\n \"cash_point_closing\" : {\n \"transactions\" : [ [1] , "
                 "\"a]\" ] , \"security\" : {} } }\n",
                 2},
        ScanCase{"escapes_in_strings",
                 R"({"cash_point_closing":{"transactions":["a\"],[", "b\\", {"c\\\"]":"\\\\"}, "\\\\\""]}})", 4},
        ScanCase{"same_key_deeper", R"({"cash_point_closing":{"a":{"transactions":[1]},"transactions":[2]}})", 1},
        ScanCase{"escaped_key", R"({"cash_point_closing":{"transaction\u0073":[1]}})", std::nullopt},
        ScanCase{"two_lists", R"({"cash_point_closing":{"transactions":[1],"transactions":[2]}})", std::nullopt},
        ScanCase{"two_closings", R"({"cash_point_closing":{"transactions":[1]},"cash_point_closing":{}})",
                 std::nullopt},
        ScanCase{"empty_list", R"({"cash_point_closing":{"transactions":[ ]}})", std::nullopt},
        ScanCase{"missing_element", R"({"cash_point_closing":{"transactions":[1,,2]}})", std::nullopt},
        ScanCase{"not_a_list", R"({"cash_point_closing":{"transactions":{"a":1}}})", std::nullopt},
        ScanCase{"trailing_content", R"({"cash_point_closing":{"transactions":[1]}} x)", std::nullopt},
        ScanCase{"unclosed", R"({"cash_point_closing":{"transactions":[1,"x]}})", std::nullopt},
        ScanCase{"array_root", R"([{"cash_point_closing":{"transactions":[1]}}])", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Inside an element the text fed at once is taken 64 bytes at a time, while
// chunks of a few bytes go through it byte by byte: both must find the same
// list, or give up on the same texts, wherever the blocks begin. The
// elements here are long, with strings holding brackets, commas and
// escapes, and a string of `shift` bytes before the list moves them across
// the block bounds.
struct BlockCase {
  const char* name;
  std::string elements;                 // the text between the list's brackets
  std::optional<std::size_t> expected;  // nothing: the scan gives up
};

inline std::ostream& operator<<(std::ostream& os, const BlockCase& c) { return os << c.name; }

const std::string kElement = R"({"id":"a,b]}","lines":[{"text":"[{x}]","n":[1,2,{"k":"}"}]},{"text":",,,"}],"sig":")" +
                             std::string(90, 'A') + R"("})";
const std::string kEscaped = R"({"text":"Tee \"Ostfriesische\" \\","more":")" + std::string(70, 'y') +
                             R"(\\\\\"]","after":{"k":[")" + std::string(60, 'z') + R"("]}})";

class ListScanBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ListScanBlockTest, TakesBlocksAsItTakesBytes) {
  const auto& c = GetParam();
  for (std::size_t shift = 0; shift <= 64; ++shift) {
    const std::string text =
        R"({"cash_point_closing":{"pad":")" + std::string(shift, 'x') + R"(","transactions":[)" + c.elements + "]}}";
    const Scanned whole = scan(text, text.size() + 1, 200);
    ASSERT_EQ(whole.found, c.expected.has_value()) << "shift " << shift;
    if (whole.found) {
      EXPECT_EQ(whole.elements, *c.expected) << "shift " << shift;
    }
    for (std::size_t chunk : {1, 7, 100, 129})
      EXPECT_EQ(scan(text, chunk, 200), whole) << "chunks of " << chunk << ", shift " << shift;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ListScanBlockTest,
    ::testing::Values(BlockCase{"nested", kElement + "," + kElement + " ,\n " + kElement, 3},
                      BlockCase{"escapes", kEscaped + "," + kElement + "," + kEscaped + "," + kEscaped, 4},
                      BlockCase{"numbers_between", kElement + ",1,\"s\"," + kElement + ",[[],{}]", 5},
                      BlockCase{"missing_element", kElement + ",," + kElement, std::nullopt},
                      BlockCase{"missing_comma", kElement + kElement + "," + kElement, 2},
                      BlockCase{"element_closed_twice", kElement + "}," + kElement, std::nullopt},
                      BlockCase{"unclosed_string", kElement + R"(,{"a":")" + std::string(100, 'q'), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc::detail
