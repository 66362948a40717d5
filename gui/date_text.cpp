/*
 * Formats a date as text; wxDateTime counts months from 0, so January (0) becomes "01".
 */
#include "date_text.h"

#include <cstdio>

namespace pc::gui {

std::string date_text(const wxDateTime& date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%4d", static_cast<int>(date.GetDay()),
                static_cast<int>(date.GetMonth()) + 1, date.GetYear());
  return buf;
}

}  // namespace pc::gui
