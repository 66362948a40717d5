// Names and values from the input (a closing's ids, an archive's entry
// names, a cell of a file) reach the console, the run log, validation.log
// and the window's status area. A control character among them would act on
// the terminal: an escape sequence can clear the screen and draw a clean
// verdict, a carriage return can overwrite a line. Each of those outputs
// passes its text through here once, so such bytes are shown, never obeyed.
// Well-formed UTF-8 stays as it is; the twenty files are never touched.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// Shows C0 controls, DEL and the C1 controls (U+0080 to U+009F) escaped:
// "\r", "\t", "\x1b", "\u009b"; bytes that are not UTF-8 as "\xNN". With
// `keep_line_breaks`, a line feed and a tab stay as they are (a text of
// several lines); without, they show as "\n" and "\t" (a single value).
std::string printable(std::string_view text, bool keep_line_breaks = false);

// Whether printable() would change `text` (the common case costs a scan).
bool needs_escaping(std::string_view text, bool keep_line_breaks = false);

}  // namespace pc
