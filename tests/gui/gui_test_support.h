// Driving the windows from tests: events as the toolkit sends them, the
// deferred calls run, shared state fresh for each test.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobox.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main_window.h"
#include "shared_state.h"
#include "window_support.h"

namespace pc::gui::test {

inline std::string text_of(const wxStaticText* label) { return utf8(label->GetLabelText()); }
inline std::string text_of(const wxTextCtrl* field) { return utf8(field->GetValue()); }
inline std::string text_of(const wxButton* button) { return utf8(button->GetLabelText()); }
inline std::string tooltip_of(const wxWindow* window) {
  return window->GetToolTip() ? utf8(window->GetToolTip()->GetTip()) : std::string("(no tooltip)");
}

// Runs the deferred calls and the deletion of destroyed windows.
inline void settle() {
  for (int i = 0; i < 3; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
}

// Runs the window thread's share of a run that `form` has started (its
// worker's news, the end of the run) until the result is shown. The limit
// only ends a run that hangs; it measures nothing.
inline void wait_for_run(MyForm* form) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (form->runInProgress() && std::chrono::steady_clock::now() < give_up) {
    wxTheApp->ProcessPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  settle();
}

inline void run_to_end(MyForm* form, const ConversionRequest& arglist1, const std::optional<SubsetRequest>& arglist2,
                       const AuditOptions& audit = {}) {
  form->runner(arglist1, arglist2, audit);
  wait_for_run(form);
}

inline void press(wxButton* button) {
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->HandleWindowEvent(event);
}

inline void choose(wxRadioBox* box, int index) {
  box->SetSelection(index);
  wxCommandEvent event(wxEVT_RADIOBOX, box->GetId());
  event.SetEventObject(box);
  event.SetInt(index);
  box->HandleWindowEvent(event);
}

inline void click(wxCheckBox* box) {
  box->SetValue(!box->GetValue());
  wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
  event.SetEventObject(box);
  event.SetInt(box->GetValue());
  box->HandleWindowEvent(event);
}

inline bool has_colour(const wxWindow* window, const char* name) {
  return window->GetForegroundColour() == named_colour(name);
}

// Fresh shared state in the given language; puts the working directory back
// afterwards (a file pick moves it).
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_shared_state();
    std::error_code ec;
    start_directory_ = std::filesystem::current_path(ec);
  }
  void TearDown() override {
    settle();
    std::error_code ec;
    std::filesystem::current_path(start_directory_, ec);
  }
  void use_language(const std::string& code) { lan_selection = code; }

 private:
  std::filesystem::path start_directory_;
};

// A main window in the given language, destroyed after the test unless the
// test closed it itself.
class MainWindowFixture : public GuiTest {
 protected:
  void open(const std::string& code) {
    use_language(code);
    frame = new MyFrame();
    form = frame->panel;
    settle();
  }
  void TearDown() override {
    if (frame && !closed) frame->Destroy();
    GuiTest::TearDown();
  }
  MyFrame* frame = nullptr;
  MyForm* form = nullptr;
  bool closed = false;
};

}  // namespace pc::gui::test

namespace pc::gui::test {

// The children of `parent` of one kind, in the order they were created.
template <class T>
std::vector<T*> children_of(wxWindow* parent) {
  std::vector<T*> found;
  for (auto* child : parent->GetChildren())
    if (auto* typed = dynamic_cast<T*>(child)) found.push_back(typed);
  return found;
}

inline std::vector<std::string> tooltips_of_icons(wxWindow* parent) {
  std::vector<std::string> tips;
  for (auto* icon : children_of<wxStaticBitmap>(parent)) tips.push_back(tooltip_of(icon));
  return tips;
}

inline std::vector<std::string> texts_of_labels(wxWindow* parent) {
  std::vector<std::string> texts;
  for (auto* label : children_of<wxStaticText>(parent)) texts.push_back(text_of(label));
  return texts;
}

inline std::vector<std::string> texts_of_buttons(wxWindow* parent) {
  std::vector<std::string> texts;
  for (auto* button : children_of<wxButton>(parent)) texts.push_back(text_of(button));
  return texts;
}

inline std::vector<std::string> choices_of(const wxRadioBox* box) {
  std::vector<std::string> texts{utf8(box->GetLabel())};
  for (unsigned i = 0; i < box->GetCount(); ++i) texts.push_back(utf8(box->GetString(i)));
  return texts;
}

}  // namespace pc::gui::test
