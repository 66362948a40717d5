/*
 * Drives the language window as a user would: a test picks or types in the combo box or presses a
 * button through synthetic events, then compares the shown texts and the shared variables
 * (language_selection, lan_selection, button_pressed, to_close) with what it expects. The fixture
 * builds a fresh frame for each test and destroys it afterwards, unless the test ended the window
 * itself and set closed. The two parameterised suites replay lists of picks, so one body covers
 * single picks, switching back and repeated picks.
 */
#include "language_window.h"

#include <wx/combobox.h>

#include "gui_test_support.h"

namespace pc::gui {
namespace {

using namespace pc::gui::test;

struct LanguageTexts {
  std::string code;
  std::string start_line;
  std::string tooltip_start;
  std::string cancel;
  std::string prompt;
};

// Trailing blanks count, as the texts are compared exactly. The one in tooltip_start separates it
// from the support address that expect_texts appends.
const LanguageTexts kGerman{"DE", "Starte das Programm in Deutsch", "Bei Problemen oder Fehlern bitte Email an ",
                            "Abbrechen", "Bitte Sprache auswählen   "};
const LanguageTexts kEnglish{"ENG", "Start the program in English", "For any issues contact ", "Cancel",
                             "Please Select language   "};

class LanguageWindowTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    frame = new LanMyFrame();
    form = frame->form;
  }
  void TearDown() override {
    // A window the test has already closed is waiting for deletion, so only one still open is
    // destroyed here.
    if (!closed) frame->Destroy();
    GuiTest::TearDown();
  }
  // Picking an entry from the list: the box selects it and reports a text change.
  void pick(int index) {
    // SetSelection sends no event of its own, so the text event has to follow by hand; without it
    // the labels would keep the old language.
    form->language_switch->SetSelection(index);
    send_text_change();
  }
  // Typing into the box: it then reports no selected entry.
  void type(const char* text) {
    // ChangeValue, unlike SetValue, sends no wxEVT_TEXT, so the handler runs once and not twice.
    form->language_switch->ChangeValue(text);
    send_text_change();
  }
  void send_text_change() {
    wxCommandEvent event(wxEVT_TEXT, form->language_switch->GetId());
    event.SetEventObject(form->language_switch);
    // HandleWindowEvent runs the handlers before it returns, so a test can check the result on its
    // next line.
    form->language_switch->HandleWindowEvent(event);
  }
  void expect_texts(const LanguageTexts& t) {
    EXPECT_EQ(text_of(form->sprache), t.start_line);
    EXPECT_EQ(tooltip_of(form->tooltip_title), t.tooltip_start + support_address());
    EXPECT_EQ(text_of(form->btnCancel), t.cancel);
    EXPECT_EQ(text_of(form->static_language_select), t.prompt);
    // Title and OK stay as they are in both languages.
    EXPECT_EQ(text_of(form->title), "Parser GUI Version 1.2.9");
    EXPECT_EQ(text_of(form->btnApply), "OK");
  }

  LanMyFrame* frame = nullptr;
  lMyForm* form = nullptr;
  bool closed = false;
};

TEST_F(LanguageWindowTest, OpensInGermanWithTheFirstEntrySelected) {
  EXPECT_EQ(utf8(frame->GetTitle()), "Zorbel WX");
  EXPECT_EQ(form->language_switch->GetSelection(), 0);
  EXPECT_EQ(utf8(form->language_switch->GetValue()), "DE");
  expect_texts(kGerman);
  EXPECT_GE(frame->GetMinSize().GetWidth(), 200);
  EXPECT_GE(frame->GetMinSize().GetHeight(), 150);
}

struct SwitchCase {
  std::vector<int> picks;
  // Points to one of the two constants above, which live as long as the program, so the pointer
  // stays valid when the tests run.
  const LanguageTexts* shown;
  const char* language_selection;
};

class LanguageSwitchTest : public LanguageWindowTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(LanguageSwitchTest, ShownTextsFollowTheBox) {
  for (int index : GetParam().picks) pick(index);
  expect_texts(*GetParam().shown);
  EXPECT_EQ(language_selection, GetParam().language_selection);
}

INSTANTIATE_TEST_SUITE_P(Picks, LanguageSwitchTest,
                         ::testing::Values(SwitchCase{{1}, &kEnglish, "ENG"}, SwitchCase{{1, 0}, &kGerman, "DE"},
                                           SwitchCase{{0}, &kGerman, "DE"},
                                           SwitchCase{{1, 1, 0, 1}, &kEnglish, "ENG"}));

TEST_F(LanguageWindowTest, TypedTextSelectsNoEntryAndShowsEnglish) {
  // "Deutsch" is not an entry of the box. With no entry selected the code falls back to ENG, even
  // though the typed word means German.
  type("Deutsch");
  EXPECT_EQ(form->selectedCode(), "ENG");
  expect_texts(kEnglish);
}

struct ApplyCase {
  std::vector<int> picks;
  const char* typed;  // typed into the box after the picks, or null
  const char* chosen;
};

class LanguageApplyTest : public LanguageWindowTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(LanguageApplyTest, OkTakesTheCodeFromTheBoxAndCloses) {
  for (int index : GetParam().picks) pick(index);
  if (GetParam().typed) type(GetParam().typed);
  press(form->btnApply);
  // Set before the checks: a failing ASSERT leaves the test at once, and TearDown would otherwise
  // destroy the frame a second time.
  closed = true;
  EXPECT_TRUE(button_pressed);
  EXPECT_FALSE(to_close);
  ASSERT_TRUE(lan_selection.has_value());
  EXPECT_EQ(*lan_selection, GetParam().chosen);
  // Closing a frame only queues it for deletion, so the pointer may still be looked up here.
  EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame));
}

// In the last case the blank in "DE " makes the text differ from the entry DE, so OK yields ENG
// although entry 0 was picked before.
INSTANTIATE_TEST_SUITE_P(Choices, LanguageApplyTest,
                         ::testing::Values(ApplyCase{{}, nullptr, "DE"}, ApplyCase{{1}, nullptr, "ENG"},
                                           ApplyCase{{1, 0}, nullptr, "DE"}, ApplyCase{{0}, "DE ", "ENG"}));

TEST_F(LanguageWindowTest, CancelSetsToCloseAndCloses) {
  press(form->btnCancel);
  closed = true;
  EXPECT_TRUE(to_close);
  EXPECT_FALSE(button_pressed);
  EXPECT_FALSE(lan_selection.has_value());
  EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame));
}

TEST_F(LanguageWindowTest, CloseControlTouchesNoFlag) {
  frame->Close();
  closed = true;
  EXPECT_FALSE(to_close);
  EXPECT_FALSE(button_pressed);
  EXPECT_FALSE(lan_selection.has_value());
  EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame));
}

}  // namespace
}  // namespace pc::gui
