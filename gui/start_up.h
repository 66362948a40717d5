// Start-up of the windowed program: the language window first, then, after
// OK, the main window in the chosen language.
#pragma once

#include <functional>

class wxTopLevelWindow;

namespace pc::gui {

// Runs the whole program; the result is the exit status: 1 without a
// display (named in one line on standard error), 2 when the language window
// is left without OK, 0 after the main window has closed.
int start_up(int argc, char** argv);

// Called each time start-up has shown one of its two windows. Lets a test
// drive a real start-up; the program itself installs nothing.
void set_window_shown_hook(std::function<void(wxTopLevelWindow&)> hook);
void notify_window_shown(wxTopLevelWindow& window);

}  // namespace pc::gui
