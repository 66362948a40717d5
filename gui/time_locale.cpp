// Taking the user's date setting for the window's dates and nothing else of
// the locale.
#include "time_locale.h"

#include <wx/uilocale.h>

#include <clocale>
#include <initializer_list>

namespace pc::gui {

namespace {

bool is_c_locale(const std::string& name) { return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0; }

// The toolkit sets every category when it takes a locale; all but the time
// category are put back at once.
bool toolkit_takes(const std::string& name) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  const bool taken = wxUILocale::UseLocaleName(name);
  std::setlocale(LC_ALL, before.c_str());
  if (taken) std::setlocale(LC_TIME, name.c_str());
  return taken;
}

}  // namespace

std::string use_time_locale(bool german_window) {
  const char* from_environment = std::setlocale(LC_TIME, "");
  const std::string name = from_environment ? from_environment : "C";
  if (!from_environment) std::setlocale(LC_TIME, "C");
  if (!is_c_locale(name) && toolkit_takes(name)) return name;
  if (german_window)
    for (const char* german : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
      if (toolkit_takes(german)) return german;
  return "C";
}

}  // namespace pc::gui
