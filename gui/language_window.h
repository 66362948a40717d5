// The language window: the first window of the windowed program, in which
// the user picks "DE" or "ENG" for everything that follows.
#pragma once

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <string>

class wxButton;
class wxComboBox;
class wxStaticBitmap;
class wxStaticText;

namespace pc::gui {

// lMyForm: the language window's panel ("l" for language), the one place
// where the user picks "DE" or "ENG".
class lMyForm : public wxPanel {
 public:
  explicit lMyForm(wxWindow* parent);

  // The code for the box's selected entry; "ENG" (the last code) when the
  // box reports none, as after editing its text by hand.
  std::string selectedCode() const;

  void change_lan(wxCommandEvent& event);
  void OnApply(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);

  wxStaticBitmap* tooltip_title;
  wxStaticText* title;
  wxStaticText* static_language_select;
  wxComboBox* language_switch;
  wxStaticText* sprache;
  wxButton* btnApply;
  wxButton* btnCancel;

 private:
  void showTexts(bool german);
};

// LanMyFrame: the language window, shown first and kept on top.
class LanMyFrame : public wxFrame {
 public:
  LanMyFrame();
  lMyForm* form;
};

// LanMyApp: the application object that runs the language window alone.
class LanMyApp : public wxApp {
 public:
  bool OnInit() override;
  // Creates the language window with its icon and shows it.
  LanMyFrame* InitFrame();
};

}  // namespace pc::gui
