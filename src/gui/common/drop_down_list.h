#pragma once
// The read-only drop-down list of the program's windows. The toolkit's
// native drop-down (GTK) builds a menu item per entry and grows in quadratic
// time (half a minute for the 10,000 presets a "Filters.xml" may hold), and
// its arrow steps through the entries when the mouse wheel passes over it
// while the user scrolls a panel. This one keeps the texts in an array and
// draws only the rows on view, so it fills in linear time, and the wheel
// never changes it. It answers like a read-only wxComboBox: the same
// selection and text calls, and a wxEVT_COMBOBOX event when the user picks
// an entry.

#include <wx/combo.h>

#include <string>
#include <unordered_map>

class DropDownList : public wxComboCtrl {
 public:
  DropDownList(wxWindow* parent, wxWindowID id, const wxArrayString& items, const wxSize& size = wxDefaultSize);

  void Set(const wxArrayString& items);
  unsigned int GetCount() const { return unsigned(items_.size()); }
  wxString GetString(unsigned int n) const { return items_[n]; }
  const wxArrayString& GetStrings() const { return items_; }
  // The first entry equal to text (case-sensitively, or ignoring case); wxNOT_FOUND when none.
  int FindString(const wxString& text, bool caseSensitive = false) const;
  int GetSelection() const { return selection_; }
  // Selects entry n and shows its text; wxNOT_FOUND selects nothing and leaves the text.
  void SetSelection(int n);
  // What a user's pick does: select n, then tell the window (wxEVT_COMBOBOX).
  void Pick(int n);

 protected:
  // Wide enough for the longest of the first entries (a list of thousands is
  // given its width by the window that holds it).
  wxSize DoGetBestSize() const override;

 private:
  wxArrayString items_;
  std::unordered_map<std::string, int> first_;  // text (UTF-8) -> its first index
  int selection_ = wxNOT_FOUND;
};
