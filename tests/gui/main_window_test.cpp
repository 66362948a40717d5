/*
 * Checks the main window by working its form directly: open creates it in one language, then a
 * test calls the form's handlers or simulates choices and presses, and reads back texts, colours
 * and the shared selection and selection_multi. The native file and folder dialogs are never run;
 * fileChosen, inputFolderChosen and outputFolderChosen are called with a path instead. Expected
 * wordings sit in tables, one entry per language, so the same body serves German and English. The
 * last tests cover the selection_message link between the form and its file selection windows, up
 * to its end when the window closes.
 */
#include "main_window.h"

#include <wx/filedlg.h>

#include <filesystem>

#include "file_selection_window.h"
#include "gui_test_support.h"
#include "selection_message.h"
#include "test_support.h"

namespace pc::gui {
namespace {

namespace fs = std::filesystem;
using namespace pc::gui::test;
using pc::test::TempDir;
using pc::test::write_file;

class MainWindowTest : public MainWindowFixture {};

struct WindowTexts {
  std::string code;
  // The lists are compared as whole vectors, so a missing, extra or reordered text fails as well
  // as a wrong one.
  std::vector<std::string> tooltips;
  std::vector<std::string> labels;   // title, row labels, mode label, status area
  std::vector<std::string> buttons;  // in creation order
  std::vector<std::string> mode_box;
  std::vector<std::string> subset_box;
};

// Built during static initialisation, before main, so support_address() must not rely on another
// source file's global that is itself set up at run time.
const WindowTexts kGermanWindow{
    "DE",
    {std::string("Bei Problemen oder Fehlern bitte Email an ") + support_address(), "Json Datei auswählen",
     "Sucht rekursiv in allen Unterordnern nach *json Dateien und öffnet ein Fenster zur Auswahl der gewünschretn "
     "Dateien",
     "Single: Bearbeitet eine einzelne Json Datei\nMulti: Verwendet mehrere Json Dateien gleichzeitig, diese sollten "
     "nur von einem einzelnen Kassensystem stammen.  ",
     "Erstellt Dateien in ausgewähltem Ordner. \nVersucht ein neues Verzeichnis zu erstellen, falls es nicht existiert",
     "Wenn nur ein Teil der Daten von Interesse sind, beispielsweise die Daten von einem Zeitraum oder von einem "
     "bestimmten Jahr.\nEs werden nur Daten aus dem entsprechenden Zeitraum genutzt.\nAlternativ entspricht jeder "
     "Kassentag auch einer 'Z-Nr.' (fortgeschritten)",
     "Überprüft die Eingabe und aktiviert die OK Taste"},
    {"Parser GUI Version1.2.9", "Json Datei auswählen", "Input Verzeichnis", "Single Json Modus", "Ausgabe Verzeichnis",
     "Status Fenster"},
    {"Datei Suche", "Verzeichnis Suche", "Datei Suche", "Verzeichnis Suche", "TSE-Export (TAR) ...",
     "Überprüfe Eingabe", "OK", "Abbrechen"},
    {"Single Multi", "Single Json", "Json Liste"},
    {"Fortgeschritten und Optional", "No Subset", "Subset"}};

const WindowTexts kEnglishWindow{
    "ENG",
    {std::string("For issues of any kind email ") + support_address(), "Select a Json file",
     "Searches recursively in all subfolders for *json files and opens a window to select the files of interest",
     "Single: works with a single json file\nMulti: Takes several json files as input,\nthe files should be part of "
     "the same cash register project.",
     "Files will be created in the following folder",
     "If only a part of the results are desired,\ne.g. from a certain year or time range.\nOnly entries from this "
     "time range will be used to create the files.\nAlternatively does each day correspond to a 'Z-No' (advanced)",
     "Check Input and if everything is fine, OK button is enabled"},
    {"Parser GUI Version1.2.9", "Json Input", "Input Directory", "Single Json mode", "Output Directory",
     "Status Window"},
    {"Search File", "Search Dir", "Select Files", "Search Dir", "TSE export (TAR) ...", "Check Input", "OK", "Cancel"},
    {"Single Multi", "Single Json", "Json List"},
    {"Advanced and Optional", "No Subset", "Subset"}};

// The parameter is a pointer, which spares copying the tables; both have static storage and
// outlive the tests.
class MainWindowTextsTest : public MainWindowTest, public ::testing::WithParamInterface<const WindowTexts*> {};

TEST_P(MainWindowTextsTest, EveryTextInTheChosenLanguage) {
  const auto& t = *GetParam();
  open(t.code);
  EXPECT_EQ(utf8(frame->GetTitle()), "Zorbel WX");
  EXPECT_EQ(tooltips_of_icons(form), t.tooltips);
  EXPECT_EQ(texts_of_labels(form), t.labels);
  EXPECT_EQ(texts_of_buttons(form), t.buttons);
  EXPECT_EQ(choices_of(form->jbox), t.mode_box);
  EXPECT_EQ(choices_of(form->rbox), t.subset_box);
  EXPECT_EQ(form->jbox->GetSelection(), 0);
  EXPECT_EQ(form->rbox->GetSelection(), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, MainWindowTextsTest, ::testing::Values(&kGermanWindow, &kEnglishWindow),
                         [](const auto& info) { return info.param->code; });

TEST_F(MainWindowTest, StartsWithItsFieldsAndOkDisabledOnceSettled) {
  open("DE");
  // The fields must hold their values as soon as the window is open; the state of OK and the frame
  // size are read only after settle().
  EXPECT_EQ(text_of(form->inputTxtOne), "");
  EXPECT_EQ(text_of(form->inputTwo), fs::current_path().string());
  EXPECT_EQ(form->currentDirectory, fs::current_path().string());
  EXPECT_EQ(text_of(form->inputOut), "");
  settle();
  EXPECT_FALSE(form->okBtn->IsEnabled());
  EXPECT_GE(frame->GetSize().GetWidth(), 1000);
  EXPECT_GE(frame->GetSize().GetHeight(), 400);
}

// A name from the files with terminal controls is shown escaped in the
// status area; umlauts and line breaks stay.
TEST_F(MainWindowTest, TheStatusAreaShowsControlCharactersEscaped) {
  open("DE");
  // The bytes c3 a4 are an umlaut in UTF-8 and pass unchanged. The escape byte 1b turns into the
  // four characters \x1b and the final carriage return into the two characters \r, while the line
  // feed stays a real line break.
  form->setStatus("Archiv erstellt: k\xc3\xa4se\x1b[2J.zip\nfertig\r");
  EXPECT_EQ(form->statusText(), "Archiv erstellt: k\xc3\xa4se\\x1b[2J.zip\nfertig\\r");
}

class FilePickTest : public MainWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FilePickTest, FillsTheThreeFieldsAndMovesTheWorkingDirectory) {
  open(GetParam());
  TempDir dir;
  fs::create_directories(dir / "day");
  const std::string path = dir / "day/closing.json";
  write_file(path, "{}");
  // Other values and a red colour are set beforehand, so the checks below prove that the pick
  // overwrites them and does not merely find them in place.
  form->inputOut->SetValue("/somewhere/else");
  form->inputTwo->SetForegroundColour(named_colour("red"));

  form->fileChosen(path);

  EXPECT_EQ(text_of(form->inputTxtOne), path);
  EXPECT_EQ(text_of(form->inputOut), dir / "day");
  EXPECT_EQ(text_of(form->inputTwo), dir / "day");
  EXPECT_TRUE(has_colour(form->inputTwo, "black"));
  // The working directory belongs to the whole process, so after a pick relative paths resolve
  // against the folder of the picked file.
  EXPECT_EQ(fs::current_path(), fs::path(dir / "day"));
}

INSTANTIATE_TEST_SUITE_P(Languages, FilePickTest, ::testing::Values("DE", "ENG"));

TEST_F(MainWindowTest, ARelativePickIsTakenFromTheWorkingDirectory) {
  open("ENG");
  TempDir dir;
  write_file(dir / "a.json", "{}");
  fs::current_path(dir.path());
  form->fileChosen("a.json");
  // The input field keeps the path as it was given. A bare "a.json" has an empty parent path, so
  // the output folder has to come from the working directory set above.
  EXPECT_EQ(text_of(form->inputTxtOne), "a.json");
  EXPECT_EQ(text_of(form->inputOut), dir.path().string());
}

TEST_F(MainWindowTest, FileDialogOpensInTheInputFolderOnlyInGerman) {
  open("DE");
  form->inputTwo->SetValue("/tmp/elsewhere");
  EXPECT_EQ(form->fileDialogFolder(), "/tmp/elsewhere");
  // The test reaches its window only through frame and form, so the German one is given up before
  // the second open.
  frame->Destroy();
  open("ENG");
  form->inputTwo->SetValue("/tmp/elsewhere");
  // The English window ignores the folder typed into the field and starts from currentDirectory.
  EXPECT_EQ(form->fileDialogFolder(), form->currentDirectory);
}

struct FolderCase {
  const char* code;
  bool with_json;
  const char* status;
  const char* colour;
};

class FolderSearchTest : public MainWindowTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderSearchTest, ReportsWhetherJsonFilesLieBelow) {
  const auto& c = GetParam();
  open(c.code);
  TempDir dir;
  fs::create_directories(dir / "sub");
  // The file lies one level down, so only a recursive search finds it. Both variants have the same
  // content; the extension alone decides.
  write_file(dir / (c.with_json ? "sub/day.json" : "sub/day.txt"), "{}");

  form->inputFolderChosen(dir.path().string());

  EXPECT_EQ(text_of(form->inputTwo), dir.path().string());
  EXPECT_EQ(form->statusText(), c.status);
  EXPECT_TRUE(has_colour(form->dialogWindow, c.colour));
  EXPECT_TRUE(has_colour(form->inputTwo, c.colour));
  // One match gives a list of one entry, no match leaves it empty.
  EXPECT_EQ(form->json_list.size(), c.with_json ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderSearchTest,
    ::testing::Values(FolderCase{"DE", true, "Konnte *Json Dateien im Ordner finden!", "black"},
                      FolderCase{"DE", false, "Konnte keine *Json Datei(en) im Ordner finden!", "red"},
                      FolderCase{"ENG", true, "Could find json files in directory!", "black"},
                      FolderCase{"ENG", false, "Could not find any json file(s) in directory!", "red"}));

TEST_F(MainWindowTest, ARedInputFolderTurnsBlackInSingleMode) {
  open("DE");
  TempDir dir;
  // The folder is empty, so the search finds nothing and turns the field red, which is the
  // starting point this test needs.
  form->inputFolderChosen(dir.path().string());
  ASSERT_TRUE(has_colour(form->inputTwo, "red"));
  // Switching to list mode leaves the red in place; only the change back to entry 0 clears it.
  choose(form->jbox, 1);
  EXPECT_TRUE(has_colour(form->inputTwo, "red"));
  choose(form->jbox, 0);
  EXPECT_TRUE(has_colour(form->inputTwo, "black"));
}

TEST_F(MainWindowTest, OutputFolderPickFillsTheOutputField) {
  open("ENG");
  form->outputFolderChosen("/data/out");
  EXPECT_EQ(text_of(form->inputOut), "/data/out");
}

struct ModeCase {
  const char* code;
  std::vector<std::string> selected;
  // The two wordings differ on purpose in this table: with two files a mode switch shows "2
  // Datei(en) ausgewählt", a selection message "2 Dateien ausgewählt".
  const char* list_label;     // after switching to list mode
  const char* message_label;  // after a selection message
  const char* list_choice;
  const char* single_label;
};

class ModeTest : public MainWindowTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTest, ModeSwitchAndSelectionMessageWordings) {
  const auto& c = GetParam();
  open(c.code);
  // The labels count the entries of this shared list, so it is filled before the first mode
  // switch.
  selection = c.selected;

  choose(form->jbox, 1);
  // The list choice is stored in the window's language, "Json Liste" or "Json List", so code that
  // compares selection_multi must know both words. The single choice reads "Single Json" in either
  // language.
  EXPECT_EQ(selection_multi, c.list_choice);
  EXPECT_EQ(text_of(form->jrow), c.list_label);

  choose(form->jbox, 0);
  EXPECT_EQ(selection_multi, "Single Json");
  EXPECT_EQ(text_of(form->jrow), c.single_label);
  EXPECT_EQ(selection, c.selected);  // the list survives the switch

  // Calls the listener directly, with the box on entry 0, to show that a message alone moves the
  // form to list mode.
  form->myListener("apply");
  EXPECT_EQ(form->jbox->GetSelection(), 1);
  EXPECT_EQ(selection_multi, c.list_choice);
  EXPECT_EQ(text_of(form->jrow), c.message_label);
}

// An empty selection is counted like any other and shows a 0.
INSTANTIATE_TEST_SUITE_P(
    Wordings, ModeTest,
    ::testing::Values(
        ModeCase{"DE", {}, "0 Datei(en) ausgewählt", "0 Dateien ausgewählt", "Json Liste", "Single Json Modus"},
        ModeCase{"ENG", {}, "0 file(s) selected", "0 files selected", "Json List", "Single Json mode"},
        ModeCase{"DE",
                 {"a.json", "b.json"},
                 "2 Datei(en) ausgewählt",
                 "2 Dateien ausgewählt",
                 "Json Liste",
                 "Single Json Modus"},
        ModeCase{"ENG",
                 {"a.json", "b.json", "c.json"},
                 "3 file(s) selected",
                 "3 files selected",
                 "Json List",
                 "Single Json mode"}));

TEST_F(MainWindowTest, FileSelectionButtonSubscribesOnceAndOpensAWindowPerPress) {
  open("ENG");
  TempDir dir;
  write_file(dir / "a.json", "{}");
  form->inputTwo->SetValue(dir.path().string());
  press(form->selectFilesButton);
  press(form->selectFilesButton);
  // Each press adds a window as a child of the form; an open one is not reused.
  EXPECT_EQ(children_of<window2>(form).size(), 2u);
  EXPECT_TRUE(selection_message::is_subscribed(form));

  int heard = 0;
  // A second subscriber, keyed by the address of heard, listens beside the form. heard counts this
  // handler's calls only; that the form got the message too shows in its label below.
  selection_message::subscribe(&heard, [&heard](const std::string&) { ++heard; });
  selection_message::send("apply");
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(text_of(form->jrow), "0 files selected");
  // The handler refers to a local variable, so it must be gone before the test returns, or a later
  // message would write to dead memory.
  selection_message::unsubscribe(&heard);
}

// The parameter is true for the Cancel button and false for the frame's close control.
class CloseTest : public MainWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseTest, CancelOrCloseControlEndsTheWindowAndItsSubscription) {
  open("DE");
  TempDir dir;
  write_file(dir / "a.json", "{}");
  form->inputTwo->SetValue(dir.path().string());
  // Opens a file selection window first, so that there is a subscription and a child window for
  // the close to end.
  press(form->selectFilesButton);
  ASSERT_TRUE(selection_message::is_subscribed(form));
  if (GetParam()) press(form->cancelBtn);
  else frame->Close();
  closed = true;
  EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame));
  // Checked before settle(): the subscription must end with the close itself, not with the later
  // deletion, or a message sent in between would reach a window on its way out.
  EXPECT_FALSE(selection_message::is_subscribed(form));
  // The closed frame is deleted only when pending work is processed, and until then it stays in
  // wxTopLevelWindows.
  settle();
  EXPECT_TRUE(wxTopLevelWindows.IsEmpty());  // the file selection window went with it
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Cancel" : "CloseControl"; });

}  // namespace
}  // namespace pc::gui
