// The main window's control handlers: each acts on the current layer, the
// layer of the selected notebook page.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/settings/filter_presets.h"
#include "gui/app/my_frame.h"
#include "gui/canvas/canvas.h"

// Routes each control ID to its handler. The three sliders share OnColourSlider, both sharpen
// lists share OnSharpen, and the blackout checkbox shares OnContrastGamma with the contrast and
// gamma lists. The listed operation links and the Snapshot and animation Start buttons go to empty
// handlers. EVT_TIMER with wxID_ANY sends every timer of the frame to OnTimer.
wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
  EVT_COMMAND_SCROLL(ID_RED, MyFrame::OnColourSlider)
  EVT_COMMAND_SCROLL(ID_GREEN, MyFrame::OnColourSlider)
  EVT_COMMAND_SCROLL(ID_BLUE, MyFrame::OnColourSlider)
  EVT_HYPERLINK(ID_COLOUR_SET, MyFrame::OnColourSet)
  EVT_HYPERLINK(ID_COLOUR_RESET, MyFrame::OnColourReset)
  EVT_COMBOBOX(ID_COLOUR_PRESETS, MyFrame::OnColourPreset)
  EVT_COMBOBOX(ID_SHARPEN_ALGORITHM, MyFrame::OnSharpen)
  EVT_COMBOBOX(ID_SHARPEN_STRENGTH, MyFrame::OnSharpen)
  EVT_COMBOBOX(ID_NOISE_REDUCTION, MyFrame::OnNoiseReduction)
  EVT_CHECKBOX(ID_SHOW_DISK_OUTLINE, MyFrame::OnShowDiskOutline)
  EVT_CHECKBOX(ID_BLACKOUT_DISK, MyFrame::OnContrastGamma)
  EVT_COMBOBOX(ID_CONTRAST, MyFrame::OnContrastGamma)
  EVT_COMBOBOX(ID_GAMMA, MyFrame::OnContrastGamma)
  EVT_COMBOBOX(ID_ZOOM, MyFrame::OnZoom)
  EVT_CHECKBOX(ID_SHOW_EARTH, MyFrame::OnShowEarth)
  EVT_CHECKBOX(ID_SHOW_ALIGNMENT_REGION, MyFrame::OnShowAlignmentRegion)
  EVT_CHECKBOX(ID_SHOW_ROI, MyFrame::OnShowRoi)
  EVT_HYPERLINK(ID_SHOW_LOG, MyFrame::OnShowLog)
  EVT_HYPERLINK(ID_CLEAR_DISK_CIRCLE, MyFrame::OnLinkNotYetAvailable)
  EVT_HYPERLINK(ID_CLEAR_ALIGNMENT_REGION, MyFrame::OnLinkNotYetAvailable)
  EVT_HYPERLINK(ID_CLEAR_ROI, MyFrame::OnLinkNotYetAvailable)
  EVT_HYPERLINK(ID_COPY_DISK_CIRCLE, MyFrame::OnLinkNotYetAvailable)
  EVT_HYPERLINK(ID_COMPOSE_LAYERS, MyFrame::OnLinkNotYetAvailable)
  EVT_HYPERLINK(ID_CLEAR_IMAGES, MyFrame::OnLinkNotYetAvailable)
  EVT_HYPERLINK(ID_PREFERENCES, MyFrame::OnLinkNotYetAvailable)
  EVT_HYPERLINK(ID_AUTO_GUIDE, MyFrame::OnLinkNotYetAvailable)
  EVT_HYPERLINK(ID_USERS_MANUAL, MyFrame::OnLinkNotYetAvailable)
  EVT_BUTTON(ID_RUN, MyFrame::OnRun)
  EVT_BUTTON(ID_FOLDER_CHOOSER, MyFrame::OnChooseFolder)
  EVT_BUTTON(ID_SNAPSHOT, MyFrame::OnButtonNotYetAvailable)
  EVT_BUTTON(ID_ANIMATION_START, MyFrame::OnButtonNotYetAvailable)
  EVT_TIMER(wxID_ANY, MyFrame::OnTimer)
wxEND_EVENT_TABLE()

namespace {

// The leading decimal number of a control's text ("None" reads 0, "+2" reads 2).
float ReadNumber(const wxString& text) { return float(atof(text.utf8_str().data())); }

// Shows text in a read-only list when it is one of its items; no selection otherwise.
void SetBoxText(wxComboBox* box, const wxString& text) {
  // FindString with true matches case-sensitively. When nothing matches it returns wxNOT_FOUND,
  // and SetSelection takes that as clearing the selection.
  int index = box->FindString(text, true);
  box->SetSelection(index);
}

}  // namespace

// Slider positions are tenths: position 7 shows the label "0.7". OnColourSet reads the label, not
// the slider, so both must be set together.
void MyFrame::SetSlider(int index, int value) {
  sliders_[index]->SetValue(value);
  sliderLabels_[index]->SetLabel(wxString::Format("%.1f", value / 10.0));
}

void MyFrame::OnColourSlider(wxScrollEvent& event) {
  // The colour slider IDs must be consecutive from ID_RED, so the ID minus ID_RED indexes sliders_
  // 0 to 2; any other ID is ignored. Only the slider and its label change here; the layer changes
  // when Set is clicked.
  int index = event.GetId() - ID_RED;
  if (index < 0 || index > 2) return;
  SetSlider(index, event.GetPosition());
}

void MyFrame::OnColourSet(wxHyperlinkEvent&) {
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  // Gains come from the label texts, so the layer gets exactly what the labels show: "0.7" reads
  // 0.7.
  viewer->SetColour(ReadNumber(sliderLabels_[0]->GetLabel()), ReadNumber(sliderLabels_[1]->GetLabel()),
                    ReadNumber(sliderLabels_[2]->GetLabel()));
}

void MyFrame::OnColourReset(wxHyperlinkEvent&) {
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  // The sliders go to the middle position 5 (label "0.5"), while the layer gets gains of 0,0,0 and
  // the preset list shows "None".
  for (int i = 0; i < 3; ++i) SetSlider(i, 5);
  viewer->SetColour(0, 0, 0);
  SetBoxText(colourPresetBox_, "None");
}

void MyFrame::OnColourPreset(wxCommandEvent&) {
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  wxString name = colourPresetBox_->GetValue();
  // An empty preset name changes nothing.
  if (name.empty()) return;
  // Each gain starts at 0.5 and keeps that value unless FindColourPreset writes it through its
  // reference.
  float gains[3] = {0.5f, 0.5f, 0.5f};
  FindColourPreset(*ini_, name.utf8_str().data(), gains[0], gains[1], gains[2]);
  // Gains are truncated, not rounded: 0.79 gives position 7 and label "0.7", while the layer still
  // gets 0.79.
  for (int i = 0; i < 3; ++i) SetSlider(i, int(std::trunc(gains[i] * 10.0f)));
  viewer->SetColour(gains[0], gains[1], gains[2]);
}

void MyFrame::OnSharpen(wxCommandEvent&) {
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  // Serves both the algorithm list and the strength list, so either change resends both values.
  // The strength is read as its leading number: "1.5" gives 1.5.
  viewer->SetSharpen(sharpenBox_->GetValue().utf8_str().data(), ReadNumber(strengthBox_->GetValue()));
}

void MyFrame::OnNoiseReduction(wxCommandEvent&) {
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  viewer->SetDenoise(noiseBox_->GetValue().utf8_str().data());
}

void MyFrame::ApplyDiskOptions(ImageViewer* viewer) {
  // Both disk checkboxes are sent together, so a change to either one refreshes the other as well.
  viewer->SetDiskOptions(blackoutBox_->GetValue(), showOutlineBox_->GetValue());
}

void MyFrame::OnShowDiskOutline(wxCommandEvent&) {
  if (ImageViewer* viewer = GetCurrentViewer()) ApplyDiskOptions(viewer);
}

void MyFrame::OnContrastGamma(wxCommandEvent&) {
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  // The disk options are reapplied here because the blackout checkbox is routed to this handler
  // too.
  ApplyDiskOptions(viewer);
  wxString gamma = gammaBox_->GetValue();
  // Contrast "None" reads 0 and "+2" reads 2. Gamma "None" is sent as -1, and
  // LoadControlsFromLayer shows any negative gamma as "None" again.
  viewer->SetContrastGamma(ReadNumber(contrastBox_->GetValue()),
                           gamma == "None" ? -1.0f : ReadNumber(gamma));
}

void MyFrame::OnZoom(wxCommandEvent&) {
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  // Zoom texts are percentages: "150%" reads 150, which becomes 1.5.
  float newZoom = ReadNumber(zoomBox_->GetValue()) / 100.0f;
  float oldZoom = viewer->GetSettings().zoom;
  int x = 0, y = 0;
  // Without a zoom to scale from, the view starts again at the top left.
  if (oldZoom != 0.0f) {
    viewer->GetPan(x, y);
    // The pan is scaled by the zoom ratio and truncated. Going from 1.0 to 1.5, a pan of 200
    // becomes 300; going from 1.0 to 0.5, a pan of 101 becomes 50.
    x = int(std::trunc(float(x) * newZoom / oldZoom));
    y = int(std::trunc(float(y) * newZoom / oldZoom));
  }
  viewer->SetZoom(newZoom, x, y);
}

void MyFrame::OnShowEarth(wxCommandEvent&) {
  if (ImageViewer* viewer = GetCurrentViewer()) viewer->SetShowEarth(showEarthBox_->GetValue());
}

void MyFrame::OnShowAlignmentRegion(wxCommandEvent&) {
  if (ImageViewer* viewer = GetCurrentViewer())
    viewer->ShowAlignmentRegion(showAlignmentBox_->GetValue());
}

void MyFrame::OnShowRoi(wxCommandEvent&) {
  if (ImageViewer* viewer = GetCurrentViewer()) viewer->ShowRoi(showRoiBox_->GetValue());
}

// Same entry point as the Show log link. ShowLog raises an open log window instead of making a
// second one.
void MyFrame::OnShowLog(wxHyperlinkEvent&) { ShowLog(); }

// Commands that arrive with later work; handled here so that a click never
// opens the link's (empty) address.
void MyFrame::OnLinkNotYetAvailable(wxHyperlinkEvent&) {}

// Left empty, so the Snapshot and animation Start buttons do nothing.
void MyFrame::OnButtonNotYetAvailable(wxCommandEvent&) {}

void MyFrame::OnPageChanged(wxBookCtrlEvent& event) {
  // Skip lets the notebook and any other handler still process the page change.
  event.Skip();
  int page = event.GetSelection();
  // On page index 2 every layer control is disabled and keeps its current values. Any other page
  // enables the controls and reloads them from that page's layer, when it has one.
  if (page == 2) {
    EnableLayerControls(false);
    return;
  }
  EnableLayerControls(true);
  if (ImageViewer* viewer = GetViewer(page)) LoadControlsFromLayer(viewer->GetSettings());
}

void MyFrame::EnableLayerControls(bool enable) {
  // The colour preset list, the zoom list and the display and ROI checkboxes are not in this list,
  // so they stay enabled on every page.
  wxWindow* controls[] = {sliders_[0],   sliders_[1],    sliders_[2],     setLink_,
                          resetLink_,    sharpenBox_,    strengthBox_,    noiseBox_,
                          showOutlineBox_, blackoutBox_, contrastBox_,    gammaBox_,
                          clearDiskLink_, animationStartButton_, clearRoiLink_};
  for (wxWindow* control : controls) {
    // Null entries are skipped, so this can run before every control has been created.
    if (control) control->Enable(enable);
  }
}

void MyFrame::LoadControlsFromLayer(const LayerSettings& layer) {
  // Does nothing until the first slider exists.
  if (!sliders_[0]) return;
  const float gains[3] = {layer.red, layer.green, layer.blue};
  // Gains map to slider positions by truncating tenths, as in OnColourPreset: 0.55 gives position
  // 5.
  for (int i = 0; i < 3; ++i) SetSlider(i, int(std::trunc(gains[i] * 10.0f)));
  SetBoxText(sharpenBox_, wxString::FromUTF8(layer.sharpenFilter));
  SetBoxText(strengthBox_, wxString::Format("%.1f", layer.sharpenStrength));
  SetBoxText(noiseBox_, wxString::FromUTF8(layer.denoiseFilter));
  showOutlineBox_->SetValue(layer.showDiskOutline);
  blackoutBox_->SetValue(layer.blackoutDisk);
  // Contrast is chosen by position, not by text. With the panel's list "None", "+1" to "+4", level
  // 2 selects "+2"; a level outside the list clears the selection.
  int level = int(std::trunc(layer.contrast));
  contrastBox_->SetSelection(level >= 0 && level < int(contrastBox_->GetCount()) ? level : wxNOT_FOUND);
  // Any negative gamma shows as "None", which matches the -1 that OnContrastGamma sends.
  SetBoxText(gammaBox_, layer.gamma < 0 ? wxString("None") : wxString::Format("%.1f", layer.gamma));
  // A zoom of 1.5 shows "150%". SetBoxText selects it only when that text is one of the list
  // items.
  SetBoxText(zoomBox_, wxString::Format("%d%%", int(std::trunc(layer.zoom * 100.0f))));
  showEarthBox_->SetValue(layer.showEarth);
  // The alignment checkbox is always ticked again, not read from the layer.
  showAlignmentBox_->SetValue(true);
}
