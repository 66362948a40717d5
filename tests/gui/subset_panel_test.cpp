/*
 * Drives the main window's subset panel through its widgets and checks the panel's texts, the
 * validated request and the finished run. A test opens the window in a language, switches subset
 * on, fills the fields and calls getData, whose result carries the conversion request in arglist1
 * and the subset request in arglist2. The stage tests hand both requests to run_to_end and read
 * the status text and its colour. Subset must be switched on before a panel field is used, because
 * that choice builds the panel. Entries outlive a panel in shared variables such as subdir,
 * startZNR and box3.
 */
#include <wx/checkbox.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/generic/datectrl.h>

#include <filesystem>

#include "after_run/reconciliation/output_check.h"
#include "date_text.h"
#include "gui_test_support.h"
#include "main_window.h"
#include "report/process_exit.h"
#include "test_support.h"

namespace pc::gui {
namespace {

namespace fs = std::filesystem;
using namespace pc::gui::test;
using pc::test::TempDir;
using pc::test::write_file;

class SubsetTest : public MainWindowFixture {
 protected:
  // Entry 1 of rbox is subset on, entry 0 off. Each switch to on makes new widgets, so pointers
  // such as form->inputSub have to be read again afterwards.
  void subset(bool on) { choose(form->rbox, on ? 1 : 0); }
  void pick_date(wxDatePickerCtrlGeneric* picker, const wxDateTime& date) {
    picker->SetValue(date);
    // SetValue changes the control without sending an event, so the event a user's pick would
    // cause is sent by hand. Without it date3, date4 and the labels would keep their old values.
    wxDateEvent event(picker, date, wxEVT_DATE_CHANGED);
    picker->HandleWindowEvent(event);
  }
  // Entry 0 is the Z-number range, entry 1 the date range. Whatever is not exactly "ZNR" selects
  // dates. The std::string is needed because == on two const char* compares addresses.
  void range_kind(const char* kind) { choose(form->dbox, std::string(kind) == "ZNR" ? 0 : 1); }

  TempDir dir;
};

struct PanelTexts {
  const char* code;
  std::vector<std::string> tooltips;  // of the panel's three icons
  std::vector<std::string> labels;    // sub-folder, Z-number and date labels
  const char* button;
  std::vector<std::string> range_box;
};

// Has to stand above the two panel tables: objects of one source file are initialised from top to
// bottom, and both tables append this text to their last label while they are built.
const std::string kToday = date_text(wxDateTime::Now());

const PanelTexts kGermanPanel{
    "DE",
    {"Unterordner in dem die Unterteilung gespeichert wird.\nWird keiner ausgewählt, werden sie im Output Ordner "
     "erstellt (und überschreiben die anderen)",
     "Jede Z-Nr entspricht einem Kassentag.", "Datum in Form DD/MM/YYYY eingeben mit Trennung '/' "},
    {"Subset Ordner", "Z-Nr von ", " bis ", "Date von 01/02/2000", " bis " + kToday},
    "Ordner Suche",
    {"Ausgewählten Bereich für", "ZNR", "Date"}};

const PanelTexts kEnglishPanel{
    "ENG",
    {"Sub folder for subset files.\nIf no folder is specified, will create them in Output directory(and overwrite "
     "other files there)",
     "Z-No correspond to each trading day of a cash registry.", "Enter date in format DD/MM/YYYY split by '/' "},
    {"Subset Directory", "Z-No from ", " to ", "Date from 01/02/2000", "to " + kToday},
    "Search Dir",
    {"Subset for Range of", "ZNR", "Date"}};

class PanelTextsTest : public SubsetTest, public ::testing::WithParamInterface<const PanelTexts*> {};

TEST_P(PanelTextsTest, ChoosingSubsetBuildsThePanelInTheChosenLanguage) {
  const auto& t = *GetParam();
  open(t.code);
  // Counts what the window already holds, so that the comparisons below can skip it. With 4 icons
  // before and 7 after, the tooltips from index 4 on are the panel's three. This relies on new
  // children being listed after the old ones.
  const auto icons_before = children_of<wxStaticBitmap>(form).size();
  const auto labels_before = children_of<wxStaticText>(form).size();
  subset(true);

  auto tips = tooltips_of_icons(form);
  EXPECT_EQ(std::vector<std::string>(tips.begin() + static_cast<long>(icons_before), tips.end()), t.tooltips);
  auto labels = texts_of_labels(form);
  EXPECT_EQ(std::vector<std::string>(labels.begin() + static_cast<long>(labels_before), labels.end()), t.labels);
  EXPECT_EQ(text_of(form->subDirButton), t.button);
  EXPECT_EQ(choices_of(form->dbox), t.range_box);
  EXPECT_EQ(form->dbox->GetSelection(), 0);
  // 1 February 2000, the start value of date3, not 2 January: the day comes first.
  EXPECT_EQ(date_text(form->dpc1->GetValue()), "01/02/2000");
  EXPECT_EQ(date_text(form->dpc2->GetValue()), kToday);
  EXPECT_TRUE(form->inputSub->IsShownOnScreen());
}

INSTANTIATE_TEST_SUITE_P(Languages, PanelTextsTest, ::testing::Values(&kGermanPanel, &kEnglishPanel),
                         [](const auto& info) { return std::string(info.param->code); });

struct DatePickCase {
  const char* code;
  const char* first_label;
  const char* second_label;
};

class DatePickTest : public SubsetTest, public ::testing::WithParamInterface<DatePickCase> {};

// The first picker must write date3 and the second date4. After a pick the labels are worded
// differently from a fresh panel: "Datum von" for "Date von" in German, and three spaces behind
// the first date.
TEST_P(DatePickTest, PickedDatesSetTheSharedDatesAndTheLabels) {
  open(GetParam().code);
  subset(true);
  pick_date(form->dpc1, wxDateTime(3, wxDateTime::Mar, 2000));
  // 3 March reads the same with day and month swapped; 24 December does not, so this date is the
  // one that proves the order.
  pick_date(form->dpc2, wxDateTime(24, wxDateTime::Dec, 2026));
  EXPECT_EQ(date_text(date3), "03/03/2000");
  EXPECT_EQ(date_text(date4), "24/12/2026");
  EXPECT_EQ(text_of(form->datelabel1), GetParam().first_label);
  EXPECT_EQ(text_of(form->datelabel2), GetParam().second_label);
}

INSTANTIATE_TEST_SUITE_P(Languages, DatePickTest,
                         ::testing::Values(DatePickCase{"DE", "Datum von 03/03/2000   ", "bis 24/12/2026"},
                                           DatePickCase{"ENG", "Date from 03/03/2000   ", "to 24/12/2026"}));

// The widgets are not reused, so the entries have to travel through shared variables. The test
// checks both halves: the variables once the panel is hidden, then the new panel's fields.
TEST_F(SubsetTest, HidingKeepsTheChoicesForTheNextPanel) {
  open("DE");
  subset(true);
  form->inputSub->SetValue("teil");
  form->inputZNR1->SetValue("3");
  form->inputZNR2->SetValue("5");
  range_kind("Date");
  pick_date(form->dpc1, wxDateTime(3, wxDateTime::Mar, 2000));
  // form->inputSub points to another widget after the second subset(true). Looking at the old
  // field then works only as long as the old panel is hidden and not destroyed.
  auto* first_field = form->inputSub;

  subset(false);
  EXPECT_FALSE(first_field->IsShown());
  EXPECT_EQ(subdir, "teil");
  EXPECT_EQ(startZNR, "3");
  EXPECT_EQ(endZNR, "5");
  EXPECT_EQ(box3, "Date");

  subset(true);
  EXPECT_NE(form->inputSub, first_field);  // a new panel
  EXPECT_FALSE(first_field->IsShown());    // the old one stays hidden
  EXPECT_EQ(text_of(form->inputSub), "teil");
  EXPECT_EQ(text_of(form->inputZNR1), "3");
  EXPECT_EQ(text_of(form->inputZNR2), "5");
  EXPECT_EQ(form->dbox->GetSelection(), 1);
  EXPECT_EQ(date_text(form->dpc1->GetValue()), "03/03/2000");
  // The picked date is kept but the wording is that of a fresh panel again, since the label was
  // built anew and not changed by a pick.
  EXPECT_EQ(text_of(form->datelabel1), "Date von 03/03/2000");
  EXPECT_EQ(text_of(form->datelabel2), " bis " + kToday);
}

TEST_F(SubsetTest, SubsetFolderPickFillsItsField) {
  open("ENG");
  subset(true);
  form->subsetFolderChosen("/data/part");
  EXPECT_EQ(text_of(form->inputSub), "/data/part");
}

struct ZnrCase {
  const char* code;
  const char* first;
  const char* second;
  bool ok;
  const char* tail;  // what follows the mode summary: sub-folder and range lines, or the warning
};

class ZnrValidationTest : public SubsetTest, public ::testing::WithParamInterface<ZnrCase> {};

// Both bounds must read as whole numbers or getData refuses the input. An accepted range is
// compared only by the end of the status, as the mode summary stands before it; a refused one
// leaves nothing but the warning.
TEST_P(ZnrValidationTest, ZNumberRangeIsCheckedAndNoted) {
  const auto& c = GetParam();
  open(c.code);
  form->inputTxtOne->SetValue("/data/day.json");
  form->inputOut->SetValue("/data/out");
  subset(true);
  form->inputZNR1->SetValue(c.first);
  form->inputZNR2->SetValue(c.second);

  const Validation v = form->getData();

  ASSERT_EQ(v.ok, c.ok);
  if (c.ok) {
    EXPECT_TRUE(has_colour(form->dialogWindow, "black"));
    const std::string status = form->statusText();
    // Without this check a status shorter than tail would make the unsigned subtraction below wrap
    // round, and substr would throw for a start beyond the end.
    ASSERT_GE(status.size(), std::string(c.tail).size());
    EXPECT_EQ(status.substr(status.size() - std::string(c.tail).size()), c.tail) << status;
    ASSERT_TRUE(v.arglist2.has_value());
    EXPECT_EQ(v.arglist2->subdir, "");
    EXPECT_EQ(v.arglist2->mode, "ZNR");
    // The bounds go on as typed, not as numbers: " 12 " keeps its spaces.
    EXPECT_EQ(v.arglist2->first_bound, c.first);
    EXPECT_EQ(v.arglist2->second_bound, c.second);
    EXPECT_EQ(v.arglist2->OUT_PATH, "/data/out");
  } else {
    EXPECT_EQ(form->statusText(), c.tail);
    EXPECT_TRUE(has_colour(form->dialogWindow, "red"));
  }
}

// The order of the bounds is judged by number. 5 to 12 gets no note; compared as text, "5" would
// come after "12" and the note would appear. 12 to 5 and 12 to -5 run downwards: they are
// accepted, kept in the order given and noted as reversed. One bound such as 5.5 or x is enough to
// refuse the range.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ZnrValidationTest,
    ::testing::Values(
        ZnrCase{"DE", "5", "12", true, "/data/out\nDaten werden unterteilt in \nfür den Z-Nr Bereich von 5 bis 12"},
        ZnrCase{"DE", "12", "5", true,
                "\nDaten werden unterteilt in \nfür den Z-Nr Bereich von 12 bis 5\n(Bemerkung: Erkennt auch "
                "umgekehrte Reihenfolge der Nummern)"},
        ZnrCase{"ENG", "5", "12", true, "/data/out\nData will be subsetted \nfor the ZNR range of 5 to 12"},
        ZnrCase{"ENG", " 12 ", "-5", true,
                "\nData will be subsetted \nfor the ZNR range of  12  to -5\n(Note: will recognize Z-No ranges in "
                "chronological and antichronological order)"},
        ZnrCase{"DE", "5", "", false, "Konnte Start-Z-Nr und End-Z-Nr nicht zur ganzen Zahl umwandeln "},
        ZnrCase{"DE", "5", "5.5", false, "Konnte Start-Z-Nr und End-Z-Nr nicht zur ganzen Zahl umwandeln "},
        ZnrCase{"ENG", "", "5", false, "Could not parse start Z-No and end Z-No to int"},
        ZnrCase{"ENG", "x", "5", false, "Could not parse start Z-No and end Z-No to int"}));

struct SubFolderCase {
  const char* code;
  const char* sub;
  const char* line;
};

class SubFolderLineTest : public SubsetTest, public ::testing::WithParamInterface<SubFolderCase> {};

// Searching for the output folder, a line break and the expected line in one piece proves that the
// sub-folder line comes directly after the summary. The English text uses another sentence once a
// sub-folder is given.
TEST_P(SubFolderLineTest, SubFolderLineFollowsTheModeSummary) {
  const auto& c = GetParam();
  open(c.code);
  form->inputTxtOne->SetValue("/data/day.json");
  form->inputOut->SetValue("/data/out");
  subset(true);
  form->inputSub->SetValue(c.sub);
  form->inputZNR1->SetValue("1");
  form->inputZNR2->SetValue("2");
  ASSERT_TRUE(form->getData().ok);
  EXPECT_NE(form->statusText().find(std::string("/data/out\n") + c.line), std::string::npos) << form->statusText();
}

INSTANTIATE_TEST_SUITE_P(Wordings, SubFolderLineTest,
                         ::testing::Values(SubFolderCase{"DE", "", "Daten werden unterteilt in \n"},
                                           SubFolderCase{"DE", "/data/teil", "Daten werden unterteilt in /data/teil\n"},
                                           SubFolderCase{"ENG", "", "Data will be subsetted \n"},
                                           SubFolderCase{"ENG", "/data/part",
                                                         "Further Subset will be created in /data/part\n"}));

struct DateRangeCase {
  const char* code;
  bool reversed;
  const char* tail;
};

class DateValidationTest : public SubsetTest, public ::testing::WithParamInterface<DateRangeCase> {};

TEST_P(DateValidationTest, DateRangeIsNotedAndPassedAsDateTexts) {
  const auto& c = GetParam();
  open(c.code);
  form->inputTxtOne->SetValue("/data/day.json");
  form->inputOut->SetValue("/data/out");
  subset(true);
  range_kind("Date");
  // Only the start moves. 1 January 2100 lies after the untouched end, which is today, so the
  // range runs backwards and must get the note; otherwise it runs from 1 February 2000 to today.
  if (c.reversed) pick_date(form->dpc1, wxDateTime(1, wxDateTime::Jan, 2100));

  const Validation v = form->getData();

  ASSERT_TRUE(v.ok);
  const std::string first = c.reversed ? "01/01/2100" : "01/02/2000";
  std::string tail = c.tail;
  pc::test::replace_all(tail, "{first}", first);
  pc::test::replace_all(tail, "{today}", kToday);
  const std::string status = form->statusText();
  // Taking the smaller length keeps the start at 0 if the status is shorter than tail. The
  // comparison then fails and prints the status, where a wrapped subtraction would make substr
  // throw.
  EXPECT_EQ(status.substr(status.size() - std::min(status.size(), tail.size())), tail) << status;
  ASSERT_TRUE(v.arglist2.has_value());
  EXPECT_EQ(v.arglist2->mode, "Date");
  EXPECT_EQ(v.arglist2->first_bound, first);
  EXPECT_EQ(v.arglist2->second_bound, kToday);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, DateValidationTest,
    ::testing::Values(
        DateRangeCase{"DE", false, "unterteilt in \nfür Bereich von {first} bis {today}"},
        DateRangeCase{"DE", true,
                      "unterteilt in \nfür Bereich von {first} bis {today}\n(Bemerkung: antichronologische Eingabe "
                      "wird erkannt)"},
        DateRangeCase{"ENG", false, "subsetted \nfor the date range of {first} to {today}"},
        DateRangeCase{"ENG", true,
                      "subsetted \nfor the date range of {first} to {today}\n(Note: will recognize date range in "
                      "chronological and antichronological order)"}));

// The subset reads the files the conversion writes, so both requests must name the same folder.
// With files from /data/a and /data/b and no output folder set, the first file decides: /data/a.
TEST_F(SubsetTest, ListModeWithoutOutputUsesTheFirstFilesFolderAsSource) {
  open("DE");
  selection = {"/data/a/1.json", "/data/b/2.json"};
  choose(form->jbox, 1);
  subset(true);
  form->inputZNR1->SetValue("1");
  form->inputZNR2->SetValue("2");
  const Validation v = form->getData();
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.arglist1.output_directory, "/data/a");
  EXPECT_EQ(v.arglist2->OUT_PATH, "/data/a");
  // The list-mode summary has no line break of its own: the sub-folder line goes on in the same line.
  EXPECT_NE(form->statusText().find("um dies zu ändern.Daten werden unterteilt in \n"), std::string::npos);
}

TEST_F(SubsetTest, NoSubsetMeansNoSubsetRequest) {
  open("ENG");
  form->inputTxtOne->SetValue("/data/day.json");
  subset(true);
  // The range check would refuse this text if subset were still on. Switching subset off must skip
  // the check and leave arglist2 unset, so that no subset follows.
  form->inputZNR1->SetValue("not a number");
  subset(false);
  const Validation v = form->getData();
  ASSERT_TRUE(v.ok);
  EXPECT_FALSE(v.arglist2.has_value());
}

struct StageCase {
  const char* code;
  const char* sub;  // relative to the scratch folder; empty: the output directory itself
  const char* first;
  const char* second;
};

class SubsetStageTest : public SubsetTest, public ::testing::WithParamInterface<StageCase> {};

TEST_P(SubsetStageTest, SubsetAfterTheConversionAddsItsMessageAndSecondVerdict) {
  const auto& c = GetParam();
  open(c.code);
  const std::string out = dir / "out";
  // Without a name the subset goes into the output directory and writes over the conversion's
  // files, so the expected message names out.
  const std::string sub = std::string(c.sub).empty() ? out : dir / c.sub;
  form->inputTxtOne->SetValue(PC_EXAMPLES_DIR "/closing_example.json");
  form->inputOut->SetValue(wx_text(out));
  subset(true);
  form->inputSub->SetValue(wx_text(std::string(c.sub).empty() ? "" : sub));
  form->inputZNR1->SetValue(c.first);
  form->inputZNR2->SetValue(c.second);
  const Validation v = form->getData();
  ASSERT_TRUE(v.ok);

  run_to_end(form, v.arglist1, v.arglist2);

  const std::string first_verdict =
      c.code == std::string("DE") ? "Alle Dateien erstellt in: " : "All files created in: ";
  const std::string reconciled = std::string("\nBar Beträge passen\nGesamt Beträge passen\n") +
                                 (c.code == std::string("DE") ? "Abgleich der Geschäftsvorfälle: alle passen"
                                                              : "Business-case cross-check: all match");
  // Both verdicts are worked out after the run. In the case without a sub-folder both calls see
  // the folder the subset has rewritten; this still fits the conversion's verdict, because 400 to
  // 500 takes in closing 412 of the example. A missing verdict becomes "?", which fails the
  // comparison without throwing.
  const std::string expected = first_verdict + out + "\n" + check_csvs(c.code, out, false).value_or("?") + reconciled +
                               "\nSubsetting in " + sub + "/" + "\n" + check_csvs(c.code, sub, true).value_or("?");
  EXPECT_EQ(form->statusText(), expected);
  EXPECT_TRUE(has_colour(form->dialogWindow, "forest green"));
  EXPECT_TRUE(fs::exists(sub + "/cashpointclosing.csv"));
  EXPECT_FALSE(form->okBtn->IsEnabled());
}

INSTANTIATE_TEST_SUITE_P(Stages, SubsetStageTest,
                         ::testing::Values(StageCase{"DE", "teil", "412", "413"},
                                           StageCase{"ENG", "part", "412", "412"}, StageCase{"ENG", "", "400", "500"}));

struct EmptyStageCase {
  const char* code;
  const char* tail;
};

class SubsetStageEmptyTest : public SubsetTest, public ::testing::WithParamInterface<EmptyStageCase> {};

// Closing 412 of the example lies outside 1 to 2, so the cut comes out empty. The conversion
// succeeded, yet the empty subset alone turns the status red.
TEST_P(SubsetStageEmptyTest, ARangeWithoutAClosingIsNamedInRed) {
  open(GetParam().code);
  const std::string out = dir / "out";
  const ConversionRequest conversion{{PC_EXAMPLES_DIR "/closing_example.json"}, out};
  // The order is sub-folder, mode, first bound, second bound and the folder to read from, which
  // must be the conversion's output folder for the subset to find its files.
  const SubsetRequest request{dir / "part", "ZNR", "1", "2", out};

  run_to_end(form, conversion, request);

  const std::string status = form->statusText();
  const std::string tail = "\nSubsetting in " + (dir / "part") + "/\n" + GetParam().tail;
  ASSERT_GE(status.size(), tail.size()) << status;
  EXPECT_EQ(status.substr(status.size() - tail.size()), tail);
  EXPECT_TRUE(has_colour(form->dialogWindow, "red"));
  EXPECT_TRUE(fs::exists(dir / "part/cashpointclosing.csv")) << "the files are written all the same";
}

INSTANTIATE_TEST_SUITE_P(
    Languages, SubsetStageEmptyTest,
    ::testing::Values(EmptyStageCase{"DE", "Im Bereich liegt kein Abschluss: die Unterteilung ist leer."},
                      EmptyStageCase{"ENG", "No closing lies in the range: the subset is empty."}),
    [](const auto& info) { return std::string(info.param.code); });

struct BusinessDayCase {
  const char* code;
  const char* box;
  const char* note;
};

class BusinessDayTest : public SubsetTest, public ::testing::WithParamInterface<BusinessDayCase> {};

// The box changes the request only together with the date range: Date and a tick give the mode
// BusinessDate, while ZNR and a tick stay ZNR.
TEST_P(BusinessDayTest, TheBoxBesideTheDatesCutsByBusinessDay) {
  const auto& c = GetParam();
  open(c.code);
  form->inputTxtOne->SetValue("/data/day.json");
  form->inputOut->SetValue("/data/out");
  subset(true);
  EXPECT_EQ(utf8(form->businessDayBox->GetLabelText()), c.box);
  EXPECT_FALSE(form->businessDayBox->GetValue());
  // The box has to start to the right of the second picker. The next two lines ask for overlap in
  // height: a picker from 100 to 130 and a box from 105 to 125 pass, as 105 < 130 and 125 > 100.
  EXPECT_GT(form->businessDayBox->GetPosition().x, form->dpc2->GetRect().GetRight()) << "beside the dates";
  EXPECT_LT(form->businessDayBox->GetPosition().y, form->dpc2->GetRect().GetBottom());
  EXPECT_GT(form->businessDayBox->GetRect().GetBottom(), form->dpc2->GetPosition().y);

  range_kind("Date");
  click(form->businessDayBox);
  Validation v = form->getData();
  ASSERT_TRUE(v.ok);
  ASSERT_TRUE(v.arglist2.has_value());
  EXPECT_EQ(v.arglist2->mode, "BusinessDate");
  EXPECT_TRUE(form->statusText().ends_with(c.note)) << form->statusText();

  // Kept for the next panel, as the dates are.
  subset(false);
  subset(true);
  EXPECT_TRUE(form->businessDayBox->GetValue());
  // The Z-number range does not ask for it.
  range_kind("ZNR");
  form->inputZNR1->SetValue("1");
  form->inputZNR2->SetValue("2");
  v = form->getData();
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.arglist2->mode, "ZNR");
}

INSTANTIATE_TEST_SUITE_P(Languages, BusinessDayTest,
                         ::testing::Values(BusinessDayCase{"DE", "Buchungstag", " (Buchungstag)"},
                                           BusinessDayCase{"ENG", "Business day", " (business day)"}),
                         [](const auto& info) { return std::string(info.param.code); });

struct StageFailureCase {
  const char* code;
  const char* tail;
};

class SubsetStageFailureTest : public SubsetTest, public ::testing::WithParamInterface<StageFailureCase> {};

// The stages are judged apart: the conversion's success stays in the first line, the subset's
// problem is added at the end, and the colour follows the failure.
TEST_P(SubsetStageFailureTest, FailedSubsetAddsTheProblemInRed) {
  open(GetParam().code);
  const std::string out = dir / "out";
  // The subset reads from a folder the conversion did not write.
  const ConversionRequest conversion{{PC_EXAMPLES_DIR "/closing_example.json"}, out};
  const SubsetRequest request{dir / "part", "ZNR", "1", "2", dir / "nothing-here"};

  run_to_end(form, conversion, request);

  const std::string status = form->statusText();
  const std::string tail = GetParam().tail;
  const std::string success =
      GetParam().code == std::string("DE") ? "Alle Dateien erstellt in: " : "All files created in: ";
  EXPECT_EQ(status.substr(0, status.find('\n')), success + out);
  ASSERT_GE(status.size(), tail.size());
  EXPECT_EQ(status.substr(status.size() - tail.size()), tail);
  EXPECT_TRUE(has_colour(form->dialogWindow, "red"));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, SubsetStageFailureTest,
    ::testing::Values(StageFailureCase{"DE",
                                       "\nProblem aufgetreten beim unterteilen:\nBitte Unterordner und ausgewählten "
                                       "Bereich überprüfen:"},
                      StageFailureCase{"ENG",
                                       "\nA problem occured while Subsetting:\n Check sub dir and make sure that the "
                                       "subsetting range is valid "}));

// EXPECT_EXIT runs the statement in a child process, so the exit ends only the child and the
// parent can check its status. A file already holds the sub-folder's name, so no folder can be
// made there.
TEST_F(SubsetTest, ASubFolderThatCannotBeMadeEndsTheProgramWithStatus2) {
  open("ENG");
  write_file(dir / "taken", "a file, not a folder");
  const ConversionRequest conversion{{PC_EXAMPLES_DIR "/closing_example.json"}, dir / "out"};
  const SubsetRequest request{dir / "taken", "ZNR", "1", "2", dir / "out"};
  EXPECT_EXIT(run_to_end(form, conversion, request), ::testing::ExitedWithCode(2), "");
}

}  // namespace
}  // namespace pc::gui
