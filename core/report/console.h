// The console lines of a run (standard output). The run log is separate.
#pragma once

#include <string_view>

namespace pc {

// "Error: " + message, for malformed or missing JSON parts.
void invalidJsonError(std::string_view message);
// "DataError: " + message, for records that cannot be built from the data.
void dataJsonError(std::string_view message);
// "DEBUG: EXCEPTION: <site>: <description>", the report of a guarded block.
void report_exception(int site, std::string_view description);
// Any other console line (progress and notices).
void console_line(std::string_view text);

}  // namespace pc
