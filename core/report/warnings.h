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

}  // namespace pc
