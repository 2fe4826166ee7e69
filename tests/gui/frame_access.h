/*
 * Gives the tests a handle on one MyFrame: it reads the frame's private sliders, labels, folder
 * field and side panel, finds controls by id, and imitates user actions. Each action first sets
 * the control's state, then sends the same event the toolkit would send through that control's own
 * handler. The frame's handlers therefore run as they would for a real user.
 */
#pragma once
// Reaches into the main window for what only tests need to see or set.

#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/generic/hyperlink.h>
#include <wx/hyperlink.h>
#include <wx/notebook.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "gui/app/my_frame.h"
#include "gui/common/drop_down_list.h"

class MyFrameTestAccess {
 public:
  explicit MyFrameTestAccess(MyFrame* f) : frame(f) {}
  // The index is not checked against the size of sliders_.
  wxSlider* Slider(int i) { return frame->sliders_[i]; }
  wxString SliderLabel(int i) { return frame->sliderLabels_[i]->GetLabel(); }
  wxTextCtrl* Folder() { return frame->folderField_; }
  wxScrolledWindow* Panel() { return frame->sidePanel_; }
  // Scrolls the side panel so that window is in view.
  void ScrollTo(wxWindow* window) {
    int unitX, unitY, viewX, viewY;
    Panel()->GetScrollPixelsPerUnit(&unitX, &unitY);
    Panel()->GetViewStart(&viewX, &viewY);
    // y is the window's offset in pixels from the top of the panel's visible area. Dividing by
    // unitY turns it into scroll units, and one unit is taken off so a little space shows above.
    // For example, unitY 10, viewY 5 and y 83 scroll to 5 + 8 - 1 = 12, never below 0.
    const int y = Panel()->ScreenToClient(window->GetScreenPosition()).y;
    Panel()->Scroll(-1, std::max(0, viewY + y / unitY - 1));
  }
  // Returns the view start in scroll units, not pixels.
  int PanelTop() {
    int x, y;
    Panel()->GetViewStart(&x, &y);
    return y;
  }

  template <typename T>
  T* Control(int id) { return dynamic_cast<T*>(frame->FindWindow(id)); }

  // The items and shown text of a drop-down list.
  wxArrayString Items(int id) { return Control<DropDownList>(id)->GetStrings(); }
  wxString Text(int id) { return Control<DropDownList>(id)->GetValue(); }

  // What the toolkit sends when the user picks an item.
  void Pick(int id, const wxString& text) {
    DropDownList* box = Control<DropDownList>(id);
    ASSERT_NE(box, nullptr) << id;
    // Only an exact match of case counts.
    int index = box->FindString(text, true);
    ASSERT_NE(index, wxNOT_FOUND) << text;
    box->Pick(index);
  }
  void Click(int id) {
    wxGenericHyperlinkCtrl* link = Control<wxGenericHyperlinkCtrl>(id);
    ASSERT_NE(link, nullptr) << id;
    wxHyperlinkEvent event(link, id, "");
    link->GetEventHandler()->ProcessEvent(event);
  }
  void Check(int id, bool on) {
    wxCheckBox* box = Control<wxCheckBox>(id);
    // The value is set before the event is sent, so a handler that reads GetValue() sees the new
    // state. SetInt serves handlers that read the event instead.
    box->SetValue(on);
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetEventObject(box);
    event.SetInt(on);
    box->GetEventHandler()->ProcessEvent(event);
  }
  void Slide(int index, int value) {
    wxSlider* slider = frame->sliders_[index];
    slider->SetValue(value);
    wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, slider->GetId(), value, wxHORIZONTAL);
    event.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(event);
  }
  void SelectPage(int page) {
    // ChangeSelection sends no page-change event, so one is sent by hand.
    frame->GetNotebook()->ChangeSelection(page);
    wxBookCtrlEvent event(wxEVT_NOTEBOOK_PAGE_CHANGED, frame->GetNotebook()->GetId(), page);
    event.SetEventObject(frame->GetNotebook());
    frame->GetNotebook()->GetEventHandler()->ProcessEvent(event);
  }

  MyFrame* frame;
};
