/*
 * Defines the variables the windows share, gives them their starting values and derives
 * directories and language texts. The strings are empty and the dates invalid until
 * reset_shared_state has run, so it comes before any window.
 */
#include "shared_state.h"

namespace pc::gui {

const std::string version = PC_VERSION;
const std::array<std::string, 2> languages = {"DE", "ENG"};

std::string language_selection;
std::optional<std::string> lan_selection;
bool button_pressed = false;
bool to_close = false;

std::string selection_multi;
std::vector<std::string> selection;
std::string OUT_PATH;

std::string box3;
std::string subdir;
std::string startZNR;
std::string endZNR;
wxDateTime date3;
bool business_day = false;
wxDateTime date4;

std::string favicon;

void reset_shared_state() {
  language_selection = "DE";
  // The language is preselected but not yet chosen, so german() stays false and texts come out
  // English until this is set.
  lan_selection.reset();
  button_pressed = false;
  to_close = false;
  selection_multi = "Single Json";
  selection.clear();
  OUT_PATH.clear();
  box3 = "ZNR";
  business_day = false;
  subdir.clear();
  startZNR.clear();
  endZNR.clear();
  // 1 February, not 1 January: the window has always opened on this day.
  date3 = wxDateTime(1, wxDateTime::Feb, 2000, 0, 0, 0);
  date4 = wxDateTime::Now();
  // Overwrites the icon path, so a caller with a better one, such as start_up, assigns it after
  // the reset.
  favicon = "./favicon.ico";
}

// Windows starts a program by a path written with backslashes.
#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

std::string directory_part(const std::string& path) {
  const auto slash = path.find_last_of(kSeparators);
  if (slash == std::string::npos) return "";
  // "/prog" lies in the root; "a//prog" in "a".
  const auto end = path.find_last_not_of(kSeparators, slash);
  if (end == std::string::npos) return "/";
  // For "a//prog" the last separator is at 2 and the last other character before it at 0, which
  // gives "a".
  return path.substr(0, end + 1);
}

std::string program_directory(const std::string& program_path) {
  const std::string directory = directory_part(program_path);
  return directory.empty() ? "." : directory;
}

bool german() { return lan_selection && *lan_selection == "DE"; }

Language chosen_language() { return german() ? Language::German : Language::English; }

const char* tr(const char* de, const char* eng) { return german() ? de : eng; }

const char* support_address() { return PC_SUPPORT_ADDRESS; }

}  // namespace pc::gui
