/*
 * Offers a modal list of mount drivers. The built-in simulated driver always comes first, followed
 * by the telescopes reported by an INDI server at the host and port typed in. ids_ runs parallel
 * to the list rows, so a row's index gives its driver id. The list is searched once when the
 * dialog first runs and again on each "Search". ChooseMountDriver returns the selected id after
 * "OK", and an empty string otherwise.
 */
#include "gui/guiding/mount_chooser.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <vector>

#include "core/guiding/telescope_mount.h"
#include "core/settings/number_text.h"

namespace {

class MountChooser : public wxDialog {
 public:
  explicit MountChooser(wxWindow* parent)
      : wxDialog(parent, wxID_ANY, "Choose a mount", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* server = new wxBoxSizer(wxHORIZONTAL);
    server->Add(new wxStaticText(this, wxID_ANY, "INDI server"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    host_ = new wxTextCtrl(this, wxID_ANY, "localhost", wxDefaultPosition, wxSize(160, -1));
    server->Add(host_, 1, wxALL, 4);
    server->Add(new wxStaticText(this, wxID_ANY, "port"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    port_ = new wxTextCtrl(this, wxID_ANY, wxString::Format("%d", kIndiDefaultPort), wxDefaultPosition,
                           wxSize(70, -1));
    server->Add(port_, 0, wxALL, 4);
    wxButton* search = new wxButton(this, wxID_ANY, "Search");
    server->Add(search, 0, wxALL, 4);
    column->Add(server, 0, wxEXPAND);
    list_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(420, 160));
    column->Add(list_, 1, wxEXPAND | wxALL, 4);
    note_ = new wxStaticText(this, wxID_ANY, "");
    column->Add(note_, 0, wxEXPAND | wxALL, 4);
    // CreateSeparatedButtonSizer can return null, in which case no button row is added.
    if (wxSizer* buttons = CreateSeparatedButtonSizer(wxOK | wxCANCEL)) column->Add(buttons, 0, wxEXPAND | wxALL, 6);
    SetSizerAndFit(column);
    CentreOnParent();
    search->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Search(); });
    // A double-click acts as "OK" on the clicked row.
    list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { EndModal(wxID_OK); });
    // Filling before any search puts the simulator in the list even if the search later fails.
    Fill({});
    // CallAfter defers the first search until the event loop runs, so the dialog appears before a
    // possibly slow server query.
    CallAfter([this] { Search(); });
  }

  std::string Chosen() const {
    const int n = list_->GetSelection();
    // Row n of the list is ids_[n], because Fill appends to both in the same order.
    return n == wxNOT_FOUND ? std::string() : ids_[size_t(n)];
  }

 private:
  void Fill(const std::vector<std::string>& telescopes) {
    list_->Clear();
    // ids_ is rebuilt from scratch with the simulator at index 0, keeping it aligned with the
    // cleared list.
    ids_.assign(1, kSimulatorDriver);
    list_->Append(wxString(kSimulatorDriver) + "  (built-in simulated mount)");
    for (const std::string& id : telescopes) {
      ids_.push_back(id);
      list_->Append(wxString::FromUTF8(id.c_str()));
    }
    // Each fill selects the simulator row, so an untouched dialog yields the simulator on "OK".
    list_->SetSelection(0);
  }

  void Search() {
    wxBusyCursor busy;
    std::vector<std::string> telescopes;
    std::string error;
    const std::string host = host_->GetValue().utf8_str().data();
    // Only the leading integer of the port text is used.
    const int port = LeadingInteger(port_->GetValue().utf8_str().data());
    if (ListIndiTelescopes(host, port, telescopes, error)) {
      // A successful search clears any earlier error note.
      note_->SetLabel(telescopes.empty() ? "The INDI server offers no telescope." : "");
    } else {
      note_->SetLabel(wxString::FromUTF8(error.c_str()));
    }
    // The list is refilled on failure too, leaving only the simulator row.
    Fill(telescopes);
    // Layout runs again because the note's text, and so its height, may have changed.
    Layout();
  }

  wxTextCtrl* host_;
  wxTextCtrl* port_;
  wxListBox* list_;
  wxStaticText* note_;
  std::vector<std::string> ids_;
};

}  // namespace

std::string ChooseMountDriver(wxWindow* parent) {
  MountChooser chooser(parent);
  return chooser.ShowModal() == wxID_OK ? chooser.Chosen() : std::string();
}
