/*
 * Checks the main window's way from the input fields to the finished run. getData turns the fields
 * into a conversion request or a warning and sets the status text and colour; pressing Check
 * switches OK on or off by the same rules. OK validates again and schedules a run one second
 * ahead, which Cancel can still drop. Afterwards the status shows the run's verdict or its
 * failure. Tests that need a complete run call run_to_end or fire the timer by hand.
 */
#include <filesystem>

#include "after_run/reconciliation/output_check.h"
#include "gui_test_support.h"
#include "main_window.h"
#include "test_support.h"

namespace pc::gui {
namespace {

namespace fs = std::filesystem;
using namespace pc::gui::test;
using pc::test::TempDir;
using pc::test::write_file;

class ValidationTest : public MainWindowFixture {
 protected:
  // Fills the shared list of chosen files first and then selects entry 1 of jbox, the multi-file
  // mode. An empty list is allowed and leads to the missing-files warning.
  void list_mode(std::vector<std::string> paths) {
    selection = std::move(paths);
    choose(form->jbox, 1);
  }
  bool ok_enabled_after(wxButton* button) {
    press(button);
    settle();
    return form->okBtn->IsEnabled();
  }

  TempDir dir;
};

// {D} stands for the scratch folder of the test.
std::string with_dir(std::string text, const std::string& dir) {
  // The scratch folder's name is known only at run time, so inputs and expected texts of the
  // tables go through the same replacement.
  pc::test::replace_all(text, "{D}", dir);
  return text;
}

// list decides which input counts: json_field when false, selected when true. The other is left
// unused by the test.
struct SummaryCase {
  const char* name;
  const char* code;
  bool list;
  const char* json_field;             // single mode
  std::vector<const char*> selected;  // list mode
  const char* out_field;
  const char* summary;
  std::vector<const char*> paths;  // of the conversion request
  const char* output_directory;
};

class SummaryTest : public ValidationTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(SummaryTest, BuildsTheRequestShowsTheSummaryInBlackAndEnablesOk) {
  const auto& c = GetParam();
  open(c.code);
  const std::string d = dir.path().string();
  if (c.list) {
    std::vector<std::string> paths;
    for (auto* p : c.selected) paths.push_back(with_dir(p, d));
    list_mode(paths);
  } else {
    form->inputTxtOne->SetValue(wx_text(with_dir(c.json_field, d)));
  }
  form->inputOut->SetValue(wx_text(with_dir(c.out_field, d)));
  // Starts from red, so that black afterwards proves getData sets the colour on success and did
  // not just leave it.
  form->setStatusColour("red");

  const Validation v = form->getData();

  ASSERT_TRUE(v.ok);
  EXPECT_EQ(form->statusText(), with_dir(c.summary, d));
  EXPECT_TRUE(has_colour(form->dialogWindow, "black"));
  std::vector<std::string> expected_paths;
  for (auto* p : c.paths) expected_paths.push_back(with_dir(p, d));
  EXPECT_EQ(v.arglist1.json_paths, expected_paths);
  EXPECT_EQ(v.arglist1.output_directory, with_dir(c.output_directory, d));
  EXPECT_FALSE(v.arglist2.has_value());
  EXPECT_TRUE(ok_enabled_after(form->checkBtn));
}

// Without an output folder the files go beside the input: next to the single file, or next to the
// first of the list, so {D}/a/1.json and {D}/b/2.json give {D}/a. A relative path stays relative:
// ./a/1.json gives ./a. The name check asks for the letters json at the end and not for the dot,
// so myjson passes. Summaries are compared to the letter, line breaks included.
INSTANTIATE_TEST_SUITE_P(
    Summaries, SummaryTest,
    ::testing::Values(
        SummaryCase{"SingleDefaultOutDE",
                    "DE",
                    false,
                    "{D}/day.json",
                    {},
                    "",
                    "Single Json Modus mit {D}/day.json\nDateien werden im Ordner der Input Datei erstellt:\n{D}\n",
                    {"{D}/day.json"},
                    "{D}"},
        SummaryCase{"SingleDefaultOutENG",
                    "ENG",
                    false,
                    "{D}/day.json",
                    {},
                    "",
                    "Single Json mode with {D}/day.json\nFiles will be created in directory of json file:\n{D}\n",
                    {"{D}/day.json"},
                    "{D}"},
        SummaryCase{"SingleGivenOutDE",
                    "DE",
                    false,
                    "{D}/day.json",
                    {},
                    "{D}/out",
                    "Single Json Modus mit {D}/day.json\nDateien werden im folgenden Ordner erstellt:\n{D}/out\n",
                    {"{D}/day.json"},
                    "{D}/out"},
        SummaryCase{"SingleGivenOutENG",
                    "ENG",
                    false,
                    "{D}/day.json",
                    {},
                    "{D}/out",
                    "Single Json mode with {D}/day.json\nFiles will be created in : {D}/out\n",
                    {"{D}/day.json"},
                    "{D}/out"},
        SummaryCase{"NameEndingInJsonWithoutDot",
                    "ENG",
                    false,
                    "{D}/myjson",
                    {},
                    "{D}/out",
                    "Single Json mode with {D}/myjson\nFiles will be created in : {D}/out\n",
                    {"{D}/myjson"},
                    "{D}/out"},
        SummaryCase{"ListDefaultOutDE",
                    "DE",
                    true,
                    "",
                    {"{D}/a/1.json", "{D}/b/2.json"},
                    "",
                    "Multi Json Modus mit 2 Dateien\nDateien werden im Ordner von erster Json Datei erstellt:\n{D}/a"
                    "\nWähle ein Ergebnis Ordner aus um dies zu ändern.",
                    {"{D}/a/1.json", "{D}/b/2.json"},
                    "{D}/a"},
        SummaryCase{"ListDefaultOutENG",
                    "ENG",
                    true,
                    "",
                    {"{D}/a/1.json"},
                    "",
                    "Multi Json mode with 1 files\nFiles will be created in directory of first selected json "
                    "file:\n{D}/a\nSet an output directory to change that (reommended).",
                    {"{D}/a/1.json"},
                    "{D}/a"},
        SummaryCase{"ListRelativeFirstPathStaysRelative",
                    "ENG",
                    true,
                    "",
                    {"./a/1.json"},
                    "",
                    "Multi Json mode with 1 files\nFiles will be created in directory of first selected json "
                    "file:\n./a\nSet an output directory to change that (reommended).",
                    {"./a/1.json"},
                    "./a"},
        SummaryCase{"ListGivenOutDE",
                    "DE",
                    true,
                    "",
                    {"{D}/a/1.json", "{D}/b/2.json"},
                    "{D}/out",
                    "Multi Json Modus mit 2 Dateien\nDateien werden im folgenden Ordnerer stellt:\n{D}/out\n",
                    {"{D}/a/1.json", "{D}/b/2.json"},
                    "{D}/out"},
        SummaryCase{"ListGivenOutENG",
                    "ENG",
                    true,
                    "",
                    {"{D}/a/1.json", "{D}/b/2.json"},
                    "{D}/out",
                    "Multi Json mode with 2 files\nFiles will be created in :\n{D}/out\n",
                    {"{D}/a/1.json", "{D}/b/2.json"},
                    "{D}/out"}),
    [](const auto& info) { return std::string(info.param.name); });

// The output field is left alone, and the folder of the input file ends up in the shared OUT_PATH.
// The test does not create x, so the folder is taken from the path's text.
TEST_F(ValidationTest, SingleModeWithEmptyOutputRemembersTheDefaultFolder) {
  open("DE");
  form->inputTxtOne->SetValue(wx_text(dir / "x/day.json"));
  ASSERT_TRUE(form->getData().ok);
  EXPECT_EQ(OUT_PATH, dir / "x");
}

struct WarningCase {
  const char* code;
  bool list;
  const char* json_field;
  const char* warning;
};

class WarningTest : public ValidationTest, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(WarningTest, ShowsTheWarningInRedAndDisablesOk) {
  const auto& c = GetParam();
  open(c.code);
  form->inputTxtOne->SetValue("/data/day.json");
  // Check first succeeds with valid input, so that OK is on; only then can OK being off at the end
  // show that a failed Check takes it back.
  ASSERT_TRUE(ok_enabled_after(form->checkBtn));
  // The single field is filled even in list mode, with a valid name: an empty list must be refused
  // without falling back on it.
  if (c.list) list_mode({});
  form->inputTxtOne->SetValue(wx_text(c.json_field));

  EXPECT_FALSE(form->getData().ok);
  EXPECT_EQ(form->statusText(), c.warning);
  EXPECT_TRUE(has_colour(form->dialogWindow, "red"));
  EXPECT_FALSE(ok_enabled_after(form->checkBtn));
}

// The ending is compared with upper and lower case kept apart and without trimming: X.JSON and
// "day.json " with a trailing space are both refused.
INSTANTIATE_TEST_SUITE_P(
    Warnings, WarningTest,
    ::testing::Values(WarningCase{"DE", false, "", "Keine Datei ausgewählt und im 'Single json' Modus"},
                      WarningCase{"ENG", false, "", "No input file selected and in 'Single Json' mode"},
                      WarningCase{"DE", false, "/data/X.JSON", "Input Datei endet nicht auf Endung *.json"},
                      WarningCase{"ENG", false, "/data/X.JSON", "Input Json does not end with .json"},
                      WarningCase{"ENG", false, "/data/day.json ", "Input Json does not end with .json"},
                      WarningCase{"DE", true, "/data/day.json",
                                  "Keine Input Datein ausgewählt mit 'Datei Suche', aber im Multi Json Modus"},
                      WarningCase{"ENG", true, "/data/day.json",
                                  "No files selected with with 'Select Files' but in Json List mode"}));

// The field changes after Check, so OK has to validate by itself. It shows the same warning as
// Check but, unlike Check, leaves OK enabled; no run is scheduled.
TEST_F(ValidationTest, FailedOkStartsNothingAndLeavesOkEnabled) {
  open("ENG");
  form->inputTxtOne->SetValue("/data/day.json");
  ASSERT_TRUE(ok_enabled_after(form->checkBtn));
  form->inputTxtOne->SetValue("");
  press(form->okBtn);
  settle();
  EXPECT_EQ(form->statusText(), "No input file selected and in 'Single Json' mode");
  EXPECT_TRUE(has_colour(form->dialogWindow, "red"));
  EXPECT_TRUE(form->scheduledRuns().empty());
  EXPECT_TRUE(form->okBtn->IsEnabled());
}

// The run hangs on a one-shot timer of 1000 ms that carries its own requests. The test does not
// wait for it and looks only at what was scheduled; the output folder is that of first.json.
TEST_F(ValidationTest, OkFixesTheRequestsOfItsPressForARunASecondLater) {
  open("ENG");
  form->inputTxtOne->SetValue(wx_text(dir / "first.json"));
  press(form->okBtn);

  const auto& runs = form->scheduledRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0]->IsRunning());
  EXPECT_TRUE(runs[0]->IsOneShot());
  EXPECT_EQ(runs[0]->GetInterval(), 1000);
  EXPECT_EQ(runs[0]->arglist1.json_paths, std::vector<std::string>{dir / "first.json"});
  EXPECT_EQ(runs[0]->arglist1.output_directory, dir.path().string());
}

// Pressing OK twice once ran the conversion twice: from OK on, OK and the
// inputs are off, and a press that still arrives starts nothing.
TEST_F(ValidationTest, ASecondOkWhileARunWaitsStartsNothing) {
  open("ENG");
  form->inputTxtOne->SetValue(wx_text(dir / "first.json"));
  press(form->okBtn);
  EXPECT_FALSE(form->okBtn->IsEnabled());
  EXPECT_FALSE(form->checkBtn->IsEnabled());
  EXPECT_FALSE(form->inputTxtOne->IsEnabled());
  EXPECT_TRUE(form->cancelBtn->IsEnabled());
  // SetValue works on a disabled field too. If the waiting run read the window late or a second
  // press replaced it, second.json and the new output folder would show up in its request.
  form->inputTxtOne->SetValue(wx_text(dir / "second.json"));
  form->inputOut->SetValue(wx_text(dir / "out"));
  press(form->okBtn);
  press(form->checkBtn);
  settle();

  const auto& runs = form->scheduledRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]->arglist1.json_paths, std::vector<std::string>{dir / "first.json"});
  // The press on Check found valid input, yet it must not switch OK back on while a run waits.
  EXPECT_FALSE(form->okBtn->IsEnabled());
}

struct WaitingCancelCase {
  const char* code;
  const char* status;
};

class WaitingCancelTest : public ValidationTest, public ::testing::WithParamInterface<WaitingCancelCase> {};

// Cancel in the second before the run starts drops it: nothing is written,
// the window stays open and the inputs come back.
TEST_P(WaitingCancelTest, CancelBeforeTheStartDropsTheRun) {
  open(GetParam().code);
  form->inputTxtOne->SetValue(PC_EXAMPLES_DIR "/closing_example.json");
  form->inputOut->SetValue(wx_text(dir / "out"));
  press(form->okBtn);
  ASSERT_EQ(form->scheduledRuns().size(), 1u);

  press(form->cancelBtn);
  settle();

  EXPECT_TRUE(form->scheduledRuns().empty());
  EXPECT_FALSE(form->runInProgress());
  EXPECT_EQ(form->statusText(), GetParam().status);
  EXPECT_TRUE(has_colour(form->dialogWindow, "red"));
  EXPECT_TRUE(form->inputTxtOne->IsEnabled());
  // The inputs are back but OK is not: a new Check is needed before the next run.
  EXPECT_FALSE(form->okBtn->IsEnabled());
  EXPECT_FALSE(fs::exists(dir / "out"));
  // wxWidgets destroys a closed frame later, not within the call, so the test asks whether
  // destruction is pending.
  EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(frame));
}

INSTANTIATE_TEST_SUITE_P(Languages, WaitingCancelTest,
                         ::testing::Values(WaitingCancelCase{"DE", "Abgebrochen."},
                                           WaitingCancelCase{"ENG", "Cancelled."}),
                         [](const auto& info) { return std::string(info.param.code); });

struct RunCase {
  const char* code;
  const char* success_start;
  const char* reconciled;  // what the run says about itself after the verdict
};

class ConversionRunTest : public ValidationTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ConversionRunTest, ExampleRunEndsInForestGreenWithTheVerdict) {
  open(GetParam().code);
  form->inputTxtOne->SetValue(PC_EXAMPLES_DIR "/closing_example.json");
  form->inputOut->SetValue(wx_text(dir / "out"));
  ASSERT_TRUE(ok_enabled_after(form->checkBtn));
  press(form->okBtn);
  ASSERT_EQ(form->scheduledRuns().size(), 1u);

  // Notify is what the timer calls when it goes off; calling it here starts the run without
  // waiting a second. The run need not be finished on return, so wait_for_run must follow before
  // the status is read.
  form->scheduledRuns().front()->Notify();  // the timer's moment
  wait_for_run(form);

  // The expected verdict is worked out afresh from the files just written, so no counts are fixed
  // in the test. value() throws and fails the test if there is no verdict.
  const std::string verdict = check_csvs(GetParam().code, dir / "out", false).value();
  EXPECT_EQ(form->statusText(), GetParam().success_start + (dir / "out") + "\n" + verdict + GetParam().reconciled);
  EXPECT_TRUE(has_colour(form->dialogWindow, "forest green"));
  EXPECT_TRUE(fs::exists(dir / "out/cashpointclosing.csv"));
  EXPECT_FALSE(form->okBtn->IsEnabled());
  EXPECT_TRUE(form->scheduledRuns().empty());
}

INSTANTIATE_TEST_SUITE_P(Languages, ConversionRunTest,
                         ::testing::Values(RunCase{"DE", "Alle Dateien erstellt in: ",
                                                   "\nBar Beträge passen\nGesamt Beträge passen\n"
                                                   "Abgleich der Geschäftsvorfälle: alle passen"},
                                           RunCase{"ENG", "All files created in: ",
                                                   "\nBar Beträge passen\nGesamt Beträge passen\n"
                                                   "Business-case cross-check: all match"}));

// The bundled example with one receipt spoilt.
struct SpoiltCase {
  const char* name;
  // Must match the example file character for character, spaces and line breaks included.
  std::string from;
  std::string to;
  std::vector<std::string> named;  // in the status area
};

// googletest prints parameters with this; without it a failure would show the raw bytes of the
// struct. It stands in the type's namespace so that lookup finds it.
std::ostream& operator<<(std::ostream& os, const SpoiltCase& c) { return os << c.name; }

class SpoiltRunTest : public ValidationTest, public ::testing::WithParamInterface<SpoiltCase> {};

// A run that lost data or met a serious problem never looks clean, and the
// window stays open to say so (a VAT key without a rate once ended the
// program, window and all).
TEST_P(SpoiltRunTest, TheStatusIsRedAndNamesWhatWasLost) {
  const auto& c = GetParam();
  open("ENG");
  std::string json = pc::test::read_file(PC_EXAMPLES_DIR "/closing_example.json");
  // If the example changed and the text were gone, the replacement would do nothing and the test
  // would run on sound data.
  ASSERT_NE(json.find(c.from), std::string::npos);
  pc::test::replace_all(json, c.from, c.to);
  write_file(dir / "c.json", json);
  run_to_end(form, {{dir / "c.json"}, dir / "out"}, std::nullopt);
  const std::string status = form->statusText();
  // rfind with position 0 tests the start of the text only. The files are written even when data
  // was lost, so the line of success stays and the colour carries the warning.
  EXPECT_EQ(status.rfind("All files created in: ", 0), 0u) << status;
  for (const auto& part : c.named) EXPECT_NE(status.find(part), std::string::npos) << part << "\n" << status;
  EXPECT_TRUE(has_colour(form->dialogWindow, "red"));
  EXPECT_TRUE(form->dialogWindow->IsShown());
}

// Three degrees of loss: one receipt, 58303, left out with 7.10 missing from the totals; a VAT
// entry with id 19 and no rate, reported for receipt 58305; and a document without its taxonomy
// version, dropped whole, which leaves 20 empty files.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpoiltRunTest,
    ::testing::Values(
        SpoiltCase{"ReceiptWithoutUser",
                   pc::test::kExampleHeadWithUser,
                   pc::test::kExampleHeadWithoutUser,
                   {"\nLeft out in closing 412 of register HB-KN-KASSE-01: 1 receipt (58303: head lacks 'user')",
                    "\nDifferenz von -7.10€ in den Full Beträgen.", "\nBusiness-case cross-check: 2 do not add up"}},
        SpoiltCase{"VatKeyWithoutRate",
                   R"("id": 2,
                    "incl_vat": 5.60,
                    "excl_vat": 5.23,
                    "vat": 0.37)",
                   R"("id": 19,
                    "incl_vat": 5.60)",
                   {"\nSerious problem: receipt 58305"}},
        // The whole document is dropped: the verdict gives no all-clear.
        SpoiltCase{"DocumentWithoutTaxonomyVersion",
                   R"("taxonomy_version": "2.3",)",
                   "",
                   {"\nExport incomplete: the conversion left out 1 record\n",
                    "\n20 empty files created, but the export is incomplete: see above.",
                    "1 document part (cash_point_closing lacks required values)"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* code;
  const char* start;
};

class FailingRunTest : public ValidationTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingRunTest, RunFailureShowsTheRunsMessageInRed) {
  open(GetParam().code);
  // The text breaks off after the colon, so it is not valid JSON. Check still passes the file,
  // since validation looks at the name and not the content; the error comes only with the run.
  write_file(dir / "broken.json", "{\"cash_point_closing\": ");
  form->inputTxtOne->SetValue(wx_text(dir / "broken.json"));
  ASSERT_TRUE(ok_enabled_after(form->checkBtn));
  run_to_end(form, {{dir / "broken.json"}, dir / "out"}, std::nullopt);
  const std::string status = form->statusText();
  EXPECT_EQ(status.rfind(GetParam().start, 0), 0u) << status;
  EXPECT_NE(status.find("Problem reading the following file: " + (dir / "broken.json")), std::string::npos) << status;
  EXPECT_TRUE(has_colour(form->dialogWindow, "red"));
  // OK was on after the Check above, so it has to be switched off in the course of the run.
  EXPECT_FALSE(form->okBtn->IsEnabled());
}

INSTANTIATE_TEST_SUITE_P(Languages, FailingRunTest,
                         ::testing::Values(FailureCase{"DE", "Folgendes Problem aufgetreten:\n"},
                                           FailureCase{"ENG", "The following problem occured\n"}));

// A regular file already has the name of the output folder, so the folder cannot be made. Here the
// failure is reported in the window, while the same obstacle for a sub-folder in the subset stage
// ends the program with status 2.
TEST_F(ValidationTest, AnOutputDirectoryThatCannotBeMadeIsAFailureInRed) {
  open("ENG");
  write_file(dir / "taken", "a file, not a folder");
  run_to_end(form, {{PC_EXAMPLES_DIR "/closing_example.json"}, dir / "taken"}, std::nullopt);
  EXPECT_EQ(form->statusText().rfind("The following problem occured\n", 0), 0u) << form->statusText();
  EXPECT_TRUE(has_colour(form->dialogWindow, "red"));
}

}  // namespace
}  // namespace pc::gui
