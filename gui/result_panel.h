// After a run the main window shows its closings at a glance, one row each
// with a coloured mark for its verdict, and lets the user open what the run
// made: the output folder, the export check's log and the hand-over report.
// Opening goes through an opener a test can replace, so no test starts the
// desktop's programs.
#pragma once

#include <wx/panel.h>

#include <functional>
#include <string>
#include <vector>

#include "run_steps.h"

class wxButton;
class wxListCtrl;

namespace pc::gui {

enum class OpenKind { folder, file, page };

// Opens `path` with the desktop's default program; false when it could not.
using Opener = std::function<bool(const std::string& path, OpenKind kind)>;
// Replaces the opener (a test's stub); an empty one restores the desktop's.
void set_opener(Opener opener);

class ResultPanel : public wxPanel {
 public:
  explicit ResultPanel(wxWindow* parent);

  // Fills the table and enables the buttons for what exists; hidden until
  // the first run that converted something.
  void show(const RunView& view);
  void clear();

  void onOpenFolder(wxCommandEvent& event);
  void onCheckLog(wxCommandEvent& event);
  void onSummary(wxCommandEvent& event);

  wxListCtrl* table;
  wxButton* folderButton;
  wxButton* checkLogButton;
  wxButton* summaryButton;

 private:
  void open(const std::string& path, OpenKind kind);
  RunView view_;
};

}  // namespace pc::gui
