/*
 * Runs the opening window in which the user picks the program's language. LanMyApp builds the
 * frame, the frame holds one panel, and the panel records the choice in shared variables. Changing
 * the box updates language_selection and the window's texts at once; OK stores the code in
 * lan_selection and sets button_pressed, while Cancel sets to_close. Both buttons then close the
 * frame.
 */
#include "language_window.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "platform/process.h"
#include "shared_state.h"
#include "start_up.h"
#include "window_support.h"

namespace pc::gui {

namespace {

wxString title_tooltip(bool german) {
  return wxString::FromUTF8(german ? "Bei Problemen oder Fehlern bitte Email an " : "For any issues contact ") +
         wx_text(support_address());
}

}  // namespace

lMyForm::lMyForm(wxWindow* parent) : wxPanel(parent) {
  // The texts start out in German, whatever language_selection holds; change_lan swaps them later.
  tooltip_title = info_icon(this, title_tooltip(true));
  title = new wxStaticText(this, wxID_ANY, wx_text("Parser GUI Version " + version));
  static_language_select = new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Bitte Sprache auswählen   "));
  wxArrayString codes;
  for (const auto& code : languages) codes.Add(wx_text(code));
  language_switch = new wxComboBox(this, wxID_ANY, codes[0], wxDefaultPosition, wxDefaultSize, codes);
  language_switch->SetSelection(0);
  sprache = new wxStaticText(this, wxID_ANY, "Starte das Programm in Deutsch");
  btnApply = new wxButton(this, wxID_ANY, "OK");
  btnCancel = new wxButton(this, wxID_ANY, "Abbrechen");

  // wxEVT_TEXT also fires when the user types in the box, so change_lan can run while no entry is
  // selected.
  language_switch->Bind(wxEVT_TEXT, &lMyForm::change_lan, this);
  btnApply->Bind(wxEVT_BUTTON, &lMyForm::OnApply, this);
  btnCancel->Bind(wxEVT_BUTTON, &lMyForm::OnCancel, this);

  auto* titleRow = new wxBoxSizer(wxHORIZONTAL);
  titleRow->Add(tooltip_title, 0, wxALL, 5);
  titleRow->Add(title, 0, wxALL, 5);
  auto* languageRow = new wxBoxSizer(wxHORIZONTAL);
  languageRow->Add(static_language_select, 0, wxALL, 0);
  languageRow->Add(language_switch, 0, wxALL, 0);
  auto* startRow = new wxBoxSizer(wxHORIZONTAL);
  startRow->Add(sprache, 0, wxALL, 5);
  startRow->Add(btnApply, 0, wxALL, 5);
  startRow->Add(btnCancel, 0, wxALL, 5);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(titleRow, 0, wxALL | wxEXPAND, 5);
  sizer->Add(languageRow, 0, wxALL | wxEXPAND, 5);
  sizer->Add(startRow, 0, wxALL | wxEXPAND, 5);
  SetSizer(sizer);
  Layout();
}

std::string lMyForm::selectedCode() const {
  const int index = language_switch->GetSelection();
  // GetSelection gives -1 for no entry; cast to std::size_t that would index far past the end, so
  // it is caught first.
  if (index < 0 || index >= static_cast<int>(languages.size())) return languages.back();
  return languages[static_cast<std::size_t>(index)];
}

// The title and the OK button are left alone, since they read the same in both languages.
void lMyForm::showTexts(bool german) {
  sprache->SetLabel(german ? "Starte das Programm in Deutsch" : "Start the program in English");
  tooltip_title->SetToolTip(title_tooltip(german));
  btnCancel->SetLabel(german ? "Abbrechen" : "Cancel");
  static_language_select->SetLabel(
      wxString::FromUTF8(german ? "Bitte Sprache auswählen   " : "Please Select language   "));
  // The other language's texts differ in length.
  Layout();
}

void lMyForm::change_lan(wxCommandEvent&) {
  const std::string code = selectedCode();
  trace(code);
  // Repeated events for the same code end here, so they do not relabel the window each time.
  if (code == language_selection) return;
  language_selection = code;
  if (code == "DE") {
    trace("switch to german");
    showTexts(true);
  } else {
    trace("Wechsel zu Englisch");
    showTexts(false);
  }
}

void lMyForm::OnApply(wxCommandEvent&) {
  button_pressed = true;
  // Read from the box again, so a code is stored even if the user never touched the list and
  // change_lan never ran.
  lan_selection = selectedCode();
  trace("lan ist " + *lan_selection);
  GetParent()->Close();
}

void lMyForm::OnCancel(wxCommandEvent&) {
  // lan_selection stays untouched here. Closing with the frame's own button runs neither handler
  // and so sets neither flag.
  to_close = true;
  trace("Close button");
  GetParent()->Close();
}

LanMyFrame::LanMyFrame() : wxFrame(nullptr, wxID_ANY, "Zorbel WX", wxPoint(100, 100), wxSize(1000, 1000)) {
  form = new lMyForm(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(form, 1, wxEXPAND);
  SetSizer(sizer);
  // Fit replaces the 1000 by 1000 pixels asked for above with the size the panel needs.
  Fit();
  SetMinSize(wxSize(200, 150));
  Show();
}

bool LanMyApp::OnInit() {
  // An interrupt from the console ends the program, as for any console tool.
  platform::default_on_interruption();
  InitFrame();
  return true;
}

LanMyFrame* LanMyApp::InitFrame() {
  auto* frame = new LanMyFrame();
  apply_favicon(*frame);
  frame->Show();
  notify_window_shown(*frame);
  return frame;
}

}  // namespace pc::gui
