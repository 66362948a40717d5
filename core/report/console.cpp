/*
 * Writes console lines to standard output, or queues them with run log records in one list, so a
 * release writes both kinds in the order they arrived. Two holds share that list: a document's,
 * which marks where its own lines begin, and the run's around it. Releasing one writes nothing
 * while the other still needs the lines kept. The state belongs to the whole process and has no
 * lock.
 */
#include "report/console.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "report/printable.h"
namespace pc {

namespace {

std::function<void()>& terminal_wipe() {
  static std::function<void()> wipe;
  return wipe;
}

// A console line (no replay) or a run log record, held for a document.
struct HeldLine {
  // Null marks a console line; a log record is handed back to this function with the level and
  // time it had when it was queued.
  LogReplay replay;
  int level;
  std::chrono::system_clock::time_point time;
  std::string text;
};

struct Held {
  bool on = false;       // a document's lines
  std::size_t from = 0;  // where the document's lines begin
  bool run = false;      // the run's lines, around the document's
  bool waiting = false;  // lines wait for the run's release
  std::vector<HeldLine> lines;
};

Held& held() {
  static Held h;
  return h;
}

void write_console(std::string_view raw) {
  before_terminal_line();
  const std::string text = printable(raw, true);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void write_held(Held& h) {
  for (const auto& line : h.lines) {
    if (line.replay) line.replay(line.level, line.time, line.text);
    else write_console(line.text);
  }
  h.lines.clear();
}

}  // namespace

void hold_lines() {
  Held& h = held();
  h.on = true;
  // With two lines already waiting for the run, `from` is 2, so dropping the document erases from
  // index 2 on and keeps those two.
  h.from = h.lines.size();
}

bool lines_held() { return held().on || held().run; }

void release_lines() {
  Held& h = held();
  h.on = false;
  if (!h.run && !h.waiting) write_held(h);
}

void drop_lines() {
  Held& h = held();
  if (h.on) h.lines.erase(h.lines.begin() + static_cast<std::ptrdiff_t>(h.from), h.lines.end());
  else if (!h.run && !h.waiting) h.lines.clear();
  h.on = false;
}

void hold_run_lines() {
  Held& h = held();
  h.run = true;
  // Stays set after pass_new_lines clears `run`, so a document's release cannot write the waiting
  // lines early.
  h.waiting = true;
}

void pass_new_lines() { held().run = false; }

void release_run_lines() {
  Held& h = held();
  h.run = false;
  h.waiting = false;
  // While a document still holds, the lines stay queued and its release_lines writes them.
  if (!h.on) write_held(h);
}

void drop_run_lines() {
  Held& h = held();
  h.run = false;
  h.waiting = false;
  h.on = false;
  h.lines.clear();
}

void hold_log_record(LogReplay replay, int level, std::string_view message) {
  held().lines.push_back({replay, level, std::chrono::system_clock::now(), std::string(message)});
}

void set_before_terminal_line(std::function<void()> wipe) { terminal_wipe() = std::move(wipe); }

void before_terminal_line() {
  if (terminal_wipe()) terminal_wipe()();
}

void console_line(std::string_view text) {
  if (lines_held()) {
    held().lines.push_back({nullptr, 0, {}, std::string(text)});
    return;
  }
  write_console(text);
}

void invalidJsonError(std::string_view message) { console_line(std::string("Error: ").append(message)); }

void dataJsonError(std::string_view message) { console_line(std::string("DataError: ").append(message)); }

void report_exception(Site site, std::string_view description) {
  console_line("DEBUG: EXCEPTION: " + std::to_string(static_cast<int>(site)) + ": " + std::string(description));
}

}  // namespace pc
