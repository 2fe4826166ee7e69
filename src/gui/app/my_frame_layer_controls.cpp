// The main window's layer controls: each acts on the current layer, the
// layer of the selected notebook page. Numbers are read from the controls
// with the locale-free number reader.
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
#include "core/settings/number_text.h"
#include "core/settings/zoom.h"
#include "gui/app/my_frame.h"
#include "gui/canvas/canvas.h"
#include "gui/common/drop_down_list.h"


namespace {

// The leading decimal number of a control's text ("None" reads 0, "+2" reads 2).
float ReadNumber(const wxString& text) { return float(LeadingNumber(text.utf8_str().data())); }

// Shows text in a read-only list: its item when it is one, else the text
// itself with no item selected (an empty name shows empty). Clearing the
// selection alone would leave the previous text on show, and the handlers
// read the shown text.
template <typename Box>
void SetBoxText(Box* box, const wxString& text) {
  int index = box->FindString(text, true);
  if (index != wxNOT_FOUND) {
    box->SetSelection(index);
    return;
  }
  box->SetSelection(wxNOT_FOUND);
  box->ChangeValue(text);
}

}  // namespace

void MyFrame::SetSlider(int index, int value) {
  sliders_[index]->SetValue(value);
  sliderLabels_[index]->SetLabel(wxString::Format("%.1f", value / 10.0));
}

void MyFrame::OnColourSlider(wxScrollEvent& event) {
  int index = event.GetId() - ID_RED;
  if (index < 0 || index > 2) return;
  SetSlider(index, event.GetPosition());
}

void MyFrame::OnColourSet(wxHyperlinkEvent&) {
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  viewer->SetColour(ReadNumber(sliderLabels_[0]->GetLabel()), ReadNumber(sliderLabels_[1]->GetLabel()),
                    ReadNumber(sliderLabels_[2]->GetLabel()));
}

void MyFrame::OnColourReset(wxHyperlinkEvent&) {
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  for (int i = 0; i < 3; ++i) SetSlider(i, 5);
  viewer->SetColour(0, 0, 0);
  SetBoxText(colourPresetBox_, "None");
}

void MyFrame::OnColourPreset(wxCommandEvent&) {
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  wxString name = colourPresetBox_->GetValue();
  if (name.empty()) return;
  float gains[3] = {0.5f, 0.5f, 0.5f};
  FindColourPreset(*ini_, name.utf8_str().data(), gains[0], gains[1], gains[2]);
  for (int i = 0; i < 3; ++i) SetSlider(i, int(std::trunc(gains[i] * 10.0f)));
  viewer->SetColour(gains[0], gains[1], gains[2]);
}

// A preset picked while the strength is 0.0 (the first-run value) would
// sharpen with a kernel of zeros, a black picture: the strength becomes 1.0,
// and the status line says so.
void MyFrame::OnSharpen(wxCommandEvent& event) {
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  const wxString preset = sharpenBox_->GetValue();
  if (event.GetId() == ID_SHARPEN_ALGORITHM && !preset.empty() && preset != "None" &&
      ReadNumber(strengthBox_->GetValue()) == 0.0f) {
    SetBoxText(strengthBox_, "1.0");
    SetStatus("Sharpen strength set to 1.0: at 0.0 a sharpen preset turns the picture black");
  }
  viewer->SetSharpen(preset.utf8_str().data(), ReadNumber(strengthBox_->GetValue()));
}

void MyFrame::OnNoiseReduction(wxCommandEvent&) {
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  viewer->SetDenoise(noiseBox_->GetValue().utf8_str().data());
}

void MyFrame::ApplyDiskOptions(ImageViewer* viewer) {
  viewer->SetDiskOptions(blackoutBox_->GetValue(), showOutlineBox_->GetValue());
}

void MyFrame::OnShowDiskOutline(wxCommandEvent&) {
  if (ImageViewer* viewer = GetCurrentViewer()) ApplyDiskOptions(viewer);
}

void MyFrame::OnContrastGamma(wxCommandEvent&) {
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  ApplyDiskOptions(viewer);
  wxString gamma = gammaBox_->GetValue();
  viewer->SetContrastGamma(ReadNumber(contrastBox_->GetValue()),
                           gamma == "None" ? -1.0f : ReadNumber(gamma));
}

void MyFrame::OnZoom(wxCommandEvent&) {
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  const float newZoom = ReadNumber(zoomBox_->GetValue()) / 100.0f;
  const float oldZoom = viewer->GetSettings().zoom;
  int x = 0, y = 0;
  viewer->GetPan(x, y);
  // Without a zoom to scale from, the view starts again at the top left.
  viewer->SetZoom(newZoom, ScalePanForZoom(x, oldZoom, newZoom), ScalePanForZoom(y, oldZoom, newZoom));
}

void MyFrame::OnShowEarth(wxCommandEvent&) {
  if (ImageViewer* viewer = GetCurrentViewer()) viewer->SetShowEarth(showEarthBox_->GetValue());
}

void MyFrame::OnShowAlignmentRegion(wxCommandEvent&) {
  if (ImageViewer* viewer = GetCurrentViewer())
    viewer->ShowAlignmentRegion(showAlignmentBox_->GetValue());
}

void MyFrame::OnShowAlignmentPoints(wxCommandEvent&) {
  if (ImageViewer* viewer = GetCurrentViewer()) viewer->SetShowAlignmentPoints(showPointsBox_->GetValue());
}

void MyFrame::OnShowRoi(wxCommandEvent&) {
  if (ImageViewer* viewer = GetCurrentViewer()) viewer->ShowRoi(showRoiBox_->GetValue());
}

void MyFrame::OnPageChanged(wxBookCtrlEvent& event) {
  event.Skip();
  ImageViewer* viewer = GetViewer(event.GetSelection());
  if (!viewer) return;
  if (viewer->GetKind() == LayerKind::Composite) {
    EnableLayerControls(false);
    return;
  }
  EnableLayerControls(true);
  LoadControlsFromLayer(viewer->GetSettings());
}

// The window's own colours (yellow and white texts) would hide the
// toolkit's disabled look: disabled texts are drawn grey instead.
void MyFrame::EnableLayerControls(bool enable) {
  wxWindow* controls[] = {sliders_[0],   sliders_[1],    sliders_[2],     setLink_,
                          resetLink_,    sharpenBox_,    strengthBox_,    noiseBox_,
                          showOutlineBox_, blackoutBox_, contrastBox_,    gammaBox_,
                          clearDiskLink_, animationStartButton_, clearRoiLink_};
  const wxColour grey(150, 150, 150);
  const wxColour yellow = enable ? *wxYELLOW : grey;
  for (wxWindow* control : controls) {
    if (!control) continue;
    control->Enable(enable);
    if (auto* link = dynamic_cast<wxGenericHyperlinkCtrl*>(control)) {
      link->SetNormalColour(yellow);
      link->SetHoverColour(yellow);
      link->SetVisitedColour(yellow);
    } else if (dynamic_cast<wxCheckBox*>(control)) {
      control->SetForegroundColour(yellow);
    }
    control->Refresh();
  }
  for (wxStaticText* label : sliderLabels_) {
    if (label) label->SetForegroundColour(yellow);
  }
  for (wxWindow* caption : layerCaptions_) {
    caption->SetForegroundColour(enable ? *wxWHITE : grey);
    caption->Refresh();
  }
}

void MyFrame::LoadControlsFromLayer(const LayerSettings& layer) {
  if (!sliders_[0]) return;
  const float gains[3] = {layer.red, layer.green, layer.blue};
  for (int i = 0; i < 3; ++i) SetSlider(i, int(std::trunc(gains[i] * 10.0f)));
  // No filter named is no filter: "None", as the lists say it (the first run
  // names none).
  auto filterText = [](const char* name) { return name[0] ? wxString::FromUTF8(name) : wxString("None"); };
  SetBoxText(sharpenBox_, filterText(layer.sharpenFilter));
  SetBoxText(strengthBox_, wxString::Format("%.1f", layer.sharpenStrength));
  SetBoxText(noiseBox_, filterText(layer.denoiseFilter));
  showOutlineBox_->SetValue(layer.showDiskOutline);
  blackoutBox_->SetValue(layer.blackoutDisk);
  int level = int(std::trunc(layer.contrast));
  contrastBox_->SetSelection(level >= 0 && level < int(contrastBox_->GetCount()) ? level : wxNOT_FOUND);
  // A gamma of 0 (the first run's) does nothing, as "None" does.
  SetBoxText(gammaBox_, layer.gamma > 0 ? wxString::Format("%.1f", layer.gamma) : wxString("None"));
  SetBoxText(zoomBox_, wxString::Format("%d%%", int(std::trunc(layer.zoom * 100.0f))));
  showEarthBox_->SetValue(layer.showEarth);
  showPointsBox_->SetValue(layer.showAlignmentPoints);
  showAlignmentBox_->SetValue(true);
}
