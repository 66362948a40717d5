// The check boxes for the auditor: index.xml, the export check and the
// archive, after the conversion and after the subsetting, with their lines in
// the status area.
#include <wx/checkbox.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "after_run/medium/medium.h"
#include "after_run/reconciliation/output_check.h"
#include "archive_support.h"
#include "gui_test_support.h"
#include "main_window.h"
#include "test_support.h"

namespace pc::gui {
namespace {

namespace fs = std::filesystem;
using namespace pc::gui::test;
using pc::test::read_file;
using pc::test::TempDir;
using pc::test::write_file;

// GoogleTest builds a new fixture for each test, so each one starts with its own folder for inputs
// and outputs.
class AuditOptionsTest : public MainWindowFixture {
 protected:
  TempDir dir;
};

struct BoxTexts {
  const char* code;
  const char* index_xml;
  const char* validate;
  const char* archive;
  const char* strict;
};

// The fixture is already a test class, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second ::testing::Test base.
class AuditBoxTextsTest : public AuditOptionsTest, public ::testing::WithParamInterface<BoxTexts> {};

// Positions are compared with each other and not with fixed numbers, so fonts and themes may shift
// them. From left to right the row reads strict, index.xml, validate, archive.
TEST_P(AuditBoxTextsTest, BelowTheSubsetChoiceOffAtTheStart) {
  open(GetParam().code);
  EXPECT_EQ(utf8(form->indexXmlBox->GetLabelText()), GetParam().index_xml);
  EXPECT_EQ(utf8(form->validateBox->GetLabelText()), GetParam().validate);
  EXPECT_FALSE(form->indexXmlBox->GetValue());
  EXPECT_FALSE(form->validateBox->GetValue());
  const wxRect subset_row = form->rbox->GetRect();
  EXPECT_GE(form->indexXmlBox->GetPosition().y, subset_row.GetBottom());
  EXPECT_EQ(form->validateBox->GetPosition().y, form->indexXmlBox->GetPosition().y) << "side by side";
  EXPECT_GT(form->validateBox->GetPosition().x, form->indexXmlBox->GetPosition().x);
  // The row must also end above the status area, or the two would overlap.
  EXPECT_LT(form->validateBox->GetRect().GetBottom(), form->dialogWindow->GetPosition().y);
  EXPECT_EQ(utf8(form->archiveBox->GetLabelText()), GetParam().archive);
  EXPECT_FALSE(form->archiveBox->GetValue());
  EXPECT_EQ(form->archiveBox->GetPosition().y, form->indexXmlBox->GetPosition().y) << "in the same row";
  EXPECT_GT(form->archiveBox->GetPosition().x, form->validateBox->GetRect().GetRight());
  EXPECT_EQ(utf8(form->strictBox->GetLabelText()), GetParam().strict);
  EXPECT_FALSE(form->strictBox->GetValue());
  EXPECT_EQ(form->strictBox->GetPosition().y, form->indexXmlBox->GetPosition().y) << "in the same row, first";
  EXPECT_LT(form->strictBox->GetRect().GetRight(), form->indexXmlBox->GetPosition().x);

  // Opening the panel has to push the row of boxes down below it; the index.xml box stands for the
  // whole row here.
  choose(form->rbox, 1);  // the subset panel opens between them
  EXPECT_GE(form->indexXmlBox->GetPosition().y, form->inputSub->GetRect().GetBottom());
}

INSTANTIATE_TEST_SUITE_P(Languages, AuditBoxTextsTest,
                         ::testing::Values(BoxTexts{"DE", "index.xml erstellen", "Export prüfen",
                                                    "Archiv erstellen (ZIP)", "Strenges DSFinV-K-Format"},
                                           BoxTexts{"ENG", "Create index.xml", "Validate export",
                                                    "Create archive (ZIP)", "Strict DSFinV-K format"}),
                         [](const auto& info) { return std::string(info.param.code); });

struct RunCase {
  const char* code;
  const char* created;
  const char* index_written;
  const char* clean;       // up to the log's path
  const char* reconciled;  // what the run says about itself after the verdict
  const char* report;      // the line naming the run report
  const char* summary;     // the line naming the hand-over report
};

class AuditRunTest : public AuditOptionsTest, public ::testing::WithParamInterface<RunCase> {};

// Goes the way a user does, from the boxes through OK to the finished run, and compares the whole
// status text. Its order is fixed: folder, verdict, reconciliation, index.xml, export check,
// hand-over report, run report.
TEST_P(AuditRunTest, TickedBoxesAddIndexXmlAndTheCheckAfterTheVerdictInGreen) {
  const auto& c = GetParam();
  open(c.code);
  const std::string out = dir / "out";
  form->inputTxtOne->SetValue(PC_EXAMPLES_DIR "/closing_example.json");
  form->inputOut->SetValue(wx_text(out));
  click(form->indexXmlBox);
  click(form->validateBox);
  press(form->okBtn);
  // OK only schedules the run. This must stop the test when nothing was scheduled, since front()
  // on an empty list is undefined.
  ASSERT_EQ(form->scheduledRuns().size(), 1u);
  // Boxes changed after OK do not alter the run already asked for.
  click(form->indexXmlBox);

  // Starts the scheduled run by hand instead of waiting for its time. The run may still be going
  // when Notify returns, so the test waits for its end before it reads the status and the files.
  form->scheduledRuns().front()->Notify();
  wait_for_run(form);

  // The verdict's wording is taken from check_csvs on the finished folder, so a change of wording
  // does not break this test. Below, a line feed is added only if the verdict does not end with
  // one already; back() needs it not to be empty.
  const std::string verdict = check_csvs(c.code, out, false).value();
  EXPECT_EQ(form->statusText(), c.created + out + "\n" + verdict + (verdict.back() == '\n' ? "" : "\n") + c.reconciled +
                                    c.index_written + out + "/index.xml\n" + c.clean + out + "/validation.log\n" +
                                    c.summary + out + "/summary.html\n" + c.report + out + "/report.json");
  EXPECT_TRUE(has_colour(form->dialogWindow, "forest green"));
  EXPECT_NE(read_file(out + "/index.xml").find("<Name>Bäckerei-Konditorei Hollerbach GmbH</Name>"), std::string::npos);
  EXPECT_TRUE(fs::exists(out + "/validation.log"));
  // The window's report is the command line's, named by the window.
  const auto report = nlohmann::json::parse(read_file(out + "/report.json"));
  EXPECT_EQ(report["program"], "parser_gui");
  // The 4 notes named in the status line do not count against the run: the exit status stays 0 and
  // the colour green.
  EXPECT_EQ(report["exit_status"], 0);
  EXPECT_EQ(report["audits"][0]["validation"]["errors"], 0);
  EXPECT_EQ(report["audits"][0]["validation"]["warnings"], 0);
  // The closing's number is a text in the report, unlike the counts above.
  EXPECT_EQ(report["conversion"]["closings"][0]["z_nr"], "412");
}

INSTANTIATE_TEST_SUITE_P(Languages, AuditRunTest,
                         ::testing::Values(RunCase{"DE", "Alle Dateien erstellt in: ", "index.xml erstellt: ",
                                                   "Exportprüfung: keine Fehler oder Warnungen in den zwanzig Dateien; "
                                                   "4 Hinweise, Einzelheiten in ",
                                                   "Bar Beträge passen\nGesamt Beträge passen\n"
                                                   "Abgleich der Geschäftsvorfälle: alle passen\n",
                                                   "Bericht geschrieben: ", "Übergabebericht erstellt: "},
                                           RunCase{"ENG", "All files created in: ", "index.xml written: ",
                                                   "Export check: no errors or warnings in the twenty files; 4 notes, "
                                                   "details in ",
                                                   "Bar Beträge passen\nGesamt Beträge passen\n"
                                                   "Business-case cross-check: all match\n",
                                                   "Run report written: ", "Hand-over report written: "}),
                         [](const auto& info) { return std::string(info.param.code); });

// One box has to set two things, the profile of the conversion and the strictness of the check. If
// only the first followed it, strict files would be held to the default profile's rules.
TEST_F(AuditOptionsTest, TheStrictBoxAsksForTheStrictForm) {
  open("ENG");
  const std::string out = dir / "out";
  form->inputTxtOne->SetValue(PC_EXAMPLES_DIR "/closing_example.json");
  form->inputOut->SetValue(wx_text(out));
  EXPECT_EQ(form->getData().arglist1.profile, Profile::classic);
  EXPECT_FALSE(form->getData().audit.check.strict);
  click(form->strictBox);
  const Validation v = form->getData();
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.arglist1.profile, Profile::strict);
  EXPECT_TRUE(v.audit.check.strict) << "the export check holds the files to the strict rules";

  // No audit options are passed on, so only the conversion itself is looked at from here.
  run_to_end(form, v.arglist1, v.arglist2);
  EXPECT_TRUE(has_colour(form->dialogWindow, "forest green")) << form->statusText();
  // The receipt number, not its id again.
  EXPECT_NE(read_file(out + "/transactions.csv").find(";58301;3817;Beleg;"), std::string::npos);
}

TEST_F(AuditOptionsTest, WithTheBoxesOffTheStatusIsTheVerdictAlone) {
  open("ENG");
  const std::string out = dir / "out";
  form->inputTxtOne->SetValue(PC_EXAMPLES_DIR "/closing_example.json");
  form->inputOut->SetValue(wx_text(out));
  const Validation v = form->getData();
  ASSERT_TRUE(v.ok);
  EXPECT_FALSE(v.audit.index_xml);
  EXPECT_FALSE(v.audit.validate);
  // Here the audit options are passed on with their boxes off, and the run must leave no trace of
  // them: not even report.json is written.
  run_to_end(form, v.arglist1, v.arglist2, v.audit);
  EXPECT_EQ(form->statusText(),
            "All files created in: " + out + "\n" + check_csvs("ENG", out, false).value() +
                "\nBar Beträge passen\nGesamt Beträge passen\nBusiness-case cross-check: all match");
  EXPECT_FALSE(fs::exists(out + "/index.xml"));
  EXPECT_FALSE(fs::exists(out + "/validation.log"));
  EXPECT_FALSE(fs::exists(out + "/report.json"));
}

// A receipt of type Beleg with a line but without payments and without a
// signature: two findings.
std::string closing_with_bare_receipt() {
  std::string json = pc::test::minimal_closing(7);
  pc::test::replace_all(json, "\"vat_definitions\": []",
                        "\"vat_definitions\": [{\"id\": 1, \"percentage\": 19, \"description\": \"Regelsatz\"}]");
  pc::test::replace_all(json, "\"transactions\": []",
                        R"("transactions": [{"head": {"id": 1, "number": 1, "type": "Beleg", "storno": false,
        "timestamp_start": "2026-12-14T08:00:00+01:00", "timestamp_end": "2026-12-14T08:00:30+01:00",
        "user": {"id": "B01", "name": "Anna"}, "closing_cash_register": {"id": "KASSE-01"}},
        "data": {"full_amount_incl_vat": 2.5, "payment_types": [],
          "amounts_per_vat_id": [{"id": 1, "incl_vat": 2.5, "excl_vat": 2.1, "vat": 0.4}],
          "lines": [{"id": 1, "business_case": {"type": "Umsatz",
              "amounts_per_vat_id": [{"id": 1, "incl_vat": 2.5, "excl_vat": 2.1, "vat": 0.4}]},
            "text": "Kaffee", "item": {"number": "1", "quantity": 1, "price_per_unit": 2.5, "group_id": "WG1",
              "group_name": "Kaffee"}}]}}])");
  return json;
}

struct FindingsCase {
  const char* code;
  const char* out_lead;  // the conversion's summary up to the log's path
  const char* sub_lead;  // the subset's
  const char* rules;     // the subset's line of rules
  const char* report;    // the line naming the run report
  const char* summary;   // the line naming the subset's hand-over report
};

class AuditFindingsTest : public AuditOptionsTest, public ::testing::WithParamInterface<FindingsCase> {};

// Findings turn the status red, and it stays red after a successful subset.
// The conversion's folder has one finding more than the subset: the bare
// receipt's total is not the closing's, which the sum check counts.
TEST_P(AuditFindingsTest, FindingsShowTheSummaryInRedAfterBothStages) {
  open(GetParam().code);
  write_file(dir / "bare.json", closing_with_bare_receipt());
  const std::string out = dir / "out";
  const std::string sub = dir / "sub";
  // The options {false, true} leave index.xml off and turn the check on. It then runs twice, on
  // the conversion's folder and on the subset's, which takes closing 7 alone out of the first.
  run_to_end(form, {{dir / "bare.json"}, out}, SubsetRequest{sub, "ZNR", "7", "7", out}, {false, true});

  const std::string status = form->statusText();
  // The register's serial number missing from the input stands as "None";
  // the closing's totals leave out the receipt.
  const std::string files = "\ncashpointclosing.csv: 3\ncashregister.csv: 1\nbusinesscases.csv: 1\ntransactions.csv: 3";
  const std::string summary = GetParam().out_lead + out + "/validation.log" + files + "\nsum_check.log: 1";
  EXPECT_NE(status.find(summary + "\n"), std::string::npos) << status;
  const std::string sub_summary = GetParam().sub_lead + sub + "/validation.log" + files + "\n" + GetParam().rules;
  // The status closes with the subset's rules and hand-over report, followed by the one run
  // report, which lies in the conversion's folder and covers both stages.
  const std::string tail =
      sub_summary + "\n" + GetParam().summary + sub + "/summary.html\n" + GetParam().report + out + "/report.json";
  // The min keeps the start from wrapping below zero: with a status shorter than the tail, the
  // unsigned difference would be huge and substr would throw.
  EXPECT_EQ(status.substr(status.size() - std::min(status.size(), tail.size())), tail) << status;
  EXPECT_LT(status.find(summary), status.find("\nSubsetting in " + sub + "/\n")) << status;
  EXPECT_TRUE(has_colour(form->dialogWindow, "red"));
  EXPECT_FALSE(fs::exists(sub + "/index.xml"));
  const auto report = nlohmann::json::parse(read_file(out + "/report.json"));
  // Errors found by the check are enough for exit status 1, although the subset itself worked and
  // is reported as ok.
  EXPECT_EQ(report["exit_status"], 1);
  EXPECT_EQ(report["audits"].size(), 2u);
  EXPECT_EQ(report["audits"][1]["directory"], sub);
  EXPECT_EQ(report["subset"]["ok"], true);
}

// The rule names are the same in both languages; only the words around them change. The line of
// rules adds up to the subset's 8 findings, with sum-closing-payments counting twice.
INSTANTIATE_TEST_SUITE_P(
    Languages, AuditFindingsTest,
    ::testing::Values(FindingsCase{"DE", "Exportprüfung: 7 Fehler, 0 Warnungen, 2 Hinweise, Einzelheiten in ",
                                   "Exportprüfung: 6 Fehler, 0 Warnungen, 2 Hinweise, Einzelheiten in ",
                                   "Regeln: placeholder 1, receipt-rows 1, sum-business-cases 1, "
                                   "sum-closing-payments 2, tse-unsigned 1, classic-bon-nr 1, classic-digit-grouping 1",
                                   "Bericht geschrieben: ", "Übergabebericht erstellt: "},
                      FindingsCase{"ENG", "Export check: 7 errors, 0 warnings, 2 notes, details in ",
                                   "Export check: 6 errors, 0 warnings, 2 notes, details in ",
                                   "Rules: placeholder 1, receipt-rows 1, sum-business-cases 1, "
                                   "sum-closing-payments 2, tse-unsigned 1, classic-bon-nr 1, classic-digit-grouping 1",
                                   "Run report written: ", "Hand-over report written: "}),
    [](const auto& info) { return std::string(info.param.code); });

struct ArchiveCase {
  const char* code;
  const char* planned;  // the line the check adds to the status
  const char* written;  // the line after the run
  const char* beside;   // the line of the hand-over report beside the archive
};

class AuditArchiveTest : public AuditOptionsTest, public ::testing::WithParamInterface<ArchiveCase> {};

// The box alone: index.xml, the document type and SHA256SUMS are written for
// the archive, which lies beside the output folder and holds it.
TEST_P(AuditArchiveTest, TheBoxAloneWritesTheFolderAsZipBesideIt) {
  const auto& c = GetParam();
  open(c.code);
  const std::string out = dir / "out";
  form->inputTxtOne->SetValue(PC_EXAMPLES_DIR "/closing_example.json");
  // The slash at the end puts the naming to the test: the archive must still be out.zip beside the
  // folder and not .zip inside it.
  form->inputOut->SetValue(wx_text(out + "/"));
  click(form->archiveBox);
  // Besides reading the fields, getData puts the planned archive into the status area, which is
  // why the text is looked at before the run.
  const Validation v = form->getData();
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.audit.archive, out + ".zip");
  const std::string planned = std::string(c.planned) + out + ".zip";
  EXPECT_EQ(form->statusText().substr(form->statusText().size() - std::min(form->statusText().size(), planned.size())),
            planned)
      << form->statusText();

  run_to_end(form, v.arglist1, v.arglist2, v.audit);
  const std::string written = std::string(c.written) + out + ".zip\n" + c.beside + out + ".summary.html";
  const std::string status = form->statusText();
  EXPECT_EQ(status.substr(status.size() - std::min(status.size(), written.size())), written) << status;
  EXPECT_TRUE(has_colour(form->dialogWindow, "forest green"));
  // The order counts as well as the names: SHA256SUMS is the last entry, after .export-complete.
  std::vector<std::string> expected = medium_file_names();
  expected.push_back("summary.html");
  expected.push_back(".export-complete");
  expected.push_back("SHA256SUMS");
  const auto entries = pc::test::archive_entries(out + ".zip");
  EXPECT_EQ(pc::test::names_of(entries), expected);
  // Comparing with the folder after the run also catches a file that was written again once it had
  // been packed.
  for (const auto& [name, bytes] : entries) EXPECT_EQ(bytes, read_file(out + "/" + name)) << name;
  // The validate box was not ticked, and the archive does not bring the export check with it.
  EXPECT_FALSE(fs::exists(out + "/validation.log"));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, AuditArchiveTest,
    ::testing::Values(ArchiveCase{"DE", "\nArchiv: ", "\nArchiv erstellt: ", "Übergabebericht geschrieben: "},
                      ArchiveCase{"ENG", "\nArchive: ", "\nArchive written: ", "Hand-over report written: "}),
    [](const auto& info) { return std::string(info.param.code); });

// With a subset the archive is made of the last folder written. What goes with it, such as
// index.xml, is put there too and not into the conversion's folder.
TEST_F(AuditOptionsTest, WithASubsetTheArchiveHoldsTheSubsetFolder) {
  open("ENG");
  const std::string out = dir / "out";
  form->inputTxtOne->SetValue(PC_EXAMPLES_DIR "/closing_example.json");
  form->inputOut->SetValue(wx_text(out));
  choose(form->rbox, 1);
  form->inputSub->SetValue(wx_text(dir / "teil"));
  // The same number twice is a range of one, the example's closing 412.
  form->inputZNR1->SetValue("412");
  form->inputZNR2->SetValue("412");
  click(form->archiveBox);
  click(form->validateBox);
  const Validation v = form->getData();
  ASSERT_TRUE(v.ok) << form->statusText();
  run_to_end(form, v.arglist1, v.arglist2, v.audit);
  settle();

  EXPECT_FALSE(fs::exists(out + ".zip"));
  EXPECT_FALSE(fs::exists(out + "/index.xml")) << "only the archived folder gets index.xml";
  const auto entries = pc::test::archive_entries(dir / "teil.zip");
  // Must stop the test on a wrong count, since fixed positions are read next. With the check
  // ticked, validation.log stands at index 22, ahead of summary.html and .export-complete, and one
  // more entry follows them.
  ASSERT_EQ(entries.size(), 26u) << form->statusText();
  EXPECT_EQ(entries[22].first, "validation.log");
  EXPECT_EQ(entries[23].first, "summary.html");
  EXPECT_EQ(entries[24].first, ".export-complete");
  for (const auto& [name, bytes] : entries) EXPECT_EQ(bytes, read_file(dir / ("teil/" + name))) << name;
  EXPECT_NE(form->statusText().find("\nArchive written: " + dir / "teil.zip"), std::string::npos) << form->statusText();
}

TEST_F(AuditOptionsTest, AnArchiveThatCannotBeWrittenTurnsTheStatusRed) {
  open("DE");
  const std::string out = dir / "out";
  // A folder cannot be opened as a file for writing, so this fails whatever rights the test runs
  // with.
  fs::create_directories(out + ".zip");  // a folder where the archive would go
  form->inputTxtOne->SetValue(PC_EXAMPLES_DIR "/closing_example.json");
  form->inputOut->SetValue(wx_text(out));
  click(form->archiveBox);
  const Validation v = form->getData();
  // The obstacle does not make getData refuse the input, so the failure has to show in the status
  // after the run.
  ASSERT_TRUE(v.ok);
  run_to_end(form, v.arglist1, v.arglist2, v.audit);
  EXPECT_NE(form->statusText().find("\nArchiv konnte nicht erstellt werden: Cannot write " + out + ".zip: "),
            std::string::npos)
      << form->statusText();
  EXPECT_TRUE(has_colour(form->dialogWindow, "red"));
  // Nothing may be left behind in the folder that stood in the way, such as a half-written
  // archive.
  EXPECT_TRUE(fs::is_empty(out + ".zip"));
}

// The module's archive beside the check boxes: choosing one ticks the export
// check and hands the archive to it; one that is no TAR turns the status red.
TEST_F(AuditOptionsTest, TheModulesArchiveGoesIntoTheExportCheck) {
  open("ENG");
  EXPECT_EQ(utf8(form->tseExportButton->GetLabelText()), "TSE export (TAR) ...");
  EXPECT_EQ(form->tseExportButton->GetPosition().y, form->validateBox->GetPosition().y) << "in the audit row";
  EXPECT_TRUE(form->inputTseExport->GetValue().empty());
  const std::string out = dir / "out";
  const std::string tar = dir / "module.tar";
  // The file exists but is no TAR, so it passes getData and fails only when the export check reads
  // it.
  write_file(tar, "no archive at all\n");
  form->inputTxtOne->SetValue(PC_EXAMPLES_DIR "/closing_example.json");
  form->inputOut->SetValue(wx_text(out));
  EXPECT_TRUE(form->getData().audit.check.tse_export.empty());

  // Hands over the chosen path directly, so no file dialog has to be answered.
  form->tseExportChosen(tar);
  EXPECT_TRUE(form->validateBox->GetValue());
  const Validation v = form->getData();
  ASSERT_TRUE(v.ok) << form->statusText();
  EXPECT_TRUE(v.audit.validate);
  EXPECT_EQ(v.audit.check.tse_export, tar);
  run_to_end(form, v.arglist1, v.arglist2, v.audit);
  EXPECT_TRUE(has_colour(form->dialogWindow, "red")) << form->statusText();
  // Searching with rfind at position 0 asks whether the log begins with this text, so the finding
  // must be the first one. It names module.tar without its folder.
  EXPECT_EQ(read_file(out + "/validation.log").rfind("error; tse-export-unreadable; module.tar; ", 0), 0u);

  form->inputTseExport->SetValue(wx_text(dir / "missing.tar"));
  EXPECT_FALSE(form->getData().ok) << "an archive that is not there is named before the run";
}

}  // namespace
}  // namespace pc::gui
