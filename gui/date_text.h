// Dates of the subset range as the window shows them and hands them on.
#pragma once

#include <wx/datetime.h>

#include <string>

namespace pc::gui {

// "DD/MM/YYYY": day and month with a leading zero, the year at least four
// characters wide (a shorter year is filled with blanks on the left).
std::string date_text(const wxDateTime& date);

}  // namespace pc::gui
