// The dates of the window in the user's form: the date pickers format by
// the toolkit's idea of the locale, which follows the user's date setting
// (LC_TIME) here and nothing else. Numbers keep the C locale's form, which
// the conversion depends on.
#pragma once

#include <string>

namespace pc::gui {

// Takes the date setting from the environment (LC_ALL, LC_TIME, LANG) for
// the C library's time category and the toolkit, leaving every other
// category as it was. Without a date setting of its own (the C locale) a
// German window shows its dates as DD.MM.YYYY, where the machine has a
// German locale to take the form from, and an English one as the toolkit
// does (MM/DD/YYYY). Gives the locale the dates follow, "C" for none.
std::string use_time_locale(bool german_window);

}  // namespace pc::gui
