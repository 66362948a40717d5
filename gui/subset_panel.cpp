// The subset panel of the main window: the sub-folder and the range of Z
// numbers or dates to which the output is cut after a conversion.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/dirdlg.h>
#include <wx/generic/datectrl.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "after_run/subsetting/subsetting.h"
#include "date_text.h"
#include "main_window.h"
#include "shared_state.h"
#include "window_support.h"

namespace pc::gui {

namespace {

wxString T(const char* de, const char* eng) { return wxString::FromUTF8(tr(de, eng)); }

// "{}" in `pattern` replaced by the date text.
wxString date_label(const char* pattern, const wxDateTime& date) {
  // The pattern must contain "{}": without it find gives npos and replace throws
  // std::out_of_range. In "Date from {}" the two characters at position 10 give way to the date.
  std::string text = pattern;
  text.replace(text.find("{}"), 2, date_text(date));
  return wx_text(text);
}

}  // namespace

void MyForm::onRadioBox(wxCommandEvent&) {
  // The test is on the visible label, so the choice must read exactly "Subset" in either language;
  // whatever else is selected hides the panel.
  if (rbox->GetStringSelection() == "Subset") buildSubsetPanel();
  else hideSubsetPanels();
}

// Makes new controls on each call and fills them from the shared variables, which is how entries
// kept by hideSubsetPanels come back. The member pointers then lead to the new controls, and the
// handlers and validateSubset work on those.
void MyForm::buildSubsetPanel() {
  auto* subIcon = info_icon(
      this, T("Unterordner in dem die Unterteilung gespeichert wird.\nWird keiner ausgewählt, werden sie im Output "
              "Ordner erstellt (und überschreiben die anderen)",
              "Sub folder for subset files.\nIf no folder is specified, will create them in Output directory(and "
              "overwrite other files there)"));
  auto* subLabel = new wxStaticText(this, wxID_ANY, T("Subset Ordner", "Subset Directory"));
  subDirButton = new wxButton(this, wxID_ANY, T("Ordner Suche", "Search Dir"));
  inputSub = new wxTextCtrl(this, wxID_ANY, wx_text(subdir));

  auto* znrIcon = info_icon(
      this, T("Jede Z-Nr entspricht einem Kassentag.", "Z-No correspond to each trading day of a cash registry."));
  auto* znrFrom = new wxStaticText(this, wxID_ANY, T("Z-Nr von ", "Z-No from "));
  inputZNR1 = new wxTextCtrl(this, wxID_ANY, wx_text(startZNR));
  auto* znrTo = new wxStaticText(this, wxID_ANY, T(" bis ", " to "));
  inputZNR2 = new wxTextCtrl(this, wxID_ANY, wx_text(endZNR));

  auto* dateIcon = info_icon(
      this, T("Datum in Form DD/MM/YYYY eingeben mit Trennung '/' ", "Enter date in format DD/MM/YYYY split by '/' "));
  datelabel1 = new wxStaticText(this, wxID_ANY, date_label(tr("Date von {}", "Date from {}"), date3));
  dpc1 = new wxDatePickerCtrlGeneric(this, wxID_ANY, date3);
  datelabel2 = new wxStaticText(this, wxID_ANY, date_label(tr(" bis {}", "to {}"), date4));
  dpc2 = new wxDatePickerCtrlGeneric(this, wxID_ANY, date4);
  businessDayBox = new wxCheckBox(this, wxID_ANY, T("Buchungstag", "Business day"));
  businessDayBox->SetValue(business_day);
  businessDayBox->SetToolTip(
      T("Der Bereich gilt für den Buchungstag jedes Abschlusses (Z_BUCHUNGSTAG, sonst das "
        "Erstellungsdatum), nicht für das Erstellungsdatum",
        "The range applies to each closing's business day (Z_BUCHUNGSTAG, else its creation "
        "date), not to its creation date"));

  // These labels stay untranslated because box3Selection copies the chosen one into box3, which
  // validateSubset compares with "Date". Translating them would send a date range down the Z
  // number branch.
  const wxString kinds[] = {"ZNR", "Date"};
  dbox = new wxRadioBox(this, wxID_ANY, T("Ausgewählten Bereich für", "Subset for Range of"), wxDefaultPosition,
                        wxDefaultSize, 2, kinds, 2, wxRA_SPECIFY_COLS);
  // Whatever box3 holds other than "ZNR" selects the second entry, Date.
  dbox->SetSelection(box3 == "ZNR" ? 0 : 1);

  subDirButton->Bind(wxEVT_BUTTON, &MyForm::outDir2, this);
  dbox->Bind(wxEVT_RADIOBOX, &MyForm::box3Selection, this);
  dpc1->Bind(wxEVT_DATE_CHANGED, &MyForm::OnDateChanged, this);
  dpc2->Bind(wxEVT_DATE_CHANGED, &MyForm::OnDateChanged2, this);
  businessDayBox->Bind(wxEVT_CHECKBOX, &MyForm::onBusinessDay, this);

  auto* subRow = new wxBoxSizer(wxHORIZONTAL);
  for (wxWindow* item :
       {static_cast<wxWindow*>(subIcon), static_cast<wxWindow*>(subLabel), static_cast<wxWindow*>(subDirButton)})
    subRow->Add(item, 0, wxALL, 5);
  // Proportion 1 gives the text field the spare width of the row, while the items added with 0
  // keep their own size.
  subRow->Add(inputSub, 1, wxALL | wxEXPAND, 5);

  auto* znrRow = new wxBoxSizer(wxHORIZONTAL);
  for (wxWindow* item :
       {static_cast<wxWindow*>(znrIcon), static_cast<wxWindow*>(znrFrom), static_cast<wxWindow*>(inputZNR1),
        static_cast<wxWindow*>(znrTo), static_cast<wxWindow*>(inputZNR2)})
    znrRow->Add(item, 0, wxALL, 5);

  auto* dateRow = new wxBoxSizer(wxHORIZONTAL);
  for (wxWindow* item :
       {static_cast<wxWindow*>(dateIcon), static_cast<wxWindow*>(datelabel1), static_cast<wxWindow*>(dpc1),
        static_cast<wxWindow*>(datelabel2), static_cast<wxWindow*>(dpc2), static_cast<wxWindow*>(businessDayBox)})
    dateRow->Add(item, 0, wxALL, 5);

  widgetSizer->Add(subRow, 1, wxALL | wxEXPAND, 5);
  widgetSizer->Add(znrRow, 0, wxALL, 5);
  widgetSizer->Add(dateRow, 0, wxALL, 5);
  widgetSizer->Add(dbox, 0, wxALL, 5);
  refit();
}

void MyForm::hideSubsetPanels() {
  // Only the text fields are copied here, as no handler stores them while the user types. The
  // dates, the kind of range and the business day flag already reached the shared variables
  // through their own handlers. Without a panel there is nothing to keep.
  if (inputSub) {
    subdir = utf8(inputSub->GetValue());
    startZNR = utf8(inputZNR1->GetValue());
    endZNR = utf8(inputZNR2->GetValue());
  }
  for (std::size_t i = 0; i < widgetSizer->GetItemCount(); ++i) {
    // Hiding leaves the item in the sizer, so the count and the indexes hold steady through the
    // loop. It covers whatever widgetSizer contains.
    widgetSizer->Hide(i);
    refit();
  }
}

void MyForm::outDir2(wxCommandEvent&) {
  wxDirDialog dialog(this, T("Wähle ein Verzeichnis:", "Choose a directory:"));
  // Cancelling the dialog leaves the folder field as it was.
  if (dialog.ShowModal() != wxID_OK) return;
  subsetFolderChosen(utf8(dialog.GetPath()));
}

// Fills the text field only: validateSubset reads the folder from there, and subdir follows when
// hideSubsetPanels runs.
void MyForm::subsetFolderChosen(const std::string& folder) {
  trace("You chose " + folder);
  inputSub->SetValue(wx_text(folder));
}

void MyForm::box3Selection(wxCommandEvent&) { box3 = utf8(dbox->GetStringSelection()); }

void MyForm::onBusinessDay(wxCommandEvent&) { business_day = businessDayBox->GetValue(); }

// Stores the date at once, so validateSubset takes date3 without asking the picker, and a rebuilt
// panel starts from it.
void MyForm::OnDateChanged(wxDateEvent& event) {
  date3 = event.GetDate();
  datelabel1->SetLabelText(date_label(tr("Datum von {}   ", "Date from {}   "), date3));
  refit();
}

void MyForm::OnDateChanged2(wxDateEvent& event) {
  date4 = event.GetDate();
  datelabel2->SetLabelText(date_label(tr("bis {}", "to {}"), date4));
  refit();
}

// Checks the entries and turns them into the subset request, adding a description to the summary
// as it goes. The panel must have been built, since its fields are read without a check. On false
// the summary has already grown, but arglist2 is untouched.
bool MyForm::validateSubset(std::string& summary, Validation& result) {
  const std::string sub = utf8(inputSub->GetValue());
  if (german()) summary += "Daten werden unterteilt in " + sub + "\n";
  else summary += (sub.empty() ? "Data will be subsetted " : "Further Subset will be created in ") + sub + "\n";

  // The output directory is copied from arglist1, so that part of the result has to be filled
  // before this call. The two bounds start empty and are set by the branch taken.
  SubsetRequest request{sub, box3, "", "", result.arglist1.output_directory};
  if (box3 == "Date") {
    request.first_bound = date_text(date3);
    request.second_bound = date_text(date4);
    summary += tr("für Bereich von ", "for the date range of ") + request.first_bound + tr(" bis ", " to ") +
               request.second_bound;
    if (business_day) {
      // Reached only for a date range, so a ticked business day box has no effect on a range of Z
      // numbers.
      request.mode = kSubsetByBusinessDay;
      summary += tr(" (Buchungstag)", " (business day)");
    }
    // Reversed dates are only noted, not swapped: the request carries them as entered. Equal dates
    // bring no note.
    if (date3.IsLaterThan(date4))
      summary += tr("\n(Bemerkung: antichronologische Eingabe wird erkannt)",
                    "\n(Note: will recognize date range in chronological and antichronological order)");
  } else {
    request.first_bound = utf8(inputZNR1->GetValue());
    request.second_bound = utf8(inputZNR2->GetValue());
    summary += tr("für den Z-Nr Bereich von ", "for the ZNR range of ") + request.first_bound + tr(" bis ", " to ") +
               request.second_bound;
    // The parsed numbers serve only the check and the order test; the request keeps the typed
    // text. With "12" and "5" both parse, 12 > 5 adds the note, and the bounds stay "12" and "5".
    const auto first = read_whole_number(request.first_bound);
    const auto second = read_whole_number(request.second_bound);
    // One unreadable bound is enough to refuse the range, with the reason in red in the status
    // area.
    if (!first || !second) {
      setStatus(tr("Konnte Start-Z-Nr und End-Z-Nr nicht zur ganzen Zahl umwandeln ",
                   "Could not parse start Z-No and end Z-No to int"));
      setStatusColour("red");
      refit();
      return false;
    }
    if (*first > *second)
      summary += tr("\n(Bemerkung: Erkennt auch umgekehrte Reihenfolge der Nummern)",
                    "\n(Note: will recognize Z-No ranges in chronological and antichronological order)");
  }
  // Set last, so arglist2 holds a value from here only once the checks have passed.
  result.arglist2 = std::move(request);
  return true;
}

}  // namespace pc::gui
