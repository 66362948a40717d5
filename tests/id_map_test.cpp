/*
 * Exercises a map whose keys are parsed JSON values and whose answers come back as literal text,
 * then a table driven directly with coded keys. The map tests parse one JSON array, copy its
 * elements into a vector and pick keys and values by position, so the indices have to be read
 * against the array text. The table tests build their codes by hand, an id shifted left by two
 * bits with a tag in the low bits, which lets them force equal codes and chosen orders of ids. The
 * parameterised cases at the end compare the table with a std::map fed the same puts.
 */
#include "records/id_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "fileset/field_format.h"
#include "records/key_table.h"

namespace pc {
namespace {

TEST(IdMap, KeysCompareAsJsonValues) {
  auto doc = Document::parse(
      R"(["5", 5, 5.0, true, 1, 12345678901234567890123, 1.2345678901234567e22, 9007199254740993, 9007199254740992.0, {"a": 1}, -7, -7.0, 9007199254740991, 9007199254740991.0])");
  std::vector<Value> v(doc->root().elements().begin(), doc->root().elements().end());
  auto number = literal_number("42");

  IdMap map;
  map.set(v[1], number);  // the number 5
  EXPECT_FALSE(map.find(v[0]).has_value()) << "the text 5 is not the number 5";
  EXPECT_EQ(map.find(v[2]), "42") << "5.0 is the number 5";

  map.set(v[3], literal_text("from true"));
  EXPECT_FALSE(map.find(v[4]).has_value()) << "true is not the number 1";
  EXPECT_EQ(map.find(v[3]), "from true");

  // The integer is 890123 above the decimal as written, less than the gap of 2^21 between
  // neighbouring doubles at this size. A comparison that went through double could therefore take
  // the two for equal.
  map.set(v[5], literal_text("big"));
  EXPECT_FALSE(map.find(v[6]).has_value()) << "a float that differs in value is another key";
  // 2^53+1 has no double of its own and rounds to 2^53, so this pair would also merge if integers
  // were converted before comparing.
  map.set(v[7], literal_text("odd"));
  EXPECT_FALSE(map.find(v[8]).has_value()) << "2^53+1 is not 2^53";

  map.set(v[0], literal_text("later"));
  map.set(v[0], literal_text("latest"));
  EXPECT_EQ(map.find(v[0]), "latest") << "a later transaction replaces the entry";

  // An object cannot serve as a key, and the refusal comes as an exception rather than as a
  // silently dropped entry.
  EXPECT_THROW(map.set(v[9], number), FieldError);

  map.set(v[10], literal_text("negative"));
  EXPECT_EQ(map.find(v[11]), "negative") << "-7.0 is the number -7";
  map.set(v[12], literal_text("largest exact"));
  EXPECT_EQ(map.find(v[13]), "largest exact") << "2^53-1 written either way";
}

// Ids of digits are kept as their value, so the text must still tell "7"
// from "07" and from the number 7, and the head number's text must come back
// as it was written.
TEST(IdMap, DigitTextsAndNumbersKeepTheirOwnKeysAndTexts) {
  auto doc = Document::parse(
      R"(["7", "07", 7, "0", 0, -0.0, "123456789012345678", "1234567890123456789", "T-7", "",
          12, "1234567890", "007", 1.5, 999999999, "-3"])");
  // Positions 0 to 9 serve as keys and 10 to 15 as values; the number 7 at position 2 is also
  // stored as the value of the empty text.
  std::vector<Value> v(doc->root().elements().begin(), doc->root().elements().end());
  IdMap map;
  map.set(v[0], v[10]);
  EXPECT_FALSE(map.find(v[1]).has_value()) << "07 is another text";
  EXPECT_FALSE(map.find(v[2]).has_value()) << "the text 7 is not the number 7";
  map.set(v[3], v[11]);
  EXPECT_FALSE(map.find(v[4]).has_value()) << "the text 0 is not the number 0";
  map.set(v[4], v[12]);
  EXPECT_EQ(map.find(v[5]), "007") << "-0.0 is the number 0";
  map.set(v[6], v[13]);
  map.set(v[7], v[14]);
  map.set(v[8], v[15]);
  map.set(v[9], v[2]);
  // These lookups wait until all the sets are done, so they also show that the later entries left
  // the earlier ones alone.
  EXPECT_EQ(map.find(v[0]), "12");
  EXPECT_EQ(map.find(v[3]), "1234567890") << "ten digits are kept as text";
  EXPECT_EQ(map.find(v[6]), "1.5") << "18 digits kept as a value";
  EXPECT_EQ(map.find(v[7]), "999999999") << "19 digits kept as text";
  EXPECT_EQ(map.find(v[8]), "-3");
  EXPECT_EQ(map.find(v[9]), "7") << "the empty text is a key";
}

// Many receipts: the table grows and keeps every entry; a later receipt
// with an id given before replaces it.
TEST(IdMap, KeepsEveryReceiptOfALongRun) {
  std::string json = "[";
  const int n = 50000;
  // Each round appends three elements: the text "i", the number i.5 and the text "R-i". Round i
  // therefore starts at position 3 * i, and the comma is left out for round 0.
  for (int i = 0; i < n; ++i)
    json += (i ? ",\"" : "\"") + std::to_string(i) + "\", " + std::to_string(i) + ".5, \"R-" + std::to_string(i) + "\"";
  json += "]";
  auto doc = Document::parse(json);
  std::vector<Value> v(doc->root().elements().begin(), doc->root().elements().end());
  IdMap map;
  auto number = literal_number("42");
  for (int i = 0; i < n; ++i) {
    map.set(v[3 * i], number);
    map.set(v[3 * i + 1], number);
    map.set(v[3 * i + 2], v[3 * i]);
  }
  // v[3] is the text "1", which held 42 until now, and v[2] is the text "R-0". The replacement
  // must not add an entry, so the size stays at 150000.
  map.set(v[3], v[2]);
  EXPECT_EQ(map.size(), std::size_t{3 * n});
  // A stride of 997 samples 51 rounds spread over the whole range instead of looking up all of
  // them.
  for (int i = 0; i < n; i += 997) {
    EXPECT_EQ(map.find(v[3 * i + 1]), "42") << i;
    EXPECT_EQ(map.find(v[3 * i + 2]), std::to_string(i)) << i;
  }
  EXPECT_EQ(map.find(v[3]), "R-0");
}

// A key kept by its bytes is found by its hash, and two keys whose hashes
// meet stay two keys.
TEST(KeyTable, KeysWhoseHashesMeetStayApart) {
  detail::KeyTable table;
  // The tag fills the two bits freed by the shift. Both texts below share this one code, so the
  // bytes alone can tell them apart.
  const std::uint64_t code = (std::uint64_t{12345} << 2) | detail::kHashedTag;
  table.put({code, "first"}, 1);
  table.put({code, "second"}, 2);
  // The same 12345 under another tag and without bytes is a third key, which must not be mistaken
  // for either hashed one.
  table.put({(std::uint64_t{12345} << 2) | detail::kDigitsTag, {}}, 3);
  ASSERT_TRUE(table.find({code, "first"}));
  EXPECT_EQ(*table.find({code, "first"}), 1u);
  EXPECT_EQ(*table.find({code, "second"}), 2u);
  EXPECT_FALSE(table.find({code, "third"}));
  EXPECT_EQ(*table.find({(std::uint64_t{12345} << 2) | detail::kDigitsTag, {}}), 3u);
  // Replacing one of the two colliding keys has to hit the right entry and leaves the count at
  // three.
  table.put({code, "second"}, 4);
  EXPECT_EQ(*table.find({code, "second"}), 4u);
  EXPECT_EQ(table.size(), 3u);
}

// Runs of consecutive ids: whatever order and values the keys come in,
// the table answers as a plain map of the same puts would, for every key
// put and for the keys around them.
struct Put {
  std::int64_t id;
  std::uint32_t value;
  std::uint64_t tag = detail::kDigitsTag;
};
struct RunCase {
  const char* name;
  std::vector<Put> puts;
};
// Lets a failing case be reported by its name instead of as a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const RunCase& c) { return os << c.name; }

// The cast comes before the shift so that negative ids are shifted as unsigned values. Id 5
// becomes 20 with the tag in the low two bits.
std::uint64_t code_of(const Put& put) { return (static_cast<std::uint64_t>(put.id) << 2) | put.tag; }

// `count` ids from `first` whose values go up by `step` from `value`.
std::vector<Put> counted(std::int64_t first, int count, std::uint32_t value, std::uint32_t step,
                         std::uint64_t tag = detail::kDigitsTag) {
  std::vector<Put> puts;
  // counted(10, 7, 4, 1) gives ids 10 to 16 the values 4 to 10; a step of 0 gives every id the
  // same value.
  for (int i = 0; i < count; ++i) puts.push_back({first + i, value + step * static_cast<std::uint32_t>(i), tag});
  return puts;
}

std::vector<Put> joined(std::initializer_list<std::vector<Put>> parts) {
  std::vector<Put> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class KeyTableRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(KeyTableRuns, AnswerAsAMapOfThePuts) {
  detail::KeyTable table;
  std::map<std::uint64_t, std::uint32_t> expected;
  for (const Put& put : GetParam().puts) {
    table.put({code_of(put), {}}, put.value);
    expected[code_of(put)] = put.value;
  }
  // The reference map counts distinct codes, so an id put twice must count once in the table too.
  EXPECT_EQ(table.size(), expected.size());
  for (const Put& put : GetParam().puts) {
    // Looking two ids to either side, under both tags, catches a run that answers for an id just
    // past its ends or for the other kind of key. A neighbour that was itself put must give its
    // own value.
    for (std::int64_t near = put.id - 2; near <= put.id + 2; ++near) {
      for (std::uint64_t tag : {detail::kNumberTag, detail::kDigitsTag}) {
        const std::uint64_t code = code_of({near, 0, tag});
        const auto want = expected.find(code);
        const auto got = table.find({code, {}});
        if (want == expected.end()) {
          EXPECT_FALSE(got) << "id " << near << " tag " << tag;
        } else {
          ASSERT_TRUE(got) << "id " << near << " tag " << tag;
          EXPECT_EQ(*got, want->second) << "id " << near << " tag " << tag;
        }
      }
    }
  }
}

// The cases differ in how ids and values advance together. In AValueThatBreaksTheStep id 21 gets 7
// between the values 20 and 22; in ARunMeetsAnEarlierOne ids 40 to 69 overwrite the earlier 50 to
// 69; in RunsOutOfOrder id 130 follows 129 directly, but the value jumps from 30 to 40.
INSTANTIATE_TEST_SUITE_P(
    Puts, KeyTableRuns,
    ::testing::Values(
        RunCase{"NumbersGoingUpWithTheirIds", counted(1000, 5000, 1, 1)},
        RunCase{"OneClosingForManyIds", counted(1, 3000, 4, 0)},
        RunCase{"ShortRunsBetweenGaps",
                joined({counted(1, 3, 1, 1), counted(10, 7, 4, 1), counted(20, 8, 11, 1), counted(40, 9, 0, 0)})},
        RunCase{"IdsGoingDown", {{9, 1}, {8, 2}, {7, 3}, {6, 4}, {5, 5}, {4, 6}, {3, 7}, {2, 8}, {1, 9}}},
        RunCase{"AValueThatBreaksTheStep", joined({counted(1, 20, 1, 1), {{21, 7}}, counted(22, 20, 22, 1)})},
        RunCase{"AnIdGivenAgainInAClosedRun", joined({counted(1, 20, 1, 1), counted(100, 20, 50, 1), {{5, 999}}})},
        RunCase{"AnIdGivenAgainWithItsValue", joined({counted(1, 20, 1, 1), {{5, 5}}, counted(21, 5, 21, 1)})},
        RunCase{"AnIdGivenAgainInAShortOpenRun", joined({counted(1, 4, 1, 1), {{2, 77}}, counted(30, 2, 0, 0)})},
        RunCase{"AnIdGivenAgainAndAgain", joined({counted(1, 20, 1, 1), {{5, 8}, {5, 9}, {5, 6}}})},
        RunCase{"ARunMeetsAnEarlierOne", joined({counted(50, 20, 1, 1), counted(40, 30, 100, 1)})},
        RunCase{"TextsOfDigitsBesideNumbers",
                joined({counted(1, 10, 1, 1, detail::kNumberTag), counted(1, 10, 50, 1), counted(11, 10, 11, 1)})},
        RunCase{"NegativeIdsUpToZero", counted(-10, 21, 0, 1, detail::kNumberTag)},
        RunCase{"StepsOfZeroAndOneApart", joined({counted(1, 10, 3, 0), counted(11, 10, 3, 1)})},
        RunCase{"RunsOutOfOrder", joined({counted(500, 30, 1, 1), counted(100, 30, 1, 1), counted(300, 30, 1, 0),
                                          counted(130, 30, 40, 1)})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
