/*
 * Shows a tick list of the JSON files below a folder and turns the ticks into the program's shared
 * selection. The constructor searches the folder, makes one check box per path and ticks those
 * already selected. Ticking refreshes the count, while the selection stays as it was until one of
 * the two apply buttons runs replaceSelection and then sends a message to the subscribers. Closing
 * the window drops the subscriptions and discards ticks that were not applied.
 */
#include "file_selection_window.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>

#include "json_search.h"
#include "selection_message.h"
#include "shared_state.h"
#include "window_support.h"

namespace pc::gui {

namespace {

wxString T(const char* de, const char* eng) { return wxString::FromUTF8(tr(de, eng)); }

}  // namespace

window2::window2(wxWindow* parent, const std::string& dir)
    : wxFrame(parent, wxID_ANY, german() ? "Json Datei Auswahl" : "Json File Selection", wxDefaultPosition,
              wxDefaultSize, wxDEFAULT_FRAME_STYLE | wxSTAY_ON_TOP) {
  panel2 = new wxScrolledWindow(this, wxID_ANY, wxPoint(0, 28), wxSize(800, 500), wxSIMPLE_BORDER);
  panel2->SetScrollRate(5, 5);
  SetBackgroundColour(named_colour("lightblue"));

  hbox = new wxBoxSizer(wxVERTICAL);
  hbox->Add(new wxStaticLine(panel2), 0, wxALL | wxEXPAND, 5);

  const std::vector<std::string> found = find_json_files(dir);
  // Bound before the empty case returns, so that a window without files can still be closed. That
  // return also leaves the label and button pointers null, and the handlers that use them unbound.
  Bind(wxEVT_CLOSE_WINDOW, &window2::onQuit, this);
  if (found.empty()) {
    trace("is not a dir, pls enter a dir!" + dir);
    panel2->SetSizer(hbox);  // the panel owns its sizer, also when it lists nothing
    return;
  }

  for (const auto& path : found) {
    // The label doubles each ampersand so that wxWidgets draws it instead of reading a shortcut,
    // while the window name keeps the plain path: "a&b.json" gets the label "a&&b.json" and the
    // name "a&b.json". replaceSelection reads the name, not the label.
    auto* box = new wxCheckBox(panel2, wxID_ANY, wxControl::EscapeMnemonics(wx_text(path)), wxDefaultPosition,
                               wxDefaultSize, 0, wxDefaultValidator, wx_text(path));
    hbox->Add(box, 0, wxALL | wxEXPAND, 5);
    cb_list.push_back(box);
    box->SetValue(std::find(selection.begin(), selection.end(), path) != selection.end());
    box->Bind(wxEVT_CHECKBOX, &window2::onChecked, this);
  }
  panel2->SetSizer(hbox);

  selectAllButton = new wxButton(this, wxID_ANY, T("Alle auswählen", "Select All"));
  unselectAllButton = new wxButton(this, wxID_ANY, T("Keine auswählen", "Unselect All*"));
  applyButton = new wxButton(this, wxID_ANY, T("Anwenden", "Apply"));
  applyCloseButton = new wxButton(this, wxID_ANY, T("Anwenden und schließen", "Apply + Close"));
  selectAllButton->Bind(wxEVT_BUTTON, &window2::OnSelectAll, this);
  unselectAllButton->Bind(wxEVT_BUTTON, &window2::OnUnSelectAll, this);
  applyButton->Bind(wxEVT_BUTTON, &window2::OnApply, this);
  applyCloseButton->Bind(wxEVT_BUTTON, &window2::OnApplyClose, this);

  hbox->Add(new wxStaticLine(panel2), 0, wxALL | wxEXPAND, 5);
  labelNumber = new wxStaticText(this, wxID_ANY, "");
  showCount(tickedCount());

  auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
  for (auto* button : {selectAllButton, unselectAllButton, applyButton, applyCloseButton})
    buttonRow->Add(button, 0, wxALL | wxEXPAND, 5);
  auto* vbox = new wxBoxSizer(wxVERTICAL);
  vbox->Add(panel2, 0, wxALL, 5);
  vbox->Add(labelNumber, 0, wxALL, 5);
  vbox->Add(buttonRow, 0, wxALL | wxEXPAND, 5);
  SetSizer(vbox);
  apply_favicon(*this);
  vbox->Fit(this);
  Layout();
}

std::size_t window2::tickedCount() const {
  return static_cast<std::size_t>(
      std::count_if(cb_list.begin(), cb_list.end(), [](const wxCheckBox* box) { return box->GetValue(); }));
}

void window2::showCount(std::size_t count) {
  labelNumber->SetLabelText(wx_text(std::to_string(count) + tr(" Dateien ausgewählt", " files selected")));
}

void window2::onChecked(wxCommandEvent&) { showCount(tickedCount()); }

void window2::OnSelectAll(wxCommandEvent&) {
  // SetValue sends no wxEVT_CHECKBOX, so onChecked does not run and the count has to be refreshed
  // by hand.
  for (auto* box : cb_list) box->SetValue(true);
  showCount(tickedCount());
}

void window2::OnUnSelectAll(wxCommandEvent&) {
  for (auto* box : cb_list) box->SetValue(false);
  showCount(tickedCount());
}

// Builds the new list in the order of the boxes, so files selected earlier from another folder
// drop out; with nothing ticked the selection becomes empty.
void window2::replaceSelection() {
  std::vector<std::string> ticked;
  for (const auto* box : cb_list)
    if (box->GetValue()) ticked.push_back(utf8(box->GetName()));
  selection = std::move(ticked);
}

void window2::OnApply(wxCommandEvent&) {
  // The selection must be in place before the message goes out, because the main window's listener
  // takes the count from the selection and not from the message.
  replaceSelection();
  showCount(selection.size());
  selection_message::send("apply");
}

void window2::OnApplyClose(wxCommandEvent&) {
  replaceSelection();
  selection_message::send("apply and close");
  Destroy();
  Close(true);
}

void window2::onQuit(wxCloseEvent&) {
  selection_message::unsubscribe_all();
  Destroy();
}

}  // namespace pc::gui
