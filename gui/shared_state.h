// The state every window and handler of the windowed program shares: one set
// per process, read and written directly, only on the window thread.
#pragma once

#include <wx/datetime.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "report/language.h"

namespace pc::gui {

extern const std::string version;
extern const std::array<std::string, 2> languages;  // index of the language box -> code

extern std::string language_selection;            // the code the language window shows
extern std::optional<std::string> lan_selection;  // the code chosen with OK
extern bool button_pressed;
extern bool to_close;

extern std::string selection_multi;         // "Single Json" or the list-mode choice
extern std::vector<std::string> selection;  // the JSON paths chosen in a file selection window
extern std::string OUT_PATH;                // default output directory of the last validation

extern std::string box3;  // "ZNR" or "Date"
extern std::string subdir;
extern std::string startZNR;
extern std::string endZNR;
extern wxDateTime date3;   // first date of the subset range
extern wxDateTime date4;   // second date of the subset range
extern bool business_day;  // a date range means business days (Z_BUCHUNGSTAG), not creation dates

extern std::string favicon;  // path of the window icon

// Gives every shared variable its initial value; date4 becomes "now".
void reset_shared_state();

// The directory part of a path as it was typed, not made absolute; empty
// without one.
std::string directory_part(const std::string& path);
// The directory part of the program path as it was typed; "." without one.
std::string program_directory(const std::string& program_path);

// True when the chosen language is German.
bool german();
// The chosen language as the core knows it.
Language chosen_language();

// The text for the chosen language: German for "DE", English otherwise.
const char* tr(const char* de, const char* eng);

// The contact address shown in the title tooltips (a build setting).
const char* support_address();

}  // namespace pc::gui
