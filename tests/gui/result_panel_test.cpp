// The main window after a run: the table of closings above the status area,
// a red mark where a closing does not reconcile, and the buttons that open
// the folder, the check's log and the hand-over report, driven with a stub
// opener that records what it was asked to open.
#include "result_panel.h"

#include <wx/listctrl.h>

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "gui_test_support.h"
#include "main_window.h"
#include "test_support.h"

namespace pc::gui {
namespace {

namespace fs = std::filesystem;
using namespace pc::gui::test;
using pc::test::read_file;
using pc::test::TempDir;

class ResultPanelTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    set_opener([this](const std::string& path, OpenKind kind) {
      opened.emplace_back(path, kind);
      return true;
    });
  }
  void TearDown() override {
    set_opener({});
    MainWindowFixture::TearDown();
  }

  std::string cell(long row, int column) const { return utf8(form->results->table->GetItemText(row, column)); }
  int mark(long row) const {
    wxListItem item;
    item.SetId(row);
    item.SetMask(wxLIST_MASK_IMAGE);
    form->results->table->GetItem(item);
    return item.GetImage();
  }

  TempDir dir;
  std::vector<std::pair<std::string, OpenKind>> opened;
};

struct PanelTexts {
  const char* code;
  std::vector<std::string> buttons;
  const char* verdict;
};

class ResultPanelRunTest : public ResultPanelTest, public ::testing::WithParamInterface<PanelTexts> {};

TEST_P(ResultPanelRunTest, ShowsEachClosingAboveTheStatusAndOpensWhatTheRunMade) {
  const auto& c = GetParam();
  open(c.code);
  EXPECT_FALSE(form->results->IsShown()) << "nothing to show before a run";
  const std::string out = dir / "out";
  ConversionRequest request;
  request.json_paths = {PC_EXAMPLES_DIR "/closing_example.json", PC_EXAMPLES_DIR "/closing_example_day2.json"};
  request.output_directory = out;
  AuditOptions audit;
  audit.validate = true;
  run_to_end(form, request, std::nullopt, audit);

  ASSERT_TRUE(form->results->IsShown()) << form->statusText();
  EXPECT_LT(form->results->GetRect().GetBottom(), form->dialogWindow->GetPosition().y) << "above the status";
  EXPECT_EQ((std::vector<std::string>{text_of(form->results->folderButton), text_of(form->results->checkLogButton),
                                      text_of(form->results->summaryButton)}),
            c.buttons);
  ASSERT_EQ(form->results->table->GetItemCount(), 2);
  EXPECT_EQ(cell(0, 1), "412");
  EXPECT_EQ(cell(1, 1), "413");
  EXPECT_EQ(cell(0, 2), "2024-11-14");
  for (long row = 0; row < 2; ++row) {
    EXPECT_EQ(cell(row, 0), "HB-KN-KASSE-01");
    EXPECT_EQ(cell(row, 5), c.verdict);
    EXPECT_EQ(mark(row), 0) << "green";
  }

  // PC_SCREENSHOT_DIR=docs renews docs/window.md's picture of the table
  // (ImageMagick's import, on the test's virtual display).
  if (const char* docs = std::getenv("PC_SCREENSHOT_DIR"); docs && c.code == std::string("DE")) {
    frame->Raise();
    for (int i = 0; i < 20; ++i) {
      wxTheApp->Yield(true);  // lets the toolkit map and paint the window
      wxMilliSleep(50);
    }
    const wxRect r = frame->GetScreenRect();
    const std::string shot = "import -window root -crop " + std::to_string(r.width) + "x" + std::to_string(r.height) +
                             "+" + std::to_string(r.x) + "+" + std::to_string(r.y) + " '" + docs +
                             "/run_result_table_de.png'";
    EXPECT_EQ(std::system(shot.c_str()), 0);
  }

  press(form->results->folderButton);
  press(form->results->checkLogButton);
  press(form->results->summaryButton);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], std::make_pair(out, OpenKind::folder));
  EXPECT_EQ(opened[1], std::make_pair(out + "/validation.log", OpenKind::file));
  EXPECT_EQ(opened[2], std::make_pair(out + "/summary.html", OpenKind::page));
  EXPECT_NE(read_file(out + "/summary.html").find(c.code == std::string("DE") ? "lang=\"de\"" : "lang=\"en\""),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ResultPanelRunTest,
    ::testing::Values(PanelTexts{"DE", {"Ordner öffnen", "Prüfprotokoll", "Übergabebericht"}, "stimmt"},
                      PanelTexts{"ENG", {"Open folder", "Check log", "Hand-over report"}, "matches"}),
    [](const auto& info) { return std::string(info.param.code); });

// Without an audit box nothing is written for the auditor: the table shows,
// the check log and the report buttons wait.
TEST_F(ResultPanelTest, WithoutTheAuditBoxesOnlyTheFolderOpens) {
  open("ENG");
  const std::string out = dir / "out";
  ConversionRequest request;
  request.json_paths = {PC_EXAMPLES_DIR "/closing_example.json"};
  request.output_directory = out;
  run_to_end(form, request, std::nullopt);
  ASSERT_TRUE(form->results->IsShown());
  EXPECT_EQ(form->results->table->GetItemCount(), 1);
  EXPECT_TRUE(form->results->folderButton->IsEnabled());
  EXPECT_FALSE(form->results->checkLogButton->IsEnabled());
  EXPECT_FALSE(form->results->summaryButton->IsEnabled());
  EXPECT_FALSE(fs::exists(out + "/summary.html"));
}

// A receipt left out of the closing's total: that closing's row is red.
TEST_F(ResultPanelTest, AClosingThatDoesNotReconcileIsMarkedRed) {
  open("ENG");
  std::string json = read_file(PC_EXAMPLES_DIR "/closing_example_day2.json");
  const auto day2 = dir / "day2.json";
  // The closing states one cent more than its receipts add up to.
  const auto at = json.find("\"full_amount\"");
  ASSERT_NE(at, std::string::npos);
  const auto digit = json.find_first_of("0123456789", at);
  const auto end = json.find_first_not_of("0123456789.", digit);
  const double amount = std::stod(json.substr(digit, end - digit));
  json.replace(digit, end - digit, std::to_string(amount + 0.01));
  pc::test::write_file(day2, json);
  ConversionRequest request;
  request.json_paths = {PC_EXAMPLES_DIR "/closing_example.json", day2};
  request.output_directory = dir / "out";
  run_to_end(form, request, std::nullopt);
  ASSERT_EQ(form->results->table->GetItemCount(), 2);
  EXPECT_EQ(mark(0), 0);
  EXPECT_EQ(mark(1), 1) << "red: " << cell(1, 5);
  EXPECT_NE(cell(1, 5).find("difference"), std::string::npos) << cell(1, 5);
}

}  // namespace
}  // namespace pc::gui
