// The table is a report-mode list: it scrolls for a year of closings, and
// its rows carry a small coloured square (green: the closing reconciles,
// red: it does not or something was left out) besides the verdict's words,
// so the colour is never the only sign.
#include "result_panel.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "shared_state.h"
#include "window_support.h"

namespace pc::gui {

namespace {

// Lists the closings of a run in a table and opens the folder, log or report that belong to it.
// show() keeps a copy of the view, and the button handlers take their paths from that copy, so
// they refer to the run last shown; clear() empties both and hides the panel. Opening goes through
// one opener shared by the whole process, held here as a function-local static, and falls back to
// the desktop while that is empty.
Opener& current_opener() {
  static Opener opener;
  return opener;
}

bool open_with_desktop(const std::string& path, OpenKind kind) {
  if (kind == OpenKind::page) return wxLaunchDefaultBrowser(wx_text("file://" + path));
  return wxLaunchDefaultApplication(wx_text(path));
}

wxBitmap mark(const char* colour) {
  wxBitmap bitmap(12, 12);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetBrush(wxBrush(named_colour(colour)));
  dc.SetPen(*wxBLACK_PEN);
  dc.DrawRectangle(1, 1, 10, 10);
  // The bitmap has to be released from the drawing context before it is used elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// The literals hold umlauts in UTF-8, so they are converted explicitly and not by the current
// locale.
wxString T(const char* de, const char* eng) { return wxString::FromUTF8(tr(de, eng)); }

}  // namespace

void set_opener(Opener opener) { current_opener() = std::move(opener); }

ResultPanel::ResultPanel(wxWindow* parent) : wxPanel(parent) {
  table = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 160), wxLC_REPORT | wxLC_SINGLE_SEL);
  auto* marks = new wxImageList(12, 12);
  // The order matters: show() picks image 0 for a closing that reconciles and image 1 for one that
  // differs.
  marks->Add(mark("forest green"));
  marks->Add(mark("red"));
  // AssignImageList hands the list over to the control, which deletes it; SetImageList would leave
  // that to this class.
  table->AssignImageList(marks, wxIMAGE_LIST_SMALL);
  const wxString headings[] = {T("Kasse", "Register"),  T("Z-Nr.", "Z number"),      T("Geschäftstag", "Business day"),
                               T("Belege", "Receipts"), T("Umsatz brutto", "Gross"), T("Ergebnis", "Verdict")};
  // The receipts and gross columns are right-aligned so their figures line up, and the outer two
  // are wider for their longer texts.
  for (int i = 0; i < 6; ++i)
    table->AppendColumn(headings[i], i == 3 || i == 4 ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT,
                        i == 0 || i == 5 ? 200 : 120);

  folderButton = new wxButton(this, wxID_ANY, T("Ordner öffnen", "Open folder"));
  checkLogButton = new wxButton(this, wxID_ANY, T("Prüfprotokoll", "Check log"));
  summaryButton = new wxButton(this, wxID_ANY, T("Übergabebericht", "Hand-over report"));
  folderButton->Bind(wxEVT_BUTTON, &ResultPanel::onOpenFolder, this);
  checkLogButton->Bind(wxEVT_BUTTON, &ResultPanel::onCheckLog, this);
  summaryButton->Bind(wxEVT_BUTTON, &ResultPanel::onSummary, this);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  for (auto* button : {folderButton, checkLogButton, summaryButton}) buttons->Add(button, 0, wxALL, 5);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(table, 1, wxALL | wxEXPAND, 5);
  sizer->Add(buttons, 0, wxALL, 0);
  SetSizer(sizer);
  // Comes last because it needs the table, and leaves the panel hidden until a run has something
  // to show.
  clear();
}

void ResultPanel::clear() {
  view_ = {};
  table->DeleteAllItems();
  Hide();
}

// Replaces the earlier content entirely. Each button is enabled only if the view has a path for
// it, and the panel stays hidden when there are neither closings nor a folder.
void ResultPanel::show(const RunView& view) {
  view_ = view;
  table->DeleteAllItems();
  long at = 0;
  for (const auto& c : view.closings) {
    // The row is filled through the index the control returns, which is where the item really
    // went.
    const long item = table->InsertItem(at++, wx_text(c.register_id), c.differs ? 1 : 0);
    table->SetItem(item, 1, wx_text(c.z_nr));
    table->SetItem(item, 2, wx_text(c.business_day));
    table->SetItem(item, 3, wx_text(std::to_string(c.receipts)));
    table->SetItem(item, 4, wx_text(c.gross));
    table->SetItem(item, 5, wx_text(c.verdict));
    if (c.differs) table->SetItemTextColour(item, named_colour("red"));
  }
  folderButton->Enable(!view.folder.empty());
  checkLogButton->Enable(!view.check_log.empty());
  summaryButton->Enable(!view.summary.empty());
  Show(!view.closings.empty() || !view.folder.empty());
}

// The handlers are public and can be called while their button is disabled, so an empty path is
// ignored here. A failed opening is only traced.
void ResultPanel::open(const std::string& path, OpenKind kind) {
  if (path.empty()) return;
  const bool opened = current_opener() ? current_opener()(path, kind) : open_with_desktop(path, kind);
  if (!opened) trace("Could not open " + path);
}

void ResultPanel::onOpenFolder(wxCommandEvent&) { open(view_.folder, OpenKind::folder); }
void ResultPanel::onCheckLog(wxCommandEvent&) { open(view_.check_log, OpenKind::file); }
void ResultPanel::onSummary(wxCommandEvent&) { open(view_.summary, OpenKind::page); }

}  // namespace pc::gui
