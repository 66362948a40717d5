// The one way a file's name is joined to its folder: what the console, the
// run report and the error messages show must read the same on Linux and on
// Windows, and an empty folder must never become the root.
#include "fileset/folder_path.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

struct JoinCase {
  const char* name;
  const char* folder;
  const char* file;
  const char* joined;
};

class InFolder : public ::testing::TestWithParam<JoinCase> {};

TEST_P(InFolder, JoinsWithOneSlash) {
  const auto& c = GetParam();
  EXPECT_EQ(in_folder(c.folder, c.file), c.joined);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InFolder,
    ::testing::Values(JoinCase{"Plain", "out", "index.xml", "out/index.xml"},
                      JoinCase{"TrailingSlash", "out/", "index.xml", "out/index.xml"},
                      JoinCase{"WorkingFolder", "", "index.xml", "index.xml"},
                      JoinCase{"Root", "/", "index.xml", "/index.xml"},
                      JoinCase{"WindowsFolderAsTyped", "D:\\Export", "SHA256SUMS", "D:\\Export/SHA256SUMS"},
                      JoinCase{"Umlauts", "Ausgabe Größe", "validation.log", "Ausgabe Größe/validation.log"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
