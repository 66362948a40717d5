#include "start_up.h"

#include <wx/app.h>
#include <wx/init.h>

#include "language_window.h"
#include "main_window.h"
#include "shared_state.h"
#include "window_support.h"

namespace pc::gui {

namespace {

std::function<void(wxTopLevelWindow&)>& window_shown_hook() {
  static std::function<void(wxTopLevelWindow&)> hook;
  return hook;
}

// Runs one application object's event loop to its end; the loop ends when
// the application's last window has closed.
void run_application(wxApp* app, int argc, char** argv) {
  wxApp::SetInstance(app);
  wxEntry(argc, argv);
}

}  // namespace

void set_window_shown_hook(std::function<void(wxTopLevelWindow&)> hook) { window_shown_hook() = std::move(hook); }

void notify_window_shown(wxTopLevelWindow& window) {
  if (window_shown_hook()) window_shown_hook()(window);
}

int start_up(int argc, char** argv) {
  reset_shared_state();
  favicon = program_directory(argc > 0 ? argv[0] : "") + "/favicon.ico";

  run_application(new LanMyApp, argc, argv);

  trace(std::string("to_close ist ") + (to_close ? "True" : "False"));
  if (to_close) return 2;
  if (!button_pressed) return 2;
  trace("Start Program in " + lan_selection.value_or(""));

  run_application(new MyApp, argc, argv);
  return 0;
}

}  // namespace pc::gui
