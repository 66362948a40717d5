// Texts of the subset range: dates as DD/MM/YYYY and Z numbers as whole
// numbers.
#pragma once

#include <wx/datetime.h>

#include <optional>
#include <string>

namespace pc::gui {

// "DD/MM/YYYY": day and month with a leading zero, the year at least four
// characters wide (a shorter year is filled with blanks on the left).
std::string date_text(const wxDateTime& date);

// A Z number bound: a decimal integer with an optional sign, white space
// around it ignored, within 64 bits; the subsetting reads its bounds the same
// way, so a range the window accepts is one the subsetting can use.
std::optional<long long> whole_number(const std::string& text);

}  // namespace pc::gui
