// Building the main window's bottom bar and side panel.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/gbsizer.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/settings/zoom.h"
#include "core/settings/filter_presets.h"
#include "gui/common/message.h"
#include "gui/common/drop_down_list.h"
#include "gui/app/my_frame.h"
#include "gui/common/style.h"

namespace {

// The scrolled part of the side panel, which holds the processing boxes. At
// 1366 x 768 and above they fit without scrolling; on a smaller screen a
// scroll bar comes. The wheel scrolls the panel wherever the pointer is
// (over a drop-down or slider too: scrolling the panel must never change a
// setting), and a click on a control does not scroll the panel to show the
// control whole.
class SidePanel : public wxScrolledWindow {
 public:
  // Only vertical scrolling is requested here; CreateSidePanel sets the scroll rate.
  explicit SidePanel(wxWindow* parent)
      : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxTAB_TRAVERSAL) {}

  // Returning false stops the panel from scrolling to bring a focused or clicked control fully
  // into view.
  bool ShouldScrollToChildOnFocus(wxWindow*) override { return false; }

  // Sends the wheel over every control inside to the panel.
  void ForwardWheel(wxWindow* window) {
    // Recursive, so it binds every descendant, not only direct children, and controls inside group
    // boxes are reached. It binds only the windows that exist when it runs.
    for (wxWindow* child : window->GetChildren()) {
      child->Bind(wxEVT_MOUSEWHEEL, &SidePanel::OnChildWheel, this);
      ForwardWheel(child);
    }
  }

 private:
  // One scroll step (50 pixels) for each notch of the wheel.
  void OnChildWheel(wxMouseEvent& event) {
    // Horizontal wheel events and a delta of zero are dropped; the zero check also guards the
    // division below. The event is never skipped, so processing stops here and the control under
    // the pointer keeps its value.
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || event.GetWheelDelta() <= 0) return;
    // Rotation is accumulated, so wheels that send less than one delta per event still add up to a
    // step, and the remainder is kept. With a delta of 120, two events of 60 make one step.
    wheelRotation_ += event.GetWheelRotation();
    // Positive rotation (wheel forward) gives positive steps, which scroll toward the top. Each
    // step is one scroll unit, 50 pixels at the rate CreateSidePanel sets.
    const int steps = wheelRotation_ / event.GetWheelDelta();
    wheelRotation_ -= steps * event.GetWheelDelta();
    int x = 0, y = 0;
    GetViewStart(&x, &y);
    // The new position is clamped at 0, so it is never negative. An x of -1 leaves the horizontal
    // position unchanged.
    if (steps != 0) Scroll(-1, std::max(0, y - steps));
  }

  // The part of the wheel rotation not yet used for a whole step.
  int wheelRotation_ = 0;
};

// A group box whose title is yellow, holding a grid.
wxStaticBoxSizer* GroupBox(wxWindow* parent, const wxString& title, wxGridBagSizer*& grid) {
  // The grid is passed back through the reference so the caller can place controls in it. Callers
  // create those controls as children of the static box.
  wxStaticBoxSizer* box = new wxStaticBoxSizer(wxVERTICAL, parent, title);
  box->GetStaticBox()->SetForegroundColour(*wxYELLOW);
  box->GetStaticBox()->SetBackgroundColour(kPanelBackground);
  // Cells have a 2-pixel vertical gap and a 4-pixel horizontal gap.
  grid = new wxGridBagSizer(2, 4);
  box->Add(grid, 0, wxALL, 2);
  return box;
}

wxArrayString Items(std::initializer_list<const char*> texts) {
  wxArrayString items;
  for (const char* text : texts) items.Add(text);
  return items;
}

// "None", then the preset names in file order.
wxArrayString NoneThen(const std::vector<std::string>& names) {
  wxArrayString items;
  items.Add("None");
  for (const std::string& name : names) items.Add(FromText(name.c_str()));
  return items;
}

}  // namespace

// A caption of a control that the Composite page disables: it is greyed with it.
wxStaticText* MyFrame::LayerCaption(wxWindow* parent, const wxString& text) {
  // Registering the label lets EnableLayerControls grey it and restore it. Labels made with plain
  // Caption stay white.
  wxStaticText* label = Caption(parent, text);
  layerCaptions_.push_back(label);
  return label;
}

wxStaticText* MyFrame::Caption(wxWindow* parent, const wxString& text) {
  wxStaticText* label = new wxStaticText(parent, wxID_ANY, text);
  label->SetForegroundColour(*wxWHITE);
  label->SetBackgroundColour(kPanelBackground);
  return label;
}

wxCheckBox* MyFrame::CheckBox(wxWindow* parent, int id, const wxString& text, bool checked) {
  wxCheckBox* box = new wxCheckBox(parent, id, text);
  // Checkbox text starts yellow; EnableLayerControls later switches it between yellow and grey.
  box->SetForegroundColour(*wxYELLOW);
  box->SetValue(checked);
  return box;
}

wxGenericHyperlinkCtrl* MyFrame::Link(wxWindow* parent, int id, const wxString& text, long align) {
  // Uses the generic control with an empty address, so a click only sends the link event. An align
  // of 0 falls back to left alignment.
  wxGenericHyperlinkCtrl* link = new wxGenericHyperlinkCtrl(parent, id, text, wxEmptyString, wxDefaultPosition,
                                              wxDefaultSize, (align ? align : wxHL_ALIGN_LEFT));
  // The same yellow in every state, so a visited link looks unchanged.
  link->SetNormalColour(*wxYELLOW);
  link->SetHoverColour(*wxYELLOW);
  link->SetVisitedColour(*wxYELLOW);
  return link;
}

DropDownList* MyFrame::DropDown(wxWindow* parent, int id, const wxArrayString& items, int widthChars) {
  // Width is given in characters times charWidth_: 15 means fifteen character widths. A value of 0
  // or less leaves the size to the control.
  wxSize size = widthChars > 0 ? wxSize(widthChars * charWidth_, -1) : wxDefaultSize;
  return new DropDownList(parent, id, items, size);
}

wxWindow* MyFrame::CreateBottomBar() {
  // Two rows: equipment, Run and Snapshot on the first; the watched folder, its chooser and the
  // 16-bit save on the second.
  wxPanel* bar = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                             wxTAB_TRAVERSAL | wxBORDER_NONE);
  bar->SetBackgroundColour(kPanelBackground);
  wxGridBagSizer* grid = new wxGridBagSizer(4, 8);

  wxArrayString equipment;
  // Entries with an empty description are left out. The first listed entry is selected, and an
  // empty list has no selection.
  for (const EquipmentEntry& entry : preferences_.Equipment) {
    if (entry.description[0]) equipment.Add(FromText(entry.description));
  }
  grid->Add(Caption(bar, "Equipment"), wxGBPosition(0, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
  equipmentBox_ = DropDown(bar, ID_EQUIPMENT, equipment);
  if (!equipment.empty()) equipmentBox_->SetSelection(0);
  grid->Add(equipmentBox_, wxGBPosition(0, 1), wxDefaultSpan, wxEXPAND);
  runButton_ = new wxButton(bar, ID_RUN, "Run");
  grid->Add(runButton_, wxGBPosition(0, 2));
  snapshotButton_ = new wxButton(bar, ID_SNAPSHOT, "Snapshot");
  snapshotButton_->SetToolTip(
      "Press to capture the screen as currently viewed.\nSHIFT click to capture the raw image.");
  grid->Add(snapshotButton_, wxGBPosition(0, 3));
  saveStack16Button_ = new wxButton(bar, ID_SAVE_STACK_16, "Save stack (16-bit)");
  saveStack16Button_->SetToolTip(
      "Save this tab's stack before any processing, 16 bits a sample (grey or colour), as FITS or PNG\n"
      "into the snapshot folder (the file type is set in the preferences).");
  grid->Add(saveStack16Button_, wxGBPosition(1, 3));

  grid->Add(Caption(bar, "Folder to watch"), wxGBPosition(1, 0), wxDefaultSpan,
            wxALIGN_CENTER_VERTICAL);
  // The folder field is 40 characters wide; the chooser button next to it is 2 characters wide.
  folderField_ = new wxTextCtrl(bar, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                wxSize(40 * charWidth_, -1));
  grid->Add(folderField_, wxGBPosition(1, 1));
  folderButton_ = new wxButton(bar, ID_FOLDER_CHOOSER, "^", wxDefaultPosition,
                               wxSize(2 * charWidth_, -1), wxBU_EXACTFIT);
  grid->Add(folderButton_, wxGBPosition(1, 2));
  // A 300 by 10 spacer in column 4 of the first row keeps room to the right of the buttons.
  grid->Add(300, 10, wxGBPosition(0, 4));
  // SetSizerAndFit also sizes the bar to its grid's minimum size.
  bar->SetSizerAndFit(grid);
  return bar;
}

// The side panel: the processing boxes in two columns, in reading order
// (Color, Sharpen, Noise reduction; Proms, Display, Animation), in a part
// that scrolls only on a screen too small for them, and under it the
// "Operations" links, which never move.
wxWindow* MyFrame::CreateSidePanel() {
  wxPanel* side = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  side->SetBackgroundColour(kPanelBackground);
  // The outer panel holds the scrolled part above the fixed Operations box.
  SidePanel* panel = new SidePanel(side);
  sidePanel_ = panel;
  sidePanel_->SetBackgroundColour(kPanelBackground);
  // Scrolls vertically in 50-pixel units, the step the wheel handler moves per notch. A horizontal
  // rate of 0 turns off horizontal scrolling.
  sidePanel_->SetScrollRate(0, 50);
  wxFlexGridSizer* left = new wxFlexGridSizer(1);
  left->Add(CreateColourBox(sidePanel_), 0, wxEXPAND | wxALL, 3);
  left->Add(CreateSharpenBox(sidePanel_), 0, wxEXPAND | wxALL, 3);
  left->Add(CreateNoiseReductionBox(sidePanel_), 0, wxEXPAND | wxALL, 3);
  wxFlexGridSizer* right = new wxFlexGridSizer(1);
  right->Add(CreatePromsBox(sidePanel_), 0, wxEXPAND | wxALL, 3);
  right->Add(CreateDisplayBox(sidePanel_), 0, wxEXPAND | wxALL, 3);
  right->Add(CreateAnimationBox(sidePanel_), 0, wxEXPAND | wxALL, 3);
  wxBoxSizer* columns = new wxBoxSizer(wxHORIZONTAL);
  columns->Add(left, 0);
  columns->Add(right, 0);
  sidePanel_->SetSizer(columns);
  // FitInside sets the virtual size from the sizer, so the scroll bar appears only when the boxes
  // are taller than the panel.
  sidePanel_->FitInside();
  // Runs after every box is built, because ForwardWheel binds only the controls that already
  // exist.
  panel->ForwardWheel(panel);
  // As wide as the boxes plus room for a scroll bar; the height follows
  // the window.
  const wxSize best = columns->GetMinSize();
  // 20 pixels are added for the scroll bar. The minimum height of 200 lets the part shrink and
  // scroll instead of forcing a tall window.
  sidePanel_->SetMinSize(wxSize(best.GetWidth() + 20, 200));

  wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
  // Proportion 1 gives the scrolled part all spare height. The Operations box, at proportion 0,
  // keeps its own height below it, outside the scrolling.
  column->Add(sidePanel_, 1, wxEXPAND);
  column->Add(CreateOperationsBox(side), 0, wxEXPAND | wxALL, 3);
  side->SetSizer(column);
  return side;
}

wxSizer* MyFrame::CreateColourBox(wxWindow* parent) {
  wxGridBagSizer* grid;
  wxStaticBoxSizer* box = GroupBox(parent, "Color", grid);
  wxWindow* area = box->GetStaticBox();
  const char* names[3] = {"Red", "Green", "Blue"};
  const int ids[3] = {ID_RED, ID_GREEN, ID_BLUE};
  // Starting positions come from layerSettings_, truncated to tenths as in LoadControlsFromLayer.
  const float gains[3] = {layerSettings_.red, layerSettings_.green, layerSettings_.blue};
  for (int i = 0; i < 3; ++i) {
    grid->Add(LayerCaption(area, names[i]), wxGBPosition(i, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    int value = int(std::trunc(gains[i] * 10.0f));
    // 20 pixels high where the toolkit can draw a slider with ticks in that;
    // GTK needs more, so never less than the slider's own best height.
    sliders_[i] = new wxSlider(area, ids[i], value, 0, 10, wxDefaultPosition,
                               wxSize(15 * charWidth_, -1), wxSL_HORIZONTAL | wxSL_AUTOTICKS);
    // The minimum height is the larger of 20 and the slider's own best height.
    sliders_[i]->SetMinSize(wxSize(15 * charWidth_, std::max(20, sliders_[i]->GetBestSize().y)));
    grid->Add(sliders_[i], wxGBPosition(i, 1));
    // The label starts at the slider's value in tenths, so 7 shows "0.7". OnColourSet reads these
    // labels.
    sliderLabels_[i] = new wxStaticText(area, wxID_ANY, wxString::Format("%.1f", value / 10.0));
    sliderLabels_[i]->SetForegroundColour(*wxYELLOW);
    grid->Add(sliderLabels_[i], wxGBPosition(i, 2), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
  }
  setLink_ = Link(area, ID_COLOUR_SET, "Set", wxHL_ALIGN_RIGHT);
  // Set is right-aligned under the sliders, and Reset sits in the label column.
  grid->Add(setLink_, wxGBPosition(3, 1), wxDefaultSpan, wxALIGN_RIGHT);
  resetLink_ = Link(area, ID_COLOUR_RESET, "Reset");
  grid->Add(resetLink_, wxGBPosition(3, 2));
  grid->Add(Caption(area, "Presets"), wxGBPosition(4, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
  // The preset names come from ini_, after "None"; the list spans two columns.
  colourPresetBox_ = DropDown(area, ID_COLOUR_PRESETS, NoneThen(ColourPresetNames(*ini_)));
  grid->Add(colourPresetBox_, wxGBPosition(4, 1), wxGBSpan(1, 2), wxEXPAND);
  return box;
}

wxSizer* MyFrame::CreateSharpenBox(wxWindow* parent) {
  wxGridBagSizer* grid;
  wxStaticBoxSizer* box = GroupBox(parent, "Sharpen", grid);
  wxWindow* area = box->GetStaticBox();
  // The sharpen and noise lists take their names from presets_, not from ini_.
  sharpenBox_ = DropDown(area, ID_SHARPEN_ALGORITHM, NoneThen(SharpenPresetNames(*presets_)), 15);
  grid->Add(sharpenBox_, wxGBPosition(0, 0), wxGBSpan(1, 2));
  grid->Add(LayerCaption(area, "Strength"), wxGBPosition(1, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
  wxArrayString strengths;
  // 21 items from 0.0 to 2.0 in tenths, in the same "%.1f" form that LoadControlsFromLayer looks
  // up.
  for (int i = 0; i <= 20; ++i) strengths.Add(wxString::Format("%.1f", i / 10.0));
  strengthBox_ = DropDown(area, ID_SHARPEN_STRENGTH, strengths);
  grid->Add(strengthBox_, wxGBPosition(1, 1));
  return box;
}

wxSizer* MyFrame::CreateNoiseReductionBox(wxWindow* parent) {
  wxGridBagSizer* grid;
  wxStaticBoxSizer* box = GroupBox(parent, "Noise reduction", grid);
  wxWindow* area = box->GetStaticBox();
  noiseBox_ = DropDown(area, ID_NOISE_REDUCTION, NoneThen(DenoisePresetNames(*presets_)), 15);
  grid->Add(noiseBox_, wxGBPosition(0, 0), wxGBSpan(1, 2));
  return box;
}

wxSizer* MyFrame::CreatePromsBox(wxWindow* parent) {
  wxGridBagSizer* grid;
  wxStaticBoxSizer* box = GroupBox(parent, "Proms", grid);
  wxWindow* area = box->GetStaticBox();
  showOutlineBox_ = CheckBox(area, ID_SHOW_DISK_OUTLINE, "Show disk outline",
                             layerSettings_.showDiskOutline);
  grid->Add(showOutlineBox_, wxGBPosition(0, 0), wxGBSpan(1, 2));
  blackoutBox_ = CheckBox(area, ID_BLACKOUT_DISK, "Blackout disk", layerSettings_.blackoutDisk);
  grid->Add(blackoutBox_, wxGBPosition(1, 0), wxGBSpan(1, 2));
  grid->Add(LayerCaption(area, "Contrast"), wxGBPosition(2, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
  // Item order matters because LoadControlsFromLayer selects by index: contrast level n shows item
  // n.
  contrastBox_ = DropDown(area, ID_CONTRAST, Items({"None", "+1", "+2", "+3", "+4"}));
  grid->Add(contrastBox_, wxGBPosition(2, 1));
  grid->Add(LayerCaption(area, "Gamma"), wxGBPosition(3, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
  wxArrayString gammas;
  gammas.Add("None");
  // "None", then 0.1 to 1.0. A layer gamma not among these shows no selection.
  for (int i = 1; i <= 10; ++i) gammas.Add(wxString::Format("%.1f", i / 10.0));
  gammaBox_ = DropDown(area, ID_GAMMA, gammas);
  grid->Add(gammaBox_, wxGBPosition(3, 1));
  clearDiskLink_ = Link(area, ID_CLEAR_DISK_CIRCLE, "Clear disk circle");
  grid->Add(clearDiskLink_, wxGBPosition(4, 0), wxGBSpan(1, 2));
  return box;
}

wxSizer* MyFrame::CreateDisplayBox(wxWindow* parent) {
  wxGridBagSizer* grid;
  wxStaticBoxSizer* box = GroupBox(parent, "Display", grid);
  wxWindow* area = box->GetStaticBox();
  grid->Add(Caption(area, "Zoom"), wxGBPosition(0, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
  wxArrayString zooms;
  // Texts use the same "%d%%" truncation as LoadControlsFromLayer, so each level in kZoomLevels
  // matches its own item.
  for (float level : kZoomLevels) zooms.Add(wxString::Format("%d%%", int(std::trunc(level * 100.0f))));
  zoomBox_ = DropDown(area, ID_ZOOM, zooms);
  grid->Add(zoomBox_, wxGBPosition(0, 1));
  showEarthBox_ = CheckBox(area, ID_SHOW_EARTH, "Show earth", layerSettings_.showEarth);
  grid->Add(showEarthBox_, wxGBPosition(1, 0), wxGBSpan(1, 2));
  // Always starts ticked, not from the layer.
  showAlignmentBox_ = CheckBox(area, ID_SHOW_ALIGNMENT_REGION, "Show alignment region", true);
  grid->Add(showAlignmentBox_, wxGBPosition(2, 0), wxGBSpan(1, 2));
  showPointsBox_ = CheckBox(area, ID_SHOW_ALIGNMENT_POINTS, "Show alignment points",
                            layerSettings_.showAlignmentPoints);
  grid->Add(showPointsBox_, wxGBPosition(3, 0), wxGBSpan(1, 2));
  grid->Add(Link(area, ID_CLEAR_ALIGNMENT_REGION, "Clear alignment region"), wxGBPosition(4, 0),
            wxGBSpan(1, 2));
  // The window's, not the layer's: the seeing plot under the picture.
  showPlotBox_ = CheckBox(area, ID_SHOW_QUALITY_PLOT, "Show seeing plot", false);
  // This checkbox belongs to the window, not the layer, so LoadControlsFromLayer never changes it.
  showPlotBox_->SetToolTip("Show under the picture the quality of each capture of this session and of the last "
                           "video's frames.");
  grid->Add(showPlotBox_, wxGBPosition(5, 0), wxGBSpan(1, 2));
  return box;
}

wxSizer* MyFrame::CreateAnimationBox(wxWindow* parent) {
  wxGridBagSizer* grid;
  wxStaticBoxSizer* box = GroupBox(parent, "Animation", grid);
  wxWindow* area = box->GetStaticBox();
  // The Start button is one of the controls that EnableLayerControls disables.
  animationStartButton_ = new wxButton(area, ID_ANIMATION_START, "Start");
  grid->Add(animationStartButton_, wxGBPosition(0, 0));
  clearRoiLink_ = Link(area, ID_CLEAR_ROI, "Clear ROI");
  grid->Add(clearRoiLink_, wxGBPosition(0, 1), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
  // Show ROI always starts ticked.
  showRoiBox_ = CheckBox(area, ID_SHOW_ROI, "Show ROI", true);
  grid->Add(showRoiBox_, wxGBPosition(1, 0));
  return box;
}

wxSizer* MyFrame::CreateOperationsBox(wxWindow* parent) {
  wxGridBagSizer* grid;
  wxStaticBoxSizer* box = GroupBox(parent, "Operations", grid);
  wxWindow* area = box->GetStaticBox();
  struct Entry { const char* text; int id; };
  const Entry links[] = {
      {"Copy disk circle to surface layer", ID_COPY_DISK_CIRCLE},
      {"Compose layers", ID_COMPOSE_LAYERS},
      {"Clear images", ID_CLEAR_IMAGES},
      {"Preferences", ID_PREFERENCES},
      {"Show log", ID_SHOW_LOG},
      {"Auto guide", ID_AUTO_GUIDE},
      {"User's manual", ID_USERS_MANUAL},
      {"Save quality CSV", ID_SAVE_QUALITY_CSV},
  };
  // Two columns, down the first and then the second.
  const int rows = (int(std::size(links)) + 1) / 2;
  // Rows are half the link count, rounded up. 8 links give 4 rows, so indexes 0 to 3 fill column 0
  // and 4 to 7 fill column 1; with 7 links the second column would be one short.
  int index = 0;
  for (const Entry& entry : links) {
    // A 12-pixel right border separates the two columns.
    grid->Add(Link(area, entry.id, entry.text), wxGBPosition(index % rows, index / rows), wxDefaultSpan,
              wxRIGHT, 12);
    ++index;
  }
  return box;
}
