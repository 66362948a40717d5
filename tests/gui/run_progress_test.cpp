// A run in the main window goes on a worker thread: the window answers
// while it lasts, shows how far it has come, can cancel it, and at the end
// holds the same files as the command line writes.
#include <wx/gauge.h>
#include <wx/timer.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fileset/file_table.h"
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

// A closing of `receipts` small receipts: long enough to take a while, small
// enough to write in a moment.
std::string large_closing(int receipts) {
  std::string list;
  list.reserve(static_cast<std::size_t>(receipts) * 640);
  for (int i = 1; i <= receipts; ++i) {
    const std::string n = std::to_string(i);
    if (i > 1) list += ",";
    list += R"({"head": {"id": )" + n + R"(, "number": )" + n +
            R"(, "type": "Beleg", "storno": false, "timestamp_start": "2026-12-14T08:00:00+01:00",
 "timestamp_end": "2026-12-14T08:00:30+01:00", "user": {"id": "B01", "name": "Anna"},
 "closing_cash_register": {"id": "KASSE-01"}},
 "data": {"full_amount_incl_vat": 2.5, "payment_types": [{"type": "Bar", "amount": 2.5}],
  "amounts_per_vat_id": [{"id": 1, "incl_vat": 2.5, "excl_vat": 2.1, "vat": 0.4}],
  "lines": [{"id": 1, "business_case": {"type": "Umsatz",
   "amounts_per_vat_id": [{"id": 1, "incl_vat": 2.5, "excl_vat": 2.1, "vat": 0.4}]},
   "text": "Kaffee", "item": {"number": "1", "quantity": 1, "price_per_unit": 2.5, "group_id": "WG1",
   "group_name": "Kaffee"}}]}})";
  }
  std::string json = pc::test::minimal_closing(7);
  pc::test::replace_all(json, "\"transactions\": []", "\"transactions\": [" + list + "]");
  return json;
}

constexpr int kLargeReceipts = 40000;

class RunProgressTest : public MainWindowFixture {
 protected:
  // Starts a run of the large closing and lets the window's own events go
  // on (a timer among them) until the gauge has moved; the run is still on.
  void start_large_run() {
    write_file(dir / "large.json", large_closing(kLargeReceipts));
    form->runner({{dir / "large.json"}, out}, std::nullopt);
    wxTimer ticker;
    ticker.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ++ticks; });
    ticker.Start(10);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (form->runInProgress() && (form->gauge->GetValue() == 0 || ticks < 3) &&
           std::chrono::steady_clock::now() < give_up) {
      wxTheApp->Yield(true);
      wxTheApp->ProcessPendingEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ticker.Stop();
  }
  std::size_t transaction_rows() { return pc::test::csv_lines(out + "/transactions.csv").size() - 1; }

  TempDir dir;
  const std::string out = dir / "out";
  int ticks = 0;
};

TEST_F(RunProgressTest, TheWindowAnswersDuringARunAndCancelStopsItInRed) {
  open("ENG");
  start_large_run();
  ASSERT_TRUE(form->runInProgress()) << "the run ended before it could be watched";
  EXPECT_GE(ticks, 3);
  EXPECT_GT(form->gauge->GetValue(), 0);
  EXPECT_LT(form->gauge->GetValue(), form->gauge->GetRange());
  EXPECT_EQ(form->statusText().rfind("Converting: file 1 of 1, receipt ", 0), 0u) << form->statusText();
  EXPECT_FALSE(form->okBtn->IsEnabled());
  EXPECT_FALSE(form->inputOut->IsEnabled());
  EXPECT_TRUE(form->cancelBtn->IsEnabled());

  press(form->cancelBtn);
  wait_for_run(form);

  const std::string status = form->statusText();
  EXPECT_EQ(status.rfind("Cancelled. The files in " + out + " hold what was converted until then.\n", 0), 0u) << status;
  EXPECT_TRUE(has_colour(form->dialogWindow, "red"));
  // What was written stays, in whole lines; the rest never came.
  EXPECT_GT(transaction_rows(), 0u);
  EXPECT_LT(transaction_rows(), static_cast<std::size_t>(kLargeReceipts));
  const std::string lines = read_file(out + "/lines.csv");
  EXPECT_EQ(lines.substr(lines.size() - 2), "\r\n");
  EXPECT_TRUE(form->inputOut->IsEnabled());
  EXPECT_FALSE(form->okBtn->IsEnabled());
  EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(frame));
}

TEST_F(RunProgressTest, ClosingTheWindowDuringARunStopsIt) {
  open("DE");
  start_large_run();
  ASSERT_TRUE(form->runInProgress()) << "the run ended before it could be watched";
  frame->Close();
  closed = true;
  EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame));
  EXPECT_LT(transaction_rows(), static_cast<std::size_t>(kLargeReceipts));
  EXPECT_FALSE(fs::exists(out + "/full_check.log"));
}

TEST_F(RunProgressTest, ARunToTheEndWritesWhatTheCommandLineWrites) {
  open("DE");
  const std::string day1 = PC_EXAMPLES_DIR "/closing_example.json";
  const std::string day2 = PC_EXAMPLES_DIR "/closing_example_day2.json";
  write_file(dir / "large.json", large_closing(300));
  const std::vector<std::string> inputs{day1, dir / "large.json", day2};
  run_to_end(form, {inputs, out}, std::nullopt);
  EXPECT_EQ(form->gauge->GetValue(), form->gauge->GetRange());
  EXPECT_EQ(form->statusText().rfind("Alle Dateien erstellt in: " + out + "\n", 0), 0u) << form->statusText();

  const std::string by_console = dir / "console";
  std::string command = std::string(PC_CONSOLE_PATH) + " -o '" + by_console + "'";
  for (const auto& input : inputs) command += " '" + input + "'";
  ASSERT_EQ(std::system((command + " > /dev/null 2>&1").c_str()), 0) << command;
  for (const auto& spec : output_file_specs()) {
    const std::string name(spec.name);
    EXPECT_EQ(read_file(out + "/" + name), read_file(by_console + "/" + name)) << name;
  }
}

}  // namespace
}  // namespace pc::gui
