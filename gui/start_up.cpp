#include "start_up.h"

#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include "language_window.h"
#include "main_window.h"
#include "shared_state.h"
#include "time_locale.h"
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

// Whether the toolkit can open windows. Without a display it would say so
// in an error window of its own, which cannot open either and ends the
// process with a trap; asked first, the program can say it in one line.
// GTK is already loaded with the toolkit, so it is looked up, not linked.
// It is kept from setting the whole locale, as the toolkit keeps it: numbers
// stay in the C locale's form.
bool display_available(int& argc, char**& argv) {
#ifdef _WIN32
  // Windows' desktop is always there to open windows on.
  (void)argc;
  (void)argv;
  return true;
#else
  using DisableSetlocale = void (*)();
  using InitCheck = int (*)(int*, char***);
  auto* disable_setlocale = reinterpret_cast<DisableSetlocale>(dlsym(RTLD_DEFAULT, "gtk_disable_setlocale"));
  auto* init_check = reinterpret_cast<InitCheck>(dlsym(RTLD_DEFAULT, "gtk_init_check"));
  if (!disable_setlocale || !init_check) return true;  // not GTK: the toolkit finds out itself
  disable_setlocale();
  return init_check(&argc, &argv) != 0;
#endif
}

}  // namespace

void set_window_shown_hook(std::function<void(wxTopLevelWindow&)> hook) { window_shown_hook() = std::move(hook); }

void notify_window_shown(wxTopLevelWindow& window) {
  if (window_shown_hook()) window_shown_hook()(window);
}

int start_up(int argc, char** argv) {
  if (!display_available(argc, argv)) {
    std::fprintf(stderr, "parser_gui: no display to open the window on (is DISPLAY set?)\n");
    return 1;
  }
  reset_shared_state();
  favicon = program_directory(argc > 0 ? argv[0] : "") + "/favicon.ico";

  run_application(new LanMyApp, argc, argv);

  trace(std::string("to_close ist ") + (to_close ? "True" : "False"));
  if (to_close) return 2;
  if (!button_pressed) return 2;
  trace("Start Program in " + lan_selection.value_or(""));
  use_time_locale(german());

  run_application(new MyApp, argc, argv);
  return 0;
}

}  // namespace pc::gui
