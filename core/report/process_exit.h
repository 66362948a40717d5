// A few conditions end the whole process at once (exit status 2), also from
// inside the windowed program. What was written before stays: the open
// output files and the run log are flushed first.
#pragma once

#include <functional>

namespace pc {

class OutputFiles;

// Flushes the registered output files, the run log and the console, then
// ends the process with `status`. A test or fuzzing harness can install a
// handler that is called instead of ending the process; if the handler
// returns, the process ends all the same.
[[noreturn]] void end_process(int status);

// The output files of the run in progress (nullptr when none).
void register_open_output(OutputFiles* files);
void set_end_process_handler(std::function<void(int)> handler);

}  // namespace pc
