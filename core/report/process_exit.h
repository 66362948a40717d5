// A few conditions end the whole process at once (exit status 2), also from
// inside the windowed program. What was written before stays: the run in
// progress puts what it has buffered into its files first, and the run log
// and the console are flushed.
#pragma once

#include <functional>

namespace pc {

// A run in progress, as the way out of the process sees it.
class OpenRun {
 public:
  // Puts every buffered line into its file; nothing may be thrown on the
  // way out.
  virtual void flush_before_exit() noexcept = 0;

 protected:
  ~OpenRun() = default;
};

// Flushes the registered run, the run log and the console, then ends the
// process with `status`. A test or fuzzing harness can install a handler
// that is called instead of ending the process; if the handler returns, the
// process ends all the same.
[[noreturn]] void end_process(int status);

// The run in progress (nullptr when none).
void register_open_run(OpenRun* run);
void set_end_process_handler(std::function<void(int)> handler);

}  // namespace pc
