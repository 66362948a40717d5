// The file selection window: one check box per JSON file found below a
// folder; Apply replaces the shared selection and tells the main window.
#pragma once

#include <wx/frame.h>

#include <string>
#include <vector>

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxScrolledWindow;
class wxStaticText;

namespace pc::gui {

// window2: the file selection window, the second window the main window
// opens (for the mode with several files).
class window2 : public wxFrame {
 public:
  // Lists the JSON files below the folder text `dir`; without any, the
  // window stays empty.
  window2(wxWindow* parent, const std::string& dir);

  void onChecked(wxCommandEvent& event);
  void OnSelectAll(wxCommandEvent& event);
  void OnUnSelectAll(wxCommandEvent& event);
  void OnApply(wxCommandEvent& event);
  void OnApplyClose(wxCommandEvent& event);
  void onQuit(wxCloseEvent& event);

  wxScrolledWindow* panel2;
  wxBoxSizer* hbox;
  std::vector<wxCheckBox*> cb_list;
  wxStaticText* labelNumber = nullptr;
  wxButton* selectAllButton = nullptr;
  wxButton* unselectAllButton = nullptr;
  wxButton* applyButton = nullptr;
  wxButton* applyCloseButton = nullptr;

 private:
  void replaceSelection();
  void showCount(std::size_t count);
  std::size_t tickedCount() const;
};

}  // namespace pc::gui
