/*
 * Drives the file selection window through the main window and checks what reaches the shared
 * `selection`. A test calls open(), which sets `form`, then open_selection(), which types a folder
 * and presses the main window's button, so that order is fixed. Simulated clicks change only the
 * ticks in `cb_list` and the count in `labelNumber`; pressing Apply copies the ticked names into
 * `selection`. The main window follows along only while it is subscribed to `selection_message`,
 * and closing a selection window ends that subscription.
 */
#include "file_selection_window.h"

#include <wx/checkbox.h>

#include <filesystem>

#include "gui_test_support.h"
#include "json_search.h"
#include "main_window.h"
#include "selection_message.h"
#include "test_support.h"

namespace pc::gui {
namespace {

namespace fs = std::filesystem;
using namespace pc::gui::test;
using pc::test::TempDir;
using pc::test::write_file;

class FileSelectionTest : public MainWindowFixture {
 protected:
  // Three JSON files (one in a sub-folder), a text file and a hidden folder.
  void make_files() {
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / ".cache");
    write_file(dir / "a.json", "{}");
    write_file(dir / "b.json", "{}");
    write_file(dir / "sub/c.json", "{}");
    write_file(dir / "notes.txt", "");
    // Ends in .json like the others but lies in a dot folder that the search skips, so the tests
    // count three files, not four.
    write_file(dir / ".cache/hidden.json", "{}");
  }
  // The window the main window's button opens on the folder text `folder`.
  window2* open_selection(const std::string& folder) {
    form->inputTwo->SetValue(wx_text(folder));
    press(form->selectFilesButton);
    // Earlier selection windows stay children of the main window while open, and children come in
    // creation order, so the last one is the window just opened. With none, the result is null,
    // which callers can assert on.
    auto windows = children_of<window2>(form);
    return windows.empty() ? nullptr : windows.back();
  }
  static std::vector<std::string> labels(const window2* w) {
    std::vector<std::string> texts;
    for (auto* box : w->cb_list) texts.push_back(utf8(box->GetLabelText()));
    return texts;
  }
  // In the order of `cb_list`, so an index here means the same file as in labels().
  static std::vector<bool> ticks(const window2* w) {
    std::vector<bool> ticked;
    for (auto* box : w->cb_list) ticked.push_back(box->GetValue());
    return ticked;
  }

  // Outlives TearDown, so the windows are destroyed and settled before this member goes.
  TempDir dir;
};

struct WindowCase {
  const char* code;
  const char* title;
  std::vector<std::string> buttons;
  const char* count_words;
};

// Uses WithParamInterface rather than TestWithParam because the fixture already derives from
// ::testing::Test, and a second such base would be ambiguous.
class SelectionWindowTextsTest : public FileSelectionTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(SelectionWindowTextsTest, ListsTheFoundFilesWithButtonsAndCount) {
  const auto& c = GetParam();
  open(c.code);
  make_files();
  window2* w = open_selection(dir.path().string());
  ASSERT_NE(w, nullptr);

  EXPECT_EQ(utf8(w->GetTitle()), c.title);
  EXPECT_TRUE(w->HasFlag(wxSTAY_ON_TOP));
  EXPECT_EQ(w->GetBackgroundColour(), named_colour("lightblue"));
  // Directory order is not fixed, so the expected list comes from the same search instead of being
  // written out.
  EXPECT_EQ(labels(w), find_json_files(dir.path().string()));
  // The name carries the full path that Apply is later expected to store, so it has to match the
  // visible label.
  for (auto* box : w->cb_list) EXPECT_EQ(box->GetName(), box->GetLabelText());
  EXPECT_EQ(texts_of_buttons(w), c.buttons);
  // The words begin with a space: "0" + " files selected" gives "0 files selected".
  EXPECT_EQ(text_of(w->labelNumber), std::string("0") + c.count_words);
  EXPECT_TRUE(w->IsShown());
}

INSTANTIATE_TEST_SUITE_P(Languages, SelectionWindowTextsTest,
                         ::testing::Values(WindowCase{"DE",
                                                      "Json Datei Auswahl",
                                                      {"Alle auswählen", "Keine auswählen", "Anwenden",
                                                       "Anwenden und schließen"},
                                                      " Dateien ausgewählt"},
                                           WindowCase{"ENG",
                                                      "Json File Selection",
                                                      {"Select All", "Unselect All*", "Apply", "Apply + Close"},
                                                      " files selected"}));

TEST_F(FileSelectionTest, AFolderWithoutJsonGivesAnEmptyWindow) {
  open("ENG");
  write_file(dir / "notes.txt", "");
  // A folder without matches and one that does not exist must look the same. The first window is
  // still open in the second round.
  for (const std::string& folder : std::vector<std::string>{dir.path().string(), dir / "missing"}) {
    window2* w = open_selection(folder);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->cb_list.empty());
    // The count label is not created without files, so code that reads it has to allow for null.
    EXPECT_EQ(w->labelNumber, nullptr);
    EXPECT_TRUE(texts_of_buttons(w).empty());
    EXPECT_TRUE(w->IsShown());
  }
}

TEST_F(FileSelectionTest, TicksCountAndApplyReplaceTheSelection) {
  open("DE");
  make_files();
  // A path outside the searched folder shows that Apply replaces the old selection and does not
  // add to it.
  selection = {"/elsewhere/old.json"};
  window2* w = open_selection(dir.path().string());
  ASSERT_EQ(w->cb_list.size(), 3u);

  // Ticked in the order 2, 0, yet the selection is expected as 0, 2: it follows the list, not the
  // clicks.
  click(w->cb_list[2]);
  click(w->cb_list[0]);
  EXPECT_EQ(text_of(w->labelNumber), "2 Dateien ausgewählt");
  EXPECT_EQ(selection, std::vector<std::string>{"/elsewhere/old.json"});  // ticks alone change nothing

  press(w->applyButton);
  EXPECT_EQ(selection, (std::vector<std::string>{utf8(w->cb_list[0]->GetName()), utf8(w->cb_list[2]->GetName())}));
  EXPECT_EQ(text_of(w->labelNumber), "2 Dateien ausgewählt");
  // Apply also moves the main window to its list mode, the second choice, and updates its file
  // count.
  EXPECT_EQ(form->jbox->GetSelection(), 1);
  EXPECT_EQ(selection_multi, "Json Liste");
  EXPECT_EQ(text_of(form->jrow), "2 Dateien ausgewählt");
}

// `select_all` both picks the button to press and gives the state each box should end in.
struct BulkCase {
  const char* code;
  bool select_all;
  const char* count;
};

class BulkTickTest : public FileSelectionTest, public ::testing::WithParamInterface<BulkCase> {};

TEST_P(BulkTickTest, SelectAllAndUnselectAllThenApply) {
  const auto& c = GetParam();
  open(c.code);
  make_files();
  window2* w = open_selection(dir.path().string());
  // One box is ticked first, so both buttons start from a mixed state: false, true, false becomes
  // three true or three false, and the count must read 3 or 0, not 1.
  click(w->cb_list[1]);
  press(c.select_all ? w->selectAllButton : w->unselectAllButton);
  EXPECT_EQ(ticks(w), std::vector<bool>(3, c.select_all));
  EXPECT_EQ(text_of(w->labelNumber), c.count);

  press(w->applyButton);
  EXPECT_EQ(selection.size(), c.select_all ? 3u : 0u);
  EXPECT_EQ(text_of(form->jrow), c.count);
}

INSTANTIATE_TEST_SUITE_P(Buttons, BulkTickTest,
                         ::testing::Values(BulkCase{"DE", true, "3 Dateien ausgewählt"},
                                           BulkCase{"DE", false, "0 Dateien ausgewählt"},
                                           BulkCase{"ENG", true, "3 files selected"},
                                           BulkCase{"ENG", false, "0 files selected"}));

// Applying with no ticks still switches the main window to list mode, so getData() then refuses
// the empty selection and shows the warning.
TEST_F(FileSelectionTest, EmptyApplyLeadsToTheNoFilesWarning) {
  open("ENG");
  make_files();
  window2* w = open_selection(dir.path().string());
  press(w->applyButton);
  EXPECT_TRUE(selection.empty());
  EXPECT_EQ(text_of(form->jrow), "0 files selected");
  EXPECT_FALSE(form->getData().ok);
  EXPECT_EQ(form->statusText(), "No files selected with with 'Select Files' but in Json List mode");
}

TEST_F(FileSelectionTest, ReopeningShowsTheAppliedFilesTicked) {
  open("ENG");
  make_files();
  window2* first = open_selection(dir.path().string());
  click(first->cb_list[1]);
  press(first->applyButton);

  window2* second = open_selection(dir.path().string());
  // The new window takes its ticks from `selection`. The folder has not changed between the two
  // searches, so index 1 is the same file in both windows.
  EXPECT_EQ(ticks(second), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(text_of(second->labelNumber), "1 files selected");
}

TEST_F(FileSelectionTest, ApplyAndCloseSendsTheMessageAndClosesTheWindow) {
  open("DE");
  make_files();
  window2* w = open_selection(dir.path().string());
  click(w->cb_list[0]);
  std::vector<std::string> heard;
  // The address of `heard` serves as the subscriber's key, and the callback writes to that local,
  // so the subscription must not outlast the test.
  selection_message::subscribe(&heard, [&heard](const std::string& m) { heard.push_back(m); });
  press(w->applyCloseButton);
  EXPECT_EQ(heard, std::vector<std::string>{"apply and close"});
  EXPECT_EQ(selection.size(), 1u);
  EXPECT_EQ(text_of(form->jrow), "1 Dateien ausgewählt");
  // Destruction is deferred until pending work runs, so `w` is still valid here. A settle() before
  // this line would delete it.
  EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(w));
  EXPECT_FALSE(selection_message::is_subscribed(form));  // closing dropped every subscription
  EXPECT_FALSE(selection_message::is_subscribed(&heard));
}

TEST_F(FileSelectionTest, AfterOneOfTwoWindowsClosesTheOtherStillAppliesButTheMainWindowNoLongerHears) {
  open("ENG");
  make_files();
  window2* first = open_selection(dir.path().string());
  window2* second = open_selection(dir.path().string());
  first->Close();
  // Carries out the deferred deletion; `first` must not be used from here on.
  settle();

  press(second->selectAllButton);
  press(second->applyButton);
  EXPECT_EQ(selection.size(), 3u);
  // `selection` was written directly, but the message found no subscriber, so the main window
  // still shows its single file mode.
  EXPECT_EQ(form->jbox->GetSelection(), 0);
  EXPECT_EQ(text_of(form->jrow), "Single Json mode");

  open_selection(dir.path().string());  // subscribes again
  // `second` kept its three ticks, so the same press now reaches the main window as well.
  press(second->applyButton);
  EXPECT_EQ(text_of(form->jrow), "3 files selected");
}

}  // namespace
}  // namespace pc::gui
