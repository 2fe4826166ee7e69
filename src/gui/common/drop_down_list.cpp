/*
 * Gives a read-only combo control a virtual list as its popup. DropDownList keeps the entries in
 * items_, plus a map from each text to its first index. ListPopup reads the count, texts and
 * selection back from its owner each time it opens, and draws only the rows on view. A click or
 * Enter in the popup closes it and calls Pick, which selects the row, shows its text and sends a
 * wxEVT_COMBOBOX event carrying the index and text. SetSelection on its own changes the selection
 * quietly, with no event.
 */
#include "gui/common/drop_down_list.h"

#include <wx/dc.h>
#include <wx/settings.h>
#include <wx/vlbox.h>

#include <algorithm>

namespace {

// The drop-down part: a virtual list that draws only the rows on view.
class ListPopup : public wxVListBox, public wxComboPopup {
 public:
  explicit ListPopup(DropDownList* owner) : owner_(owner) {}

  bool Create(wxWindow* parent) override {
    if (!wxVListBox::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE)) return false;
    // Every row has the same height, the font's line height plus 4 pixels of padding;
    // OnMeasureItem and GetAdjustedSize both use it.
    rowHeight_ = GetCharHeight() + 4;
    Bind(wxEVT_LEFT_UP, &ListPopup::OnClick, this);
    Bind(wxEVT_MOTION, &ListPopup::OnMotion, this);
    Bind(wxEVT_KEY_DOWN, &ListPopup::OnKey, this);
    return true;
  }
  wxWindow* GetControl() override { return this; }
  void OnPopup() override {
    // Count and selection are read from the owner each time the popup opens, so a Set made while
    // it was closed shows up here.
    SetItemCount(owner_->GetCount());
    const int n = owner_->GetSelection();
    SetSelection(n);
    if (n != wxNOT_FOUND) ScrollToRow(size_t(n));
  }
  void SetStringValue(const wxString&) override {}
  wxString GetStringValue() const override { return owner_->GetValue(); }
  wxSize GetAdjustedSize(int minWidth, int, int maxHeight) override {
    // Height for at most 20 rows and at least one: with 5 entries and 20-pixel rows it asks for
    // 5*20+4 = 104, an empty list gets 24, and maxHeight caps both.
    const int rows = int(std::min<size_t>(owner_->GetCount(), 20));
    return wxSize(minWidth, std::min(maxHeight, std::max(1, rows) * rowHeight_ + 4));
  }
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override {
    dc.SetTextForeground(wxSystemSettings::GetColour(IsSelected(n) ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_LISTBOXTEXT));
    dc.DrawText(owner_->GetString(unsigned(n)), rect.x + 3, rect.y + 2);
  }
  wxCoord OnMeasureItem(size_t) const override { return rowHeight_; }

 private:
  // The highlight follows the pointer; the owner's selection changes only on a pick.
  void OnMotion(wxMouseEvent& event) {
    const int row = VirtualHitTest(event.GetPosition().y);
    if (row != wxNOT_FOUND) SetSelection(row);
  }
  void OnClick(wxMouseEvent& event) {
    const int row = VirtualHitTest(event.GetPosition().y);
    // The popup closes before Pick sends its event, so the event's handler finds it already shut.
    Dismiss();
    if (row != wxNOT_FOUND) owner_->Pick(row);
  }
  void OnKey(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER) {
      const int row = GetSelection();
      Dismiss();
      if (row != wxNOT_FOUND) owner_->Pick(row);
    } else if (event.GetKeyCode() == WXK_ESCAPE) {
      Dismiss();
    } else {
      // Other keys are passed on to the list box's own handling.
      event.Skip();
    }
  }

  DropDownList* owner_;
  int rowHeight_ = 20;
};

}  // namespace

DropDownList::DropDownList(wxWindow* parent, wxWindowID id, const wxArrayString& items, const wxSize& size)
    : wxComboCtrl(parent, id, wxEmptyString, wxDefaultPosition, size, wxCB_READONLY) {
  // The toolkit's list colours, not the window's yellow on grey.
  SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  UseAltPopupWindow();
  SetPopupControl(new ListPopup(this));
  Set(items);
}

void DropDownList::Set(const wxArrayString& items) {
  items_ = items;
  first_.clear();
  first_.reserve(items_.size());
  // emplace keeps a key that is already there, so for duplicates the map holds the first index:
  // for A, B, A it maps A to 0.
  for (size_t i = 0; i < items_.size(); ++i) first_.emplace(std::string(items_[i].utf8_str().data()), int(i));
  // A new list selects nothing; the text on show is left as it was.
  selection_ = wxNOT_FOUND;
  InvalidateBestSize();
}

wxSize DropDownList::DoGetBestSize() const {
  wxSize best = wxComboCtrl::DoGetBestSize();
  int widest = 0;
  // Only the first 100 entries are measured, so a long list costs no more here.
  const size_t measured = std::min<size_t>(items_.size(), 100);
  for (size_t i = 0; i < measured; ++i) widest = std::max(widest, GetTextExtent(items_[i]).x);
  // The button is given at least the control's height as its width.
  const int button = std::max(const_cast<DropDownList*>(this)->GetButtonSize().x, best.y);  // a getter that is not const
  best.x = std::max(best.x, widest + button + 3 * GetCharWidth());
  return best;
}

int DropDownList::FindString(const wxString& text, bool caseSensitive) const {
  if (caseSensitive) {
    auto it = first_.find(std::string(text.utf8_str().data()));
    return it == first_.end() ? wxNOT_FOUND : it->second;
  }
  // Ignoring case needs a linear scan, which also returns the first match.
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].IsSameAs(text, false)) return int(i);
  }
  return wxNOT_FOUND;
}

void DropDownList::SetSelection(int n) {
  // Any index out of range, wxNOT_FOUND included, clears the selection but keeps the text on show.
  if (n < 0 || n >= int(items_.size())) {
    selection_ = wxNOT_FOUND;
    return;
  }
  selection_ = n;
  // ChangeValue sets the text without a text-change event; only Pick sends an event.
  ChangeValue(items_[size_t(n)]);
}

void DropDownList::Pick(int n) {
  SetSelection(n);
  wxCommandEvent event(wxEVT_COMBOBOX, GetId());
  event.SetEventObject(this);
  event.SetInt(selection_);
  event.SetString(GetValue());
  ProcessWindowEvent(event);
}
