#include "records/id_map.h"

#include <gtest/gtest.h>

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

  map.set(v[5], literal_text("big"));
  EXPECT_FALSE(map.find(v[6]).has_value()) << "a float that differs in value is another key";
  map.set(v[7], literal_text("odd"));
  EXPECT_FALSE(map.find(v[8]).has_value()) << "2^53+1 is not 2^53";

  map.set(v[0], literal_text("later"));
  map.set(v[0], literal_text("latest"));
  EXPECT_EQ(map.find(v[0]), "latest") << "a later transaction replaces the entry";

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
  map.set(v[3], v[2]);
  EXPECT_EQ(map.size(), std::size_t{3 * n});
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
  const std::uint64_t code = (std::uint64_t{12345} << 2) | detail::kHashedTag;
  table.put({code, "first"}, 1);
  table.put({code, "second"}, 2);
  table.put({(std::uint64_t{12345} << 2) | detail::kDigitsTag, {}}, 3);
  ASSERT_NE(table.find({code, "first"}), nullptr);
  EXPECT_EQ(*table.find({code, "first"}), 1u);
  EXPECT_EQ(*table.find({code, "second"}), 2u);
  EXPECT_EQ(table.find({code, "third"}), nullptr);
  EXPECT_EQ(*table.find({(std::uint64_t{12345} << 2) | detail::kDigitsTag, {}}), 3u);
  table.put({code, "second"}, 4);
  EXPECT_EQ(*table.find({code, "second"}), 4u);
  EXPECT_EQ(table.size(), 3u);
}

}  // namespace
}  // namespace pc
