#include "records/id_map.h"

#include <gtest/gtest.h>

#include "fileset/field_format.h"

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

}  // namespace
}  // namespace pc
