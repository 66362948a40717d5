// Text from the files is shown, never obeyed: the escaping every printed
// output passes through, and the check's log that holds cell values.
#include "report/printable.h"

#include <gtest/gtest.h>

#include <string>

#include "after_run/export_check/export_validation.h"

namespace pc {
namespace {

struct Case {
  const char* name;
  // A std::string and not a plain pointer, because the NulByte case carries a zero byte in the
  // middle, which would end a C string.
  std::string raw;
  bool lines;  // keep line breaks (a text of several lines)
  std::string shown;
};

// Lets a failure message show the case by its name.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class Printable : public ::testing::TestWithParam<Case> {};

TEST_P(Printable, ShowsControlsEscapedAndKeepsUtf8) {
  EXPECT_EQ(printable(GetParam().raw, GetParam().lines), GetParam().shown);
  // The two functions must agree: needs_escaping() is true exactly when printable() would change
  // the text, so a caller may rely on it to leave the text as it is.
  EXPECT_EQ(needs_escaping(GetParam().raw, GetParam().lines), GetParam().raw != GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, Printable,
                         ::testing::Values(Case{"Plain", "lines.csv: 2 rows", false, "lines.csv: 2 rows"},
                                           Case{"Umlauts", "K\xc3\xa4se \xe2\x82\xac \xf0\x9f\x98\x80", false,
                                                "K\xc3\xa4se \xe2\x82\xac \xf0\x9f\x98\x80"},
                                           Case{"Escape", "a\x1b[2Jb", false, "a\\x1b[2Jb"},
                                           Case{"CarriageReturn", "ok\rfake", true, "ok\\rfake"},
                                           Case{"LineFeedInAValue", "a\nb\tc", false, "a\\nb\\tc"},
                                           Case{"LineFeedInALongText", "a\nb\tc", true, "a\nb\tc"},
                                           Case{"BellAndDelete", std::string("x\x07y\x7f", 4), true, "x\\x07y\\x7f"},
                                           Case{"NulByte", std::string("a\0b", 3), false, "a\\x00b"},
                                           Case{"C1ControlIntroducer",
                                                "a\xc2\x9b"
                                                "2J",
                                                false, "a\\u009b2J"},
                                           Case{"NotUtf8", "caf\xe9 \xc3", false, "caf\\xe9 \\xc3"},
                                           Case{"Overlong", "\xc0\xaf", false, "\\xc0\\xaf"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ValidationLog, ShowsAValueAndANameFromTheFilesEscaped) {
  ExportCheckResult result;
  result.findings.push_back({Rule::file_header, "lines\x1b[0m.csv", 3, "ARTIKEL\rTEXT", "4\x1b[2J\nok", "bad"});
  const std::string log = validation_log_text(result, "ENG");
  // Neither raw byte may occur anywhere in the log, not just in the line of this finding.
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  EXPECT_EQ(log.find('\r'), std::string::npos) << log;
  EXPECT_NE(log.find("lines\\x1b[0m.csv; 3; ARTIKEL\\rTEXT; \"4\\x1b[2J\\nok\"; bad\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace pc
