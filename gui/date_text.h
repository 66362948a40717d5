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

// A whole number of any size: a decimal integer with an optional sign,
// white space around it ignored (the subsetting reads its Z-number bounds the
// same way).
struct WholeNumber {
  bool negative = false;
  std::string digits;  // without leading zeros; "0" for zero, never negative
};
std::optional<WholeNumber> whole_number(const std::string& text);
bool operator>(const WholeNumber& a, const WholeNumber& b);

}  // namespace pc::gui
