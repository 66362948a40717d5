/*
 * Passes records to one process-wide logger, whose sink list and threshold are the state shared by
 * everything here. A record first gets a console sink if no sink is attached, then meets the
 * threshold, and is made printable before it is either logged or held. Held records come back
 * through replay, which logs them to the sinks attached by then. Attaching that console sink sets
 * the threshold to warnings, so a threshold lowered to debug lasts only if a file is attached
 * before the first record.
 */
#include "report/run_log.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "platform/process.h"
#include "report/console.h"
#include "report/printable.h"

namespace pc::runlog {

namespace {

// Console lines read "WARNING: message".
class UpperLevelFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view name;
    switch (msg.level) {
      case spdlog::level::debug: name = "DEBUG"; break;
      case spdlog::level::info: name = "INFO"; break;
      case spdlog::level::warn: name = "WARNING"; break;
      case spdlog::level::err: name = "ERROR"; break;
      default: name = "TRACE"; break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

spdlog::logger& logger() {
  static auto instance = [] {
    auto l = std::make_shared<spdlog::logger>("run");
    l->set_level(spdlog::level::warn);
    // Trace is the lowest level, so a record that passes the threshold is flushed as soon as it is
    // logged.
    l->flush_on(spdlog::level::trace);
    return l;
  }();
  return *instance;
}

void attach_console_if_unconfigured() {
  auto& sinks = logger().sinks();
  if (!sinks.empty()) return;
  auto console = std::make_shared<spdlog::sinks::stderr_sink_st>();
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  formatter->add_flag<UpperLevelFlag>('*').set_pattern("%*: %v");
  console->set_formatter(std::move(formatter));
  sinks.push_back(console);
  logger().set_level(spdlog::level::warn);
}

// The time is passed in, so a record can keep its own moment instead of that of the replay. The
// threshold is tested again because it can change while a record is held; the text was already
// made printable in write.
void replay(int level, std::chrono::system_clock::time_point time, std::string_view message) {
  const auto lvl = static_cast<spdlog::level::level_enum>(level);
  if (logger().should_log(lvl)) before_terminal_line();
  logger().log(time, spdlog::source_loc{}, lvl, message);
}

void write(spdlog::level::level_enum level, std::string_view raw) {
  attach_console_if_unconfigured();
  // Tested after the console sink is attached, since attaching can change the threshold.
  if (!logger().should_log(level)) return;
  // Shown, never obeyed by the terminal: the one way into the log.
  const std::string message = printable(raw, true);
  if (lines_held()) {
    hold_log_record(replay, static_cast<int>(level), message);
    return;
  }
  before_terminal_line();
  logger().log(level, message);
}

}  // namespace

std::string local_time_text() {
  std::time_t now = std::time(nullptr);
  const std::tm tm = platform::local_time(now);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &tm);
  return buf;
}

void debug(std::string_view message) { write(spdlog::level::debug, message); }
void info(std::string_view message) { write(spdlog::level::info, message); }
void warning(std::string_view message) { write(spdlog::level::warn, message); }

bool has_sinks() { return !logger().sinks().empty(); }

void admit_all_if_unconfigured() {
  if (!has_sinks()) logger().set_level(spdlog::level::debug);
}

void attach_file(const std::string& path) {
  // Opened before the old file sinks are removed: if this throws, the sinks stay as they were. On
  // success, a console and file A become a console and file B.
  auto file = std::make_shared<spdlog::sinks::basic_file_sink_st>(path, /*truncate=*/false);
  // Lines end in LF on every system, as in the folder's other files, so a
  // run log reads and compares the same wherever the export was made.
  file->set_formatter(
      std::make_unique<spdlog::pattern_formatter>("%Y-%m-%d %H:%M:%S,%e - %v", spdlog::pattern_time_type::local, "\n"));
  auto& sinks = logger().sinks();
  sinks.erase(std::remove_if(sinks.begin(), sinks.end(),
                             [](const spdlog::sink_ptr& s) {
                               return std::dynamic_pointer_cast<spdlog::sinks::basic_file_sink_st>(s) != nullptr;
                             }),
              sinks.end());
  sinks.push_back(file);
}

void flush() { logger().flush(); }

void reset() {
  logger().sinks().clear();
  logger().set_level(spdlog::level::warn);
}

}  // namespace pc::runlog
