// Small pieces every window uses: trace lines, named colours, the row
// information icon and the window icon.
#pragma once

#include <wx/colour.h>
#include <wx/string.h>

#include <string>
#include <string_view>

class wxStaticBitmap;
class wxTopLevelWindow;
class wxWindow;

namespace pc::gui {

// An informal trace line on standard output.
void trace(std::string_view text);

// A named colour ("black", "red", "forest green", "lightblue").
wxColour named_colour(const char* name);

// UTF-8 text to and from the toolkit's strings.
wxString wx_text(std::string_view utf8);
std::string utf8(const wxString& text);

// The stock information icon (16x16) whose tooltip explains its row.
wxStaticBitmap* info_icon(wxWindow* parent, const wxString& tooltip);

// Gives the window the icon from `favicon`; a missing or unreadable file
// leaves it without one and writes a trace line.
void apply_favicon(wxTopLevelWindow& window);

}  // namespace pc::gui
