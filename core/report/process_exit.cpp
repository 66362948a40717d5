/*
 * Ends the process in a fixed order: the registered open run is flushed, then the run log and
 * standard output.
 */
#include "report/process_exit.h"

#include <cstdio>
#include <cstdlib>

#include "report/run_log.h"

namespace pc {

namespace {
OpenRun* g_open_run = nullptr;
std::function<void(int)>& handler() {
  static std::function<void(int)> h;
  return h;
}
}  // namespace

void register_open_run(OpenRun* run) { g_open_run = run; }

void set_end_process_handler(std::function<void(int)> h) { handler() = std::move(h); }

void end_process(int status) {
  if (g_open_run) g_open_run->flush_before_exit();
  runlog::flush();
  std::fflush(stdout);
  // Runs after the flushes; if the handler returns, std::exit still ends the process.
  if (handler()) handler()(status);
  std::exit(status);
}

}  // namespace pc
