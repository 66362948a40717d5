/*
 * Sends each message to both the run log and the console; the two input-error functions log first,
 * warn prints first.
 */
#include "report/warnings.h"

#include "report/console.h"
#include "report/run_log.h"

namespace pc {

void warn_invalid_json(std::string_view message) {
  runlog::warning(message);
  invalidJsonError(message);
}

void warn_data_error(std::string_view message) {
  runlog::warning(message);
  dataJsonError(message);
}

void warn(std::string_view message) {
  console_line(message);
  runlog::warning(message);
}

}  // namespace pc
