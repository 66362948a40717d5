// A problem with the input, said where both kinds of user look: a warning
// record in the run log (and so on standard error in command-line use) and
// a line on the console.
#pragma once

#include <string_view>

namespace pc {

// Warning record, then "Error: " + message (invalidJsonError).
void warn_invalid_json(std::string_view message);
// Warning record, then "DataError: " + message (dataJsonError).
void warn_data_error(std::string_view message);
// The line on the console, then the same words as a warning record: a
// problem of the run itself, for the user watching and for the log kept.
void warn(std::string_view message);

}  // namespace pc
