// The program's real start-up, run in a child process per case: a hook
// presses the language window's buttons as a user would, and the exit status
// and trace lines come back to the test.
#include "start_up.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/combo.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/generic/datectrl.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fileset/file_table.h"
#include "language_window.h"
#include "main_window.h"
#include "parser_console.h"
#include "report/run_log.h"
#include "shared_state.h"
#include "test_support.h"
#include "window_support.h"

namespace pc::gui {
namespace {

namespace fs = std::filesystem;
using pc::test::TempDir;

// status keeps its -1 when no pipe could be made, which no real exit status equals.
struct Outcome {
  int status = -1;
  std::string output;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs start_up in a child with `hook` installed, `program_path` as its
// first argument and `environment` set; returns the exit status and
// everything written to stdout.
Outcome run_start_up(std::function<void(wxTopLevelWindow&)> hook, const std::string& program_path = "parser_gui",
                     const Environment& environment = {}) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  // Output still in the buffer would be copied by fork and written a second time, by the child
  // into the pipe.
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    dup2(pipe_ends[1], STDOUT_FILENO);
    // Set after the fork and before start_up, so the program sees the values from its first line
    // on while the test process keeps its own environment.
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    set_window_shown_hook(std::move(hook));
    // argv needs writable characters, so the constant path is copied into a local string that
    // lives until start_up returns.
    std::string arg0 = program_path;
    char* argv[] = {arg0.data(), nullptr};
    const int status = start_up(1, argv);
    std::fflush(stdout);
    // Ends the child here. If it returned instead, it would go on as a second test program and run
    // the remaining tests again.
    std::exit(status);
  }
  // The parent's copy of the write end must be closed, or the read loop below would never see the
  // end of the data.
  close(pipe_ends[1]);
  Outcome outcome;
  char buffer[4096];
  // Reads until the child has closed its end, and only then waits for it: the other way round, a
  // child that fills the pipe would block while the parent waits.
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) outcome.output.append(buffer, n);
  close(pipe_ends[0]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  // A child ended by a signal has no exit status and is reported as -1, outside the 0 to 255 of a
  // normal exit.
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return outcome;
}

void press_later(wxButton* button) {
  // Queued for the event loop, so the hook returns before the button's handler runs and possibly
  // closes the window.
  button->CallAfter([button] {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->HandleWindowEvent(event);
  });
}

// In the language window: pick `index` (or leave the box alone when -1),
// then press OK; in the main window: report its title and close it.
std::function<void(wxTopLevelWindow&)> choose_language(int index) {
  // index is captured by value, because the hook runs long after choose_language has returned.
  return [index](wxTopLevelWindow& window) {
    if (auto* language = dynamic_cast<LanMyFrame*>(&window)) {
      // No text event follows here, so OK has to take the code from the box itself and cannot rely
      // on an earlier change event.
      if (index >= 0) language->form->language_switch->SetSelection(index);
      press_later(language->form->btnApply);
    } else if (auto* main = dynamic_cast<MyFrame*>(&window)) {
      // The parent reads this line back through the pipe, for example "main window: Parser GUI
      // Version1.2.9 | Status Window".
      std::printf("main window: %s | %s\n", utf8(main->panel->title->GetLabelText()).c_str(),
                  utf8(main->panel->dialogWindow->GetLabelText()).c_str());
      main->CallAfter([main] { main->Close(); });
    }
  };
}

bool has_line(const std::string& output, const std::string& line) {
  // The line break put in front lets the first line match like the others. For the output "a\nb\n"
  // the search for "a" looks for "\na\n" in "\na\nb\n". Part of a line does not match, nor does a
  // last line without its line break.
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

struct LanguageCase {
  int index;
  const char* status_text;
  const char* code;
};

class StartUpLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(StartUpLanguageTest, OkOpensTheMainWindowInTheChosenLanguageThenEndsWith0) {
  const auto outcome = run_start_up(choose_language(GetParam().index));
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_TRUE(has_line(outcome.output, "to_close ist False")) << outcome.output;
  EXPECT_TRUE(has_line(outcome.output, std::string("Start Program in ") + GetParam().code)) << outcome.output;
  EXPECT_TRUE(has_line(outcome.output, std::string("main window: Parser GUI Version1.2.9 | ") + GetParam().status_text))
      << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(Choices, StartUpLanguageTest,
                         ::testing::Values(LanguageCase{-1, "Status Fenster", "DE"},
                                           LanguageCase{1, "Status Window", "ENG"},
                                           LanguageCase{0, "Status Fenster", "DE"}));

struct LeaveCase {
  const char* name;
  bool cancel;  // else the window's close control
  // Both ways end with status 2, but only Cancel sets to_close, so this trace line tells them
  // apart.
  const char* to_close_line;
};

class StartUpLeaveTest : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(StartUpLeaveTest, LeavingTheLanguageWindowWithoutOkEndsWith2AndNoMainWindow) {
  const bool cancel = GetParam().cancel;
  const auto outcome = run_start_up([cancel](wxTopLevelWindow& window) {
    if (auto* language = dynamic_cast<LanMyFrame*>(&window)) {
      if (cancel) press_later(language->form->btnCancel);
      else language->CallAfter([language] { language->Close(); });
    } else {
      // Reached only if a main window opens against expectation. It is then closed, so the child
      // ends and the checks below report the failure instead of the test hanging.
      std::printf("main window shown\n");
      window.CallAfter([&window] { window.Close(); });
    }
  });
  EXPECT_EQ(outcome.status, 2) << outcome.output;
  EXPECT_TRUE(has_line(outcome.output, GetParam().to_close_line)) << outcome.output;
  EXPECT_EQ(outcome.output.find("Start Program in"), std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.output.find("main window shown"), std::string::npos) << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(Ways, StartUpLeaveTest,
                         ::testing::Values(LeaveCase{"Cancel", true, "to_close ist True"},
                                           LeaveCase{"CloseControl", false, "to_close ist False"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartUpIconTest, ABareProgramNameTakesTheIconFromTheCurrentDirectory) {
  TempDir dir;
  const auto start = fs::current_path();
  // The child inherits the working directory through fork. The parent returns to its old one
  // afterwards, before TempDir goes out of scope.
  fs::current_path(dir.path());
  // No favicon.ico here: the windows open without an icon and say so.
  const auto outcome = run_start_up(choose_language(1), "parser_gui");
  fs::current_path(start);
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  // A program name without a directory part stands for the current directory, hence the "./" in
  // the message.
  EXPECT_TRUE(has_line(outcome.output, "No window icon: ./favicon.ico not found")) << outcome.output;
}

TEST(StartUpIconTest, AProgramPathTakesTheIconFromItsDirectory) {
  TempDir dir;
  fs::copy_file(PC_FAVICON, dir / "favicon.ico");
  // No program file exists at this path; only the directory part of the first argument matters for
  // finding the icon.
  const auto outcome = run_start_up(choose_language(1), dir / "parser_gui");
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_EQ(outcome.output.find("No window icon"), std::string::npos) << outcome.output;
}

TEST(StartUpDisplayTest, WithoutADisplayTheProgramSaysSoInOneLineAndEndsWith1) {
  // The order of the redirections matters: stderr goes to the pipe first, then stdout is dropped.
  // Reversed, both would end in /dev/null and errors would stay empty.
  const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + PC_GUI_PATH + " 2>&1 >/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string errors;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) errors.append(buffer, n);
  // pclose returns a wait status, not the exit code, so it is unpacked with the same macros as
  // after waitpid.
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // Compared as a whole, so any further line on stderr, such as a toolkit warning, fails the test.
  EXPECT_EQ(errors, "parser_gui: no display to open the window on (is DISPLAY set?)\n");
}

// Dates in the user's form, numbers in the C locale's: the real start-up
// under a locale, the subset panel's date picker on 15 December 2026, and a
// conversion from the window whose files must be those of a run under the C
// locale.
struct LocaleCase {
  const char* name;
  const char* lc_all;
  int language;  // 0: DE, 1: ENG
  const char* picker;
};

// Lets GoogleTest print a case by its name in messages instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const LocaleCase& c) { return os << c.name; }

// The main window's part: shows the picker's text, converts, closes.
void pick_date_and_convert(MyFrame& main, const std::string& json, const std::string& out) {
  MyForm* form = main.panel;
  form->rbox->SetSelection(1);
  // Selecting an entry in code sends no event, so the panel is told by hand that "Subset" was
  // chosen.
  wxCommandEvent event(wxEVT_RADIOBOX, form->rbox->GetId());
  form->rbox->HandleWindowEvent(event);
  form->dpc2->SetValue(wxDateTime(15, wxDateTime::Dec, 2026));
  // The date text is held by a combo control inside the picker, so the children are searched for
  // it.
  for (auto* part : form->dpc2->GetChildren())
    if (auto* combo = dynamic_cast<wxComboCtrl*>(part)) std::printf("picker: %s\n", utf8(combo->GetValue()).c_str());
  // The run goes on in a worker thread and this call returns at once, which is why a timer watches
  // for its end. The picked date is not passed along; it serves only the check of the display.
  form->runner({{json}, out}, std::nullopt);
  // Allocated on the heap because it must outlive this function, which returns while the
  // conversion is still running.
  auto* poll = new wxTimer();
  poll->Bind(wxEVT_TIMER, [form, &main, poll](wxTimerEvent&) {
    if (form->runInProgress()) return;
    poll->Stop();
    // The timer cannot be deleted inside its own handler, so the deletion is queued until the
    // handler has returned.
    wxTheApp->CallAfter([poll] { delete poll; });
    std::printf("status: %s\n", utf8(form->dialogWindow->GetLabelText()).c_str());
    main.Close();
  });
  poll->Start(20);
}

class StartUpLocaleTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(StartUpLocaleTest, DatePickersFollowTheDateSettingAndAmountsStayInTheirForm) {
  const auto& c = GetParam();
  TempDir dir;
  const std::string json = dir / "c.json";
  pc::test::write_file(json, pc::test::minimal_closing());
  Environment environment{{"LC_ALL", c.lc_all}};
  // A German locale made for the tests when the machine has none.
  const char* made = std::getenv("PC_LOCALE_DIR");
  // LOCPATH tells the C library where to look for compiled locales. It is set only when the German
  // one is really there, so a machine with its own locale keeps using that.
  if (made && fs::exists(fs::path(made) / "de_DE.UTF-8")) environment.emplace_back("LOCPATH", made);

  const auto outcome = run_start_up(
      [&](wxTopLevelWindow& window) {
        if (auto* language = dynamic_cast<LanMyFrame*>(&window)) {
          language->form->language_switch->SetSelection(c.language);
          press_later(language->form->btnApply);
        } else if (auto* main = dynamic_cast<MyFrame*>(&window)) {
          // Runs after the hook has returned, so json and the output path are copied into the
          // callback.
          main->CallAfter([main, json, out = dir / "window"] { pick_date_and_convert(*main, json, out); });
        }
      },
      "parser_gui", environment);

  ASSERT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_TRUE(has_line(outcome.output, std::string("picker: ") + c.picker)) << outcome.output;
  // The run to compare with takes place in the test process itself, not in a child, so the log is
  // reset first and the console output is kept out of the test's own.
  runlog::reset();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(runParser({{json}, dir / "c_locale"}).ok);
  ::testing::internal::GetCapturedStdout();
  // Goes through the program's own table of output files, so a file added there is compared
  // without a change here.
  for (const auto& spec : output_file_specs()) {
    const std::string name(spec.name);
    EXPECT_EQ(pc::test::read_file(dir / ("window/" + name)), pc::test::read_file(dir / ("c_locale/" + name))) << name;
  }
  // Equal files alone would not show which number form they share. This pins it down: a point for
  // thousands, a comma for decimals, and CRLF at the end of the line.
  EXPECT_NE(pc::test::read_file(dir / "window/cashpointclosing.csv").find(";1.234,50;100,00\r\n"), std::string::npos);
}

// Under the German locale both windows show 15.12.2026. Under the C locale the window's language
// decides: 15.12.2026 in German, 12/15/2026 in English.
INSTANTIATE_TEST_SUITE_P(Locales, StartUpLocaleTest,
                         ::testing::Values(LocaleCase{"GermanLocaleGermanWindow", "de_DE.UTF-8", 0, "15.12.2026"},
                                           LocaleCase{"GermanLocaleEnglishWindow", "de_DE.UTF-8", 1, "15.12.2026"},
                                           LocaleCase{"CLocaleGermanWindow", "C", 0, "15.12.2026"},
                                           LocaleCase{"CLocaleEnglishWindow", "C", 1, "12/15/2026"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc::gui
