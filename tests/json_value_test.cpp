/*
 * Checks the JSON reader and the text form of its values: which texts it takes or refuses, how
 * members are found, and how a named array is read on demand. Most tests parse a text and compare
 * the result with a simpler way to the same answer, such as a pass over the members or a build of
 * the whole document. The on-demand tests go through parse, then for_each_element, then
 * check_rest, and repeat this for several piece sizes and for both times of checking. A fault has
 * to surface as a JsonError in one of these steps.
 */
#include "json/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "json/text_form.h"

namespace pc {
namespace {

// The parsed document is a temporary that lives until the end of this expression, long enough for
// the text to be made from its root. Keeping the Value and writing it later would need the
// document kept as well.
std::string form_of(const std::string& json) { return text_form(Document::parse(json)->root()); }

struct TextFormCase {
  const char* json;
  const char* text;
};

inline std::ostream& operator<<(std::ostream& os, const TextFormCase& c) { return os << c.json; }

class TextFormTest : public ::testing::TestWithParam<TextFormCase> {};

// The JSON text is repeated in the message because several cases share the same expected form or
// differ by one digit.
TEST_P(TextFormTest, WritesTheValueAsTheOutputExpectsIt) {
  EXPECT_EQ(form_of(GetParam().json), GetParam().text) << GetParam().json;
}

// The expected texts are those Python prints. Integers keep their digits at any length, while
// numbers with a point or exponent are read as doubles: 5.00 becomes 5.0, 1e16 turns to exponent
// form and 1e400 overflows to inf. A string is bare at the top but quoted inside a list or object,
// in single quotes unless it holds a single quote and no double one.
INSTANTIATE_TEST_SUITE_P(
    Values, TextFormTest,
    ::testing::Values(TextFormCase{R"("a\nb\u00e4")", "a\nb\xC3\xA4"},
                      TextFormCase{"123456789012345678901234567890", "123456789012345678901234567890"},
                      TextFormCase{"-123456789012345678901234567890", "-123456789012345678901234567890"},
                      TextFormCase{"-0", "0"}, TextFormCase{"-0.0", "-0.0"}, TextFormCase{"5.0", "5.0"},
                      TextFormCase{"5.00", "5.0"}, TextFormCase{"0.1", "0.1"}, TextFormCase{"1E2", "100.0"},
                      TextFormCase{"1234.50", "1234.5"}, TextFormCase{"1e-05", "1e-05"},
                      TextFormCase{"0.0001", "0.0001"}, TextFormCase{"0.00012", "0.00012"},
                      TextFormCase{"1.5e16", "1.5e+16"}, TextFormCase{"1e16", "1e+16"},
                      TextFormCase{"9999999999999998.0", "9999999999999998.0"}, TextFormCase{"1e400", "inf"},
                      TextFormCase{"-1e400", "-inf"}, TextFormCase{"1e-400", "0.0"}, TextFormCase{"2.675", "2.675"},
                      TextFormCase{"0.30000000000000004", "0.30000000000000004"},
                      TextFormCase{"1.2345e-7", "1.2345e-07"}, TextFormCase{"1e100", "1e+100"},
                      TextFormCase{"true", "True"}, TextFormCase{"false", "False"}, TextFormCase{"null", "None"},
                      TextFormCase{"[]", "[]"}, TextFormCase{"{}", "{}"},
                      TextFormCase{R"({"a": 1, "b": [1.5, "x", true, null, {"c": "d"}]})",
                                   "{'a': 1, 'b': [1.5, 'x', True, None, {'c': 'd'}]}"},
                      TextFormCase{R"(["it's", "say \"hi\"", "both ' \"", "back\\slash", "tab\t"])",
                                   R"(["it's", 'say "hi"', 'both \' "', 'back\\slash', 'tab\t'])"},
                      TextFormCase{R"({"k": 1, "j": 2})", "{'k': 1, 'j': 2}"}));

TEST(TextForm, ComputedNumbersAlwaysShowAPointOrAnExponent) {
  EXPECT_EQ(text_form(3.0), "3.0");
  EXPECT_EQ(text_form(-0.0), "-0.0");
  // The shortest digits that read back as the same double are wanted, so the rounding error of the
  // sum has to show.
  EXPECT_EQ(text_form(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(text_form(1e22), "1e+22");
  EXPECT_EQ(text_form(123456789.125), "123456789.125");
  // Values that are not finite are written as words and are the exception to the test's name.
  EXPECT_EQ(text_form(std::nan("")), "nan");
  EXPECT_EQ(text_form(-HUGE_VAL), "-inf");
}

TEST(JsonValue, KeepsKeyOrderAndFindsMembers) {
  auto doc = Document::parse(R"({"z": 1, "a": {"b": [10, 20, 30]}, "m": null})");
  Value root = doc->root();
  std::vector<std::string> keys;
  for (auto m : root.members()) keys.emplace_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(root["a"]["b"].size(), 3u);
  std::vector<std::string> elements;
  for (Value e : root["a"]["b"].elements()) elements.push_back(text_form(e));
  EXPECT_EQ(elements, (std::vector<std::string>{"10", "20", "30"}));
  // A member set to null and a missing member are different: m is contained and null, nope is
  // absent. Their text form is None for both, so the text cannot tell them apart.
  EXPECT_TRUE(root.contains("m"));
  EXPECT_TRUE(root["m"].is_null());
  EXPECT_FALSE(root["m"].is_absent());
  EXPECT_TRUE(root["nope"].is_absent());
  EXPECT_EQ(text_form(root["nope"]), "None");
  // A look-up in something that is not an object, here the number 1, gives an absent value and
  // does not throw, so look-ups can be chained without checking each step.
  EXPECT_TRUE(root["z"]["deeper"].is_absent());
  EXPECT_EQ(text_form(root.get("nope", literal_text("dflt"))), "dflt");
  // The fallback stands in for an absent member only; a null in the file wins over it.
  EXPECT_TRUE(root.get("m", literal_text("dflt")).is_null());
}

// Look-ups compare keys a word at a time: each must give what a plain pass
// over the members gives, for keys that share their length and ends with a
// member but differ inside it, for each length the comparison treats apart,
// for escaped keys, and for objects large enough to be indexed or hashed.
struct LookUpCase {
  const char* name;
  std::vector<std::string> keys;  // the object's members, as the file spells them
};

inline std::ostream& operator<<(std::ostream& os, const LookUpCase& c) { return os << c.name; }

// Each value is the member's position, so a look-up that lands on the wrong member gives a
// different value: keys a and b make {"a": 0, "b": 1}. The keys go in as they are and must already
// be escaped for JSON.
std::string object_of(const std::vector<std::string>& keys) {
  std::string json = "{";
  for (std::size_t i = 0; i < keys.size(); ++i) json += (i ? ", \"" : "\"") + keys[i] + "\": " + std::to_string(i);
  return json + "}";
}

// Every member's key, and keys of the same length and ends with one byte
// inside changed, one byte shorter and one longer.
std::vector<std::string> keys_to_ask(const Value& object) {
  // For the member abcd this asks for abcd, abcd_, abc, a#cd and ab#d. Some of these may be
  // members themselves, as abc is in short_keys, so the caller must not take them for misses.
  std::vector<std::string> asked{"", "x", "zz"};
  for (auto m : object.members()) {
    const std::string key(m.key);
    asked.push_back(key);
    asked.push_back(key + "_");
    if (!key.empty()) asked.push_back(key.substr(0, key.size() - 1));
    // First and last byte stay as they are. The bound is written as i + 1 < size because size - 1
    // would wrap round for an empty key.
    for (std::size_t i = 1; i + 1 < key.size(); ++i) {
      std::string near = key;
      // A byte that is already # becomes $ instead, so the key asked for really differs from the
      // member.
      near[i] = near[i] == '#' ? '$' : '#';
      asked.push_back(near);
    }
  }
  return asked;
}

class MemberLookUpTest : public ::testing::TestWithParam<LookUpCase> {};

// Three ways to look up a key, the index operator, contains and get, are held against one plain
// comparison with each member.
TEST_P(MemberLookUpTest, FindsWhatAPassOverTheMembersFinds) {
  auto doc = Document::parse(object_of(GetParam().keys));
  const Value object = doc->root();
  const Value fallback = literal_text("fallback");
  for (const std::string& key : keys_to_ask(object)) {
    // Stays absent if no member matches, which is also what the index operator must give for an
    // unknown key.
    Value expected;
    for (auto m : object.members())
      if (m.key == key) expected = m.value;
    // Adds the key to the message of a failing check below, as one case asks for many keys.
    SCOPED_TRACE("key \"" + key + "\"");
    EXPECT_TRUE(object[key] == expected);
    EXPECT_EQ(object.contains(key), !expected.is_absent());
    EXPECT_TRUE(object.get(key, fallback) == (expected.is_absent() ? fallback : expected));
  }
}

// Keys such as key_0_of_12 to key_11_of_12 share their beginning and end and differ only in the
// number between.
std::vector<std::string> numbered_keys(int n) {
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) keys.push_back("key_" + std::to_string(i) + "_of_" + std::to_string(n));
  return keys;
}

// The plain keys cover the lengths 0 to 5, 7, 8, 9, 16, 17 and 33, on both sides of the 8 and 16
// byte marks. In same_length_and_ends all four keys have 8 bytes, and incl_vat and ixxxxxxt also
// share their first and last one. Escaped keys are looked up in their decoded form.
INSTANTIATE_TEST_SUITE_P(
    Objects, MemberLookUpTest,
    ::testing::Values(LookUpCase{"empty", {}}, LookUpCase{"short_keys", {"", "a", "ab", "abc", "abcd"}},
                      LookUpCase{"word_lengths", {"abcde", "abcdefg", "abcdefgh", "abcdefghi", "abcdefghijklmnop"}},
                      LookUpCase{"long_keys", {"abcdefghijklmnopq", "amounts_per_vat_id_and_more_of_it"}},
                      LookUpCase{"same_length_and_ends", {"incl_vat", "excl_vat", "ixxxxxxt", "e______t"}},
                      LookUpCase{"escaped_keys", {R"(k\u00e4y)", R"(tab\there)", R"(q\"uote)"}},
                      LookUpCase{"indexed", numbered_keys(12)}, LookUpCase{"hashed_while_read", numbered_keys(30)}),
    [](const auto& info) { return std::string(info.param.name); });

// The end of a key is searched for a block of bytes at a time: keys of
// every length across three blocks, plain and with an escape at each place,
// read back as the file spells them.
TEST(JsonValue, KeysOfEveryLengthReadBackWithAndWithoutAnEscape) {
  // Tries 861 documents, one for each length from 0 to 40 with each place of the escape. With
  // length 3 and the escape at 1, the file spells a\nc with a backslash and an n, and the key read
  // back is a, line break, c.
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t escape_at = 0; escape_at <= length; ++escape_at) {  // at `length`: none
      std::string spelled, expected;
      for (std::size_t i = 0; i < length; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        spelled += i == escape_at ? std::string("\\n") : std::string(1, c);
        expected += i == escape_at ? '\n' : c;
      }
      const std::string json = "{\"" + spelled + "\":1}";
      auto doc = Document::parse(json);
      const auto members = doc->root().members();
      // Has to stop the test here, because the next check reads the first member.
      ASSERT_FALSE(members.begin() == members.end()) << json;
      EXPECT_EQ((*members.begin()).key, expected) << json;
      // The same key must also be found by look-up, in its decoded form; raw gives the number as
      // the file spells it.
      EXPECT_EQ(doc->root()[expected].raw(), "1") << json;
    }
  }
}

// Besides broken structure, the list holds numbers that JSON does not allow (01, 1. and a lone
// minus), words cut short, NaN, an unknown escape and two strings with bad UTF-8: FF occurs in no
// valid text, and C3 needs a second byte.
TEST(JsonValue, RejectsWhatIsNotJson) {
  for (const char* bad : {"", "{", "{\"a\": }", "[1,]", "{} x", "01", "1.", "-", "nul", "tru", "\"\xFF\"", "\"\xC3\"",
                          "{\"a\": 1 \"b\": 2}", "[1 2]", "NaN", "\"\\x\""}) {
    EXPECT_THROW(Document::parse(bad), JsonError) << bad;
  }
}

// The byte-order mark and the blanks round the value are skipped, and the root need not be an
// object or a list.
TEST(JsonValue, AcceptsAByteOrderMarkAndScalarDocuments) {
  EXPECT_EQ(form_of("\xEF\xBB\xBF{\"a\": 1}"), "{'a': 1}");
  EXPECT_EQ(form_of("  42  "), "42");
  EXPECT_EQ(form_of("\"x\""), "x");
}

TEST(JsonValue, DeepNestingIsAnErrorNotACrash) {
  // The brackets are balanced, so the depth is the only thing wrong with this text. A reader that
  // recursed without a limit would run out of stack here.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_THROW(Document::parse(deep), JsonError);
}

// Receipts read on demand must be exactly the receipts a whole build gives,
// for the list the conversion takes and for every other array.
struct OnDemandCase {
  const char* name;
  const char* json;
};

inline std::ostream& operator<<(std::ostream& os, const OnDemandCase& c) { return os << c.name; }

// Collects text, so the lists can be compared after the visit is over. It is also called for lists
// a document does not have, which must give no elements and no error.
std::vector<std::string> forms_of_elements(Value array) {
  std::vector<std::string> forms;
  array.for_each_element([&](Value v) { forms.push_back(text_form(v)); });
  return forms;
}

// The array a closing's receipts stand in, as the conversion asks for it.
constexpr Document::OnDemand kReceipts{"cash_point_closing", "transactions"};

class ReceiptsOnDemandTest : public ::testing::TestWithParam<OnDemandCase> {};

TEST_P(ReceiptsOnDemandTest, GivesTheReceiptsOfAWholeBuild) {
  auto built = Document::parse(GetParam().json);
  // Whole, and in pieces of one element and of a few.
  for (std::size_t piece_bytes : {std::size_t{0}, std::size_t{1}, std::size_t{12}})
    for (auto check : {Document::Check::whole_text_first, Document::Check::as_built}) {
      // The piece size is the only thing that changes here; the keys stay those of the receipts.
      const Document::OnDemand keys{kReceipts.object_key, kReceipts.array_key, piece_bytes};
      auto on_demand = Document::parse(GetParam().json, keys, check);
      // The first list is the one read on demand. The other three share its name or stand
      // elsewhere in the document, and must come out as in a whole build too.
      auto lists = [](const Document& d) {
        Value closing = d.root()["cash_point_closing"];
        return std::vector<std::vector<std::string>>{
            forms_of_elements(closing["transactions"]), forms_of_elements(closing["head"]["transactions"]),
            forms_of_elements(d.root()["other"]["transactions"]), forms_of_elements(d.root()["list"])};
      };
      const auto expected = lists(*built);
      // The count a progress report divides by, known before the first visit.
      const Value receipts = on_demand->root()["cash_point_closing"]["transactions"];
      EXPECT_EQ(receipts.elements_to_visit(), expected[0].size());
      EXPECT_EQ(lists(*on_demand), expected);
      // Twice, as a run may come back to the list.
      EXPECT_EQ(lists(*on_demand), expected);
      // The count is that of the whole list, not of the elements still to come, so two finished
      // visits do not change it.
      EXPECT_EQ(receipts.elements_to_visit(), expected[0].size());
      // With everything visited and the text valid, the check of the rest has nothing to report.
      EXPECT_NO_THROW(on_demand->check_rest());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ReceiptsOnDemandTest,
    ::testing::Values(
        OnDemandCase{
            "plain",
            R"({"cash_point_closing": {"number": 1, "transactions": [{"a": 1}, {"b": "x\"y", "c": [2.50, null]}, [], 5, "t"]}})"},
        OnDemandCase{"escaped_keys", R"({"cash_p\u006fint_closing": {"tr\u0061nsactions": [{"k\u00e4": "\u00e4"}]}})"},
        OnDemandCase{
            "same_names_elsewhere",
            R"({"other": {"transactions": [7]}, "list": [{"transactions": [9]}], "cash_point_closing": {"head": {"transactions": [8]}, "transactions": []}})"},
        OnDemandCase{"closing_is_a_list", R"({"cash_point_closing": [{"transactions": [1]}]})"},
        OnDemandCase{"top_level_list", R"([{"cash_point_closing": {"transactions": [1]}}])"}),
    [](const auto& info) { return std::string(info.param.name); });

// The reader knows no key of its own: whichever array the caller names is
// the one built on demand.
TEST(JsonValue, BuildsOnDemandTheArrayTheCallerNames) {
  // The name b occurs twice, so both keys have to match: a.b is read on demand, while a.d and e.b
  // are built with the rest.
  const char* json = R"({"a": {"b": [1, {"c": [2]}], "d": [3]}, "e": {"b": [4]}})";
  auto on_demand = Document::parse(json, Document::OnDemand{"a", "b"});
  EXPECT_EQ(forms_of_elements(on_demand->root()["a"]["b"]), (std::vector<std::string>{"1", "{'c': [2]}"}));
  EXPECT_EQ(forms_of_elements(on_demand->root()["a"]["d"]), (std::vector<std::string>{"3"}));
  EXPECT_EQ(forms_of_elements(on_demand->root()["e"]["b"]), (std::vector<std::string>{"4"}));
  // Holds even after the visit above. For the number of elements of such an array,
  // elements_to_visit is the call to use.
  EXPECT_EQ(on_demand->root()["a"]["b"].size(), 0u) << "left in the input until visited";
}

// Reading the receipts as they are built finds every fault that a walk over
// the whole text finds first: when the elements are visited, or, for those
// never visited, by check_rest.
struct FaultCase {
  const char* name;
  std::string json;
};

inline std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.name; }

// Sets the text between a valid first receipt and a valid member after the list, so a fault in it
// is met only after reading has begun well.
std::string closing_with(const std::string& receipts) {
  return R"({"cash_point_closing": {"number": 1, "transactions": [{"a": 1}, )" + receipts + R"(], "head": {"x": 2}}})";
}

class FaultAsBuiltTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultAsBuiltTest, IsFoundByTheVisitAndByCheckRest) {
  const std::string& json = GetParam().json;
  for (std::size_t piece_bytes : {std::size_t{0}, std::size_t{1}, std::size_t{20}}) {
    const Document::OnDemand keys{kReceipts.object_key, kReceipts.array_key, piece_bytes};
    // Without a third argument the whole text is checked first, so parse itself throws before
    // there is a document to visit.
    EXPECT_THROW(Document::parse(json, keys), JsonError) << "a whole-text check finds it";
    auto visit_all = [&] {
      auto doc = Document::parse(json, keys, Document::Check::as_built);
      doc->root()["cash_point_closing"]["transactions"].for_each_element([](Value) {});
      doc->check_rest();
    };
    EXPECT_THROW(visit_all(), JsonError) << piece_bytes;
    // The visit itself meets the fault, without check_rest.
    auto visit_only = [&] {
      auto doc = Document::parse(json, keys, Document::Check::as_built);
      doc->root()["cash_point_closing"]["transactions"].for_each_element([](Value) {});
    };
    EXPECT_THROW(visit_only(), JsonError) << piece_bytes;
    // Here no element is visited, so parse and check_rest have to find a fault inside the receipts
    // on their own.
    auto check_only = [&] { Document::parse(json, keys, Document::Check::as_built)->check_rest(); };
    EXPECT_THROW(check_only(), JsonError) << piece_bytes;
  }
}

// In too_deep, the 510 brackets stand inside two objects and the list, which makes 513 levels; a
// count begun anew at the receipt would see only 510. In closing_quote_escaped the string does not
// end at the escaped quote but runs on to the one before head, and the fault shows there.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultAsBuiltTest,
    ::testing::Values(FaultCase{"bad_literal", closing_with(R"({"b": tru})")},
                      FaultCase{"bad_number", closing_with(R"({"b": 01})")},
                      FaultCase{"number_without_digits", closing_with(R"({"b": -})")},
                      FaultCase{"missing_comma", closing_with(R"({"b": 1} {"c": 2})")},
                      FaultCase{"bracket_mismatch", closing_with(R"({"b": [1, 2}})")},
                      FaultCase{"bad_escape", closing_with(R"({"b": "\q"})")},
                      FaultCase{"missing_value", closing_with(R"({"b": })")},
                      FaultCase{"bad_utf8", closing_with("{\"b\": \"\xC3\x28\"}")},
                      FaultCase{"too_deep", closing_with(std::string(510, '[') + std::string(510, ']'))},
                      FaultCase{"trailing_content", closing_with(R"({"b": 1})") + " x"},
                      FaultCase{"empty_element", closing_with(R"({"b": 1},, {"c": 2})")},
                      FaultCase{"trailing_comma", closing_with(R"({"b": 1},)")},
                      FaultCase{"unclosed_string", closing_with(R"({"b": "x})")},
                      FaultCase{"closing_quote_escaped", closing_with(R"({"b": "x\"})")},
                      FaultCase{"second_list_of_duplicates",
                                R"({"cash_point_closing": {"transactions": [1], "transactions": [2, nul]}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// A key given twice in one object is refused wherever it stands and however
// the document is read (whole, receipts on demand, in pieces), naming the
// key as the file spells it and where it stands: which of the two a reader
// took would be a guess, and the other would be lost without a word.
struct DuplicateKeyCase {
  const char* name;
  std::string json;
  const char* key;          // as spelled in the file
  const char* line_column;  // of the second one; nullptr: line 1, column from its offset
};

inline std::ostream& operator<<(std::ostream& os, const DuplicateKeyCase& c) { return os << c.name; }

// Writes k0 to k39 and then k7 once more, 41 members in all, so 32 other keys lie between the two.
std::string receipt_of_many_keys() {
  std::string receipt = "{";
  for (int i = 0; i < 40; ++i) receipt += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  return receipt + "\"k7\": 0}";
}

class DuplicateKeyTest : public ::testing::TestWithParam<DuplicateKeyCase> {};

TEST_P(DuplicateKeyTest, IsRefusedNamingTheKeyAndWhereItStands) {
  const auto& c = GetParam();
  const std::string quoted = std::string("\"") + c.key + "\"";
  // The last occurrence has to be the second of the two keys, so a case must not use the quoted
  // key again further on. The quotes keep k7 from matching inside a longer key.
  const std::size_t offset = c.json.rfind(quoted);
  ASSERT_NE(offset, std::string::npos);
  // Offset plus one is the column only while the text is a single line of ASCII. In
  // on_a_later_line the letter before the key takes two bytes but one column, so that case states
  // its place itself, while the offset still counts bytes, the byte-order mark included.
  const std::string place = c.line_column ? c.line_column : "line 1, column " + std::to_string(offset + 1);
  // Only the beginning of the message is fixed; where the key was first given follows it and is
  // not compared.
  const std::string expected =
      "duplicate key " + quoted + " at " + place + " (byte offset " + std::to_string(offset) + "), first given at ";
  // Text returned when nothing was thrown, "no error", cannot begin with the expected message, so
  // a missed duplicate fails the comparison.
  auto message_of = [](const std::function<void()>& read) {
    try {
      read();
    } catch (const JsonError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // message begins with the expected text.
  EXPECT_EQ(message_of([&] { Document::parse(c.json); }).rfind(expected, 0), 0u)
      << message_of([&] { Document::parse(c.json); });
  for (std::size_t piece_bytes : {std::size_t{0}, std::size_t{1}})
    for (auto check : {Document::Check::whole_text_first, Document::Check::as_built}) {
      const Document::OnDemand keys{kReceipts.object_key, kReceipts.array_key, piece_bytes};
      // The error may come from parse, the visit or check_rest, depending on the check and on
      // where the key stands, but its words must be the same.
      const std::string message = message_of([&] {
        auto doc = Document::parse(c.json, keys, check);
        doc->root()["cash_point_closing"]["transactions"].for_each_element([](Value) {});
        doc->check_rest();
      });
      EXPECT_EQ(message.rfind(expected, 0), 0u) << message << "\npieces of " << piece_bytes;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, DuplicateKeyTest,
    ::testing::Values(
        DuplicateKeyCase{
            "receipt_list_twice",
            R"({"cash_point_closing": {"number": 1, "transactions": [{"a": 1}], "head": {}, "transactions": [{"b": 2}]}})",
            "transactions", nullptr},
        DuplicateKeyCase{"closing_twice",
                         R"({"cash_point_closing": {"transactions": []}, "cash_point_closing": {"transactions": [1]}})",
                         "cash_point_closing", nullptr},
        DuplicateKeyCase{
            "in_a_line",
            R"({"cash_point_closing": {"transactions": [{"data": {"lines": [{"text": "Brot", "quantity": 1, "text": "Semmel"}]}}]}})",
            "text", nullptr},
        DuplicateKeyCase{
            "in_a_payment",
            R"({"cash_point_closing": {"cash_statement": {"payment": {"payment_types": [{"type": "Bar", "amount": 5, "amount": 7}]}}, "transactions": []}})",
            "amount", nullptr},
        DuplicateKeyCase{"spelled_with_an_escape",
                         R"({"cash_point_closing": {"transactions": [], "tr\u0061nsactions": [1]}})",
                         "tr\\u0061nsactions", nullptr},
        DuplicateKeyCase{
            "after_the_receipts",
            R"({"cash_point_closing": {"transactions": [{"a": 1}, {"b": 2}, {"c": 3}], "number": 1, "number": 2}})",
            "number", nullptr},
        DuplicateKeyCase{"among_many_members",
                         R"({"cash_point_closing": {"transactions": [)" + receipt_of_many_keys() + "]}}", "k7",
                         nullptr},
        DuplicateKeyCase{"on_a_later_line",
                         "\xEF\xBB\xBF{\n  \"cash_point_closing\": {\n    \"transactions\": [{\"a\": 1},\n "
                         "{\"\xC3\xA4\": 1, \"\xC3\xA4\": 2}]}}",
                         "\xC3\xA4", "line 4, column 11"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonValue, AKeyMayStandAgainInAnotherObject) {
  // Replaces the repeated k7, 4 characters with its quotes, by k99, which makes the keys of the
  // large object unique. The two calls build equal texts, so a position found in one fits the
  // other.
  auto doc =
      Document::parse(R"({"k": {"k": 1}, "a": {"k": 2, "b": {"k": 3}}, "list": [{"k": 4}, {"k": 5}], "many": )" +
                      receipt_of_many_keys().replace(receipt_of_many_keys().rfind("\"k7\""), 4, "\"k99\"") + "}");
  EXPECT_EQ(text_form(doc->root()["a"]["b"]["k"]), "3");
  EXPECT_EQ(doc->root()["many"].size(), 41u);
}

// A visit that ends the walk (a stop request) leaves the list to be walked
// again afterwards, wherever it ended.
TEST(JsonValue, AVisitThatThrowsLeavesTheListToWalkAgain) {
  // Elements take 8 to 11 bytes, so a piece of 100 bytes holds several and the walk runs through
  // many pieces.
  std::string receipts;
  for (int i = 0; i < 5000; ++i) receipts += (i ? "," : "") + std::string(R"({"n": )") + std::to_string(i) + "}";
  const std::string json = R"({"cash_point_closing": {"transactions": [)" + receipts + "]}}";
  for (std::size_t piece_bytes : {std::size_t{0}, std::size_t{100}}) {
    const Document::OnDemand keys{kReceipts.object_key, kReceipts.array_key, piece_bytes};
    auto doc = Document::parse(json, keys, Document::Check::as_built);
    const Value list = doc->root()["cash_point_closing"]["transactions"];
    // Not related to JsonError or std::exception, so it must pass through for_each_element
    // unchanged.
    struct Stop {};
    // Ends the walk at the first element, early on, and at the last one, all on the same document.
    for (int stop_at : {0, 10, 4999}) {
      int seen = 0;
      EXPECT_THROW(list.for_each_element([&](Value v) {
        // Counting begins at 0 in each walk, so this fails if a walk goes on where the last one
        // was broken off.
        EXPECT_EQ(v["n"].raw(), std::to_string(seen));
        // The count goes up before the throw, so seen ends one above stop_at.
        if (seen++ == stop_at) throw Stop{};
      }),
                   Stop);
      EXPECT_EQ(seen, stop_at + 1);
    }
    EXPECT_EQ(forms_of_elements(list).size(), 5000u);
    EXPECT_NO_THROW(doc->check_rest());
  }
}

// closing_with puts one receipt in front of the three given here, which makes 4. Nothing has been
// visited or checked when the count is asked for.
TEST(JsonValue, ReceiptsCountedWithoutACheckWalk) {
  auto doc = Document::parse(closing_with(R"({"b": 2}, [3], "4")"), kReceipts, Document::Check::as_built);
  EXPECT_EQ(doc->root()["cash_point_closing"]["transactions"].elements_to_visit(), 4u);
}

TEST(JsonValue, MissingFileIsAJsonError) {
  EXPECT_THROW(Document::parse_file("/nonexistent/closing.json"), JsonError);
  // A directory exists but cannot be read as a file, and must end in the same kind of error as a
  // missing path.
  EXPECT_THROW(Document::parse_file("/"), JsonError);
}

}  // namespace
}  // namespace pc
