#include "report/process_exit.h"

#include <cstdio>
#include <cstdlib>

#include "fileset/output_files.h"
#include "report/run_log.h"
#include "records/scratch_totals.h"

namespace pc {

namespace {
OutputFiles* g_open_output = nullptr;
std::function<void(int)>& handler() {
  static std::function<void(int)> h;
  return h;
}
}  // namespace

void register_open_output(OutputFiles* files) { g_open_output = files; }

void set_end_process_handler(std::function<void(int)> h) { handler() = std::move(h); }

void end_process(int status) {
  if (g_open_output) g_open_output->flush();
  try {
    scratch::flush_files();
  } catch (const std::exception&) {
    // Nothing more can be done for them on the way out.
  }
  runlog::flush();
  std::fflush(stdout);
  if (handler()) handler()(status);
  std::exit(status);
}

}  // namespace pc
