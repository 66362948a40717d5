/*
 * Thin helpers between the program's UTF-8 strings and the toolkit's own types, plus the icons the
 * windows show.
 */
#include "window_support.h"

#include <wx/artprov.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/statbmp.h>
#include <wx/toplevel.h>

#include "platform/files.h"
#include "report/console.h"
#include "shared_state.h"

namespace pc::gui {

void trace(std::string_view text) { console_line(text); }

wxColour named_colour(const char* name) { return wxColour(name); }

wxString wx_text(std::string_view utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }

std::string utf8(const wxString& text) { return text.utf8_string(); }

// The parent window owns the icon and deletes it with its other children, so callers must not
// delete it.
wxStaticBitmap* info_icon(wxWindow* parent, const wxString& tooltip) {
  auto* icon =
      new wxStaticBitmap(parent, wxID_ANY, wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_OTHER, wxSize(16, 16)));
  icon->SetToolTip(tooltip);
  return icon;
}

void apply_favicon(wxTopLevelWindow& window) {
  // A directory of that name also counts as not found, since only a plain file passes.
  if (platform::kind_of_target(favicon) != platform::Kind::file) {
    trace("No window icon: " + favicon + " not found");
    return;
  }
  // Silences the toolkit's log until the function returns, so it must stand before LoadFile.
  wxLogNull no_error_box;  // an unreadable icon must not stop the program with a message box
  wxIcon icon;
  if (!icon.LoadFile(wx_text(favicon), wxBITMAP_TYPE_ICO) || !icon.IsOk()) {
    trace("No window icon: " + favicon + " cannot be read");
    return;
  }
  window.SetIcon(icon);
}

}  // namespace pc::gui
