/*
 * Holds the frames of an animation cut from one region of the host's picture, and lets the user
 * line them up and save them. frames_ and offsets_ run in parallel, indexed by current_ from 0 to
 * count_-1; the canvas keeps a raw pointer to the current offset and edits it in place while the
 * user drags or presses arrow keys. New frames come from the host through OnNewImage, and the
 * slider, the ',' and '.' keys and the play timer move current_. Saving cuts the frames on this
 * thread and writes them on a detached worker. The worker reports back through a shared SaveWatch
 * whose owner is cleared when the dialog is destroyed.
 */
#include "gui/animation/animation_dialog.h"

#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/gbsizer.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/gauge.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <thread>

#include "core/animation/apng_file.h"
#include "core/common/text.h"
#include "core/common/window_place.h"
#include "core/settings/preferences.h"
#include "gui/animation/animation_export.h"
#include "gui/common/log.h"
#include "gui/common/message.h"
#include "gui/common/placement.h"
#include "gui/common/style.h"

// ---- the canvas ------------------------------------------------------------

wxBEGIN_EVENT_TABLE(SingleImageFrameDisplay, wxScrolledWindow)
  EVT_PAINT(SingleImageFrameDisplay::OnPaint)
  EVT_ERASE_BACKGROUND(SingleImageFrameDisplay::OnEraseBackground)
  EVT_LEFT_DOWN(SingleImageFrameDisplay::OnLeftDown)
  EVT_LEFT_UP(SingleImageFrameDisplay::OnLeftUp)
  EVT_MOTION(SingleImageFrameDisplay::OnMotion)
  EVT_LEFT_DCLICK(SingleImageFrameDisplay::OnLeftDoubleClick)
  EVT_CHAR(SingleImageFrameDisplay::OnChar)
  EVT_KEY_DOWN(SingleImageFrameDisplay::OnKeyDown)
wxEND_EVENT_TABLE()

SingleImageFrameDisplay::SingleImageFrameDisplay(wxWindow* parent, const wxSize& size)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, size) {
  // The paint handler fills the whole client area itself. wxAutoBufferedPaintDC needs the paint
  // background style on some platforms.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetMinSize(size);
}

// A bitmap is built once per frame shown. It is scaled down only when the view scale is below 1;
// for example, a 1000 x 500 frame at 0.37 becomes 370 x 185. The offset pointer points into the
// dialog's list and is not owned here. The mouse state is reset so that a press made on the
// previous frame cannot drag this one.
void SingleImageFrameDisplay::Show(const wxImage& picture, FrameOffset* offset) {
  if (viewScale_ < 1.0f) {
    const int width = std::max(1, int(picture.GetWidth() * viewScale_));
    const int height = std::max(1, int(picture.GetHeight() * viewScale_));
    bitmap_ = std::make_unique<wxBitmap>(picture.Scale(width, height, wxIMAGE_QUALITY_BILINEAR));
  } else {
    bitmap_ = std::make_unique<wxBitmap>(picture);
  }
  offset_ = offset;
  lastMouseX_ = lastMouseY_ = -1;
  Refresh(true);
}

void SingleImageFrameDisplay::SetCrossHairs(bool show) {
  showCrossHairs_ = show;
  Refresh(false);
}

// Offsets are kept in the picture's own pixels and scaled to the view when drawn: dx 10 at a scale
// of 0.5 is drawn 5 pixels right. The white outline marks the frame's edges wherever it has been
// moved.
void SingleImageFrameDisplay::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetBrush(*wxBLACK_BRUSH);
  dc.SetPen(*wxBLACK_PEN);
  dc.DrawRectangle(0, 0, size.x, size.y);
  // Until Show has been called, only the black background is drawn.
  if (!bitmap_ || !offset_) return;
  const int x = int(std::lround(offset_->dx * viewScale_)), y = int(std::lround(offset_->dy * viewScale_));
  dc.DrawBitmap(*bitmap_, x, y);
  if (showCrossHairs_) {
    dc.SetPen(*wxRED_PEN);
    dc.DrawLine(size.x / 2, 0, size.x / 2, size.y);
    dc.DrawLine(0, size.y / 2, size.x, size.y / 2);
  }
  dc.SetPen(*wxWHITE_PEN);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(x, y, bitmap_->GetWidth(), bitmap_->GetHeight());
}

namespace {

// The canvas's window, told that the user took hold of the frame.
void StopPlaying(wxWindow* canvas) {
  // The dynamic_cast gives null when the parent is not an AnimationDialog, and then nothing
  // happens.
  if (AnimationDialog* dialog = dynamic_cast<AnimationDialog*>(canvas->GetParent())) dialog->Stop();
}

}  // namespace

// Keeps the press point and the offset at the press. Motion then computes from that start, so
// small steps do not add up rounding.
void SingleImageFrameDisplay::OnLeftDown(wxMouseEvent& event) {
  SetFocus();
  StopPlaying(this);
  lastMouseX_ = event.GetX();
  lastMouseY_ = event.GetY();
  if (offset_) dragStart_ = *offset_;
}

void SingleImageFrameDisplay::OnLeftUp(wxMouseEvent&) {
  lastMouseX_ = lastMouseY_ = -1;
  Refresh(true);
}

void SingleImageFrameDisplay::OnMotion(wxMouseEvent& event) {
  // lastMouseX_ is negative unless a press began in this canvas, because Show and OnLeftUp reset
  // it. Drags that start elsewhere are therefore ignored.
  if (!event.Dragging() || lastMouseX_ < 0 || lastMouseY_ < 0 || !offset_) return;
  *offset_ = DraggedOffset(dragStart_, event.GetX() - lastMouseX_, event.GetY() - lastMouseY_, viewScale_);
  Refresh(true);
}

// Puts the frame back at the default offset. It also sets the drag start, so that a drag that
// follows moves from there.
void SingleImageFrameDisplay::OnLeftDoubleClick(wxMouseEvent& event) {
  lastMouseX_ = event.GetX();
  lastMouseY_ = event.GetY();
  dragStart_ = FrameOffset();
  if (offset_) *offset_ = FrameOffset();
  Refresh(true);
}

void SingleImageFrameDisplay::OnChar(wxKeyEvent& event) {
  AnimationDialog* dialog = dynamic_cast<AnimationDialog*>(GetParent());
  if (!dialog) return;
  // ',' steps back a frame and '.' steps forward; StepFrame ignores a step past either end.
  if (event.GetUnicodeKey() == ',') dialog->StepFrame(-1);
  if (event.GetUnicodeKey() == '.') dialog->StepFrame(+1);
}

// Arrows nudge the frame by a pixel, by ten with Shift; characters go on to OnChar.
void SingleImageFrameDisplay::OnKeyDown(wxKeyEvent& event) {
  // Keys that carry a character are skipped on, so that EVT_CHAR reaches OnChar. Arrow keys carry
  // none and are handled here.
  if (event.GetUnicodeKey() != WXK_NONE) {
    event.Skip();
    return;
  }
  const int step = event.ShiftDown() ? 10 : 1;
  const int code = event.GetKeyCode();
  // Playback stops first, so the timer does not swap frames while this one is being nudged.
  if (code == WXK_LEFT || code == WXK_RIGHT || code == WXK_UP || code == WXK_DOWN) StopPlaying(this);
  if (offset_) {
    switch (code) {
      case WXK_LEFT: offset_->dx -= step; break;
      case WXK_RIGHT: offset_->dx += step; break;
      case WXK_UP: offset_->dy -= step; break;
      case WXK_DOWN: offset_->dy += step; break;
      default: break;
    }
  }
  Refresh(false);
}

// ---- the window -------------------------------------------------------------

wxBEGIN_EVENT_TABLE(AnimationDialog, wxDialog)
  EVT_COMMAND_SCROLL(ID_ANIMATION_SLIDER, AnimationDialog::OnSlider)
  EVT_CHECKBOX(ID_ANIMATION_CROSS_HAIRS, AnimationDialog::OnCrossHairs)
  EVT_BUTTON(ID_ANIMATION_ADD, AnimationDialog::OnAdd)
  EVT_BUTTON(ID_ANIMATION_DELETE, AnimationDialog::OnDelete)
  EVT_BUTTON(ID_ANIMATION_SAVE, AnimationDialog::OnSave)
  EVT_BUTTON(ID_ANIMATION_PLAY, AnimationDialog::OnPlay)
  EVT_CHOICE(ID_ANIMATION_RESOLUTION, AnimationDialog::OnResolution)
  EVT_CLOSE(AnimationDialog::OnClose)
wxEND_EVENT_TABLE()

namespace {

// The smallest canvas, however little room the picture leaves.
const wxSize kSmallestView(240, 120);
// Room kept for the window's title bar, which the window manager adds, and
// a gap between the window and the picture.
const int kTitleBar = 40;
const int kGap = 8;

}  // namespace

// maxView_ takes its width from the room beside the picture, with a floor of kSmallestView.x. For
// example, 600 pixels of room gives 592, and 200 gives 240. The dialog starts with one frame of
// the region and a default offset.
AnimationDialog::AnimationDialog(wxWindow* parent, AnimationHost& host, const wxImage* source,
                                 const ImageRegion& region, float zoom)
    : wxDialog(parent, wxID_ANY, wxString::Format("Animation: %s", AnimationTitleText(time(nullptr))),
               wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      host_(host),
      source_(source),
      region_(region),
      zoom_(zoom) {
  // The list owns the FrameOffsets added to it with new, here and in AddFrame. The canvas and
  // lastAdded_ only point into it.
  offsets_.SetOwnsItems(true);
  name_ = AnimationName(time(nullptr));
  SetBackgroundColour(kPanelBackground);
  SetForegroundColour(*wxWHITE);

  // As wide as the room beside the picture; the height is settled below.
  const ScreenBox area = ScreenAreaOf(parent);
  const wxRect picture = host_.GetPictureArea();
  maxView_ = wxSize(std::max(kSmallestView.x, RoomBesidePicture(area, BoxOf(picture)) - kGap), area.height);

  frames_.push_back(MakePicture());
  offsets_.Add(new FrameOffset());
  display_ = new SingleImageFrameDisplay(this, kSmallestView);

  wxStaticText* resolutionLabel = new wxStaticText(this, wxID_ANY, "Frames");
  resolutionLabel->SetForegroundColour(*wxWHITE);
  resolutionChoice_ = new wxChoice(this, ID_ANIMATION_RESOLUTION);
  // Entry 0 is Full and entry 1 is DisplayZoom. OnResolution and SetResolution rely on this order,
  // and each entry shows the size its frames would have.
  for (FrameResolution r : {FrameResolution::Full, FrameResolution::DisplayZoom}) {
    int width = 0, height = 0;
    FramePictureSize(region_.width, region_.height, FrameScale(r, zoom_), width, height);
    resolutionChoice_->Append(r == FrameResolution::Full
                                  ? wxString::Format("Full resolution (%d x %d)", width, height)
                                  : wxString::Format("Display zoom %d%% (%d x %d)", int(std::lround(zoom_ * 100)),
                                                     width, height));
  }
  resolutionChoice_->SetSelection(0);
  resolutionChoice_->SetToolTip("The size the frames are taken at: the picture's own pixels, or as the layer shows "
                                "them. It can be changed while the animation holds one frame.");
  viewNote_ = new wxStaticText(this, wxID_ANY, "shown at 100%");
  viewNote_->SetForegroundColour(*wxWHITE);
  viewNote_->SetToolTip("Frames larger than the room beside the picture are shown reduced; they are saved whole.");

  // The range is 0 to 1 even with one frame; OnSlider clamps the value to the frames that exist.
  slider_ = new wxSlider(this, ID_ANIMATION_SLIDER, 0, 0, 1, wxDefaultPosition, wxSize(300, 20),
                         wxSL_HORIZONTAL | wxSL_AUTOTICKS);
  // GTK draws a slider with ticks taller than 20 pixels; squeezed it shows nothing.
  slider_->SetMinSize(wxSize(300, std::max(20, slider_->GetBestSize().y)));
  // The placeholder text is replaced by UpdateLabel below; the label's size is fixed at 200
  // pixels.
  label_ = new wxStaticText(this, wxID_ANY, "100 of 100", wxDefaultPosition, wxSize(200, -1),
                            wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
  label_->SetForegroundColour(*wxWHITE);
  crossHairs_ = new wxCheckBox(this, ID_ANIMATION_CROSS_HAIRS, "Show cross hairs");
  crossHairs_->SetForegroundColour(*wxWHITE);
  wxButton* add = new wxButton(this, ID_ANIMATION_ADD, "Add");
  add->SetToolTip("Adds the current displayed image");
  wxButton* remove = new wxButton(this, ID_ANIMATION_DELETE, "Delete");
  remove->SetToolTip("Deletes the current frame");
  wxButton* save = new wxButton(this, ID_ANIMATION_SAVE, "Save");
  save->SetToolTip("Save the animation as a gif file");
  playButton_ = new wxButton(this, ID_ANIMATION_PLAY, "Play");
  playButton_->SetToolTip("Plays the frames over and over at the animation interval; Stop ends it");
  memoryNote_ = new wxStaticText(this, wxID_ANY, "");
  memoryNote_->SetForegroundColour(wxColour(255, 160, 60));

  current_ = 0;
  count_ = 1;
  UpdateLabel();

  wxGridBagSizer* grid = new wxGridBagSizer(0, 0);
  wxBoxSizer* resolutionRow = new wxBoxSizer(wxHORIZONTAL);
  resolutionRow->Add(resolutionLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
  resolutionRow->Add(resolutionChoice_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
  resolutionRow->Add(viewNote_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
  grid->Add(resolutionRow, wxGBPosition(0, 0), wxDefaultSpan, wxALIGN_CENTER | wxALL, 3);
  grid->Add(display_, wxGBPosition(1, 0), wxDefaultSpan, wxALIGN_CENTER);
  grid->Add(slider_, wxGBPosition(2, 0), wxDefaultSpan, wxALIGN_CENTER);
  wxBoxSizer* labelRow = new wxBoxSizer(wxHORIZONTAL);
  labelRow->Add(label_, 0, wxALL, 2);
  labelRow->Add(crossHairs_, 0, wxALL, 2);
  grid->Add(labelRow, wxGBPosition(3, 0), wxDefaultSpan, wxALIGN_CENTER | wxALL, 5);
  wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
  for (wxButton* b : {add, remove, save, playButton_}) buttons->Add(b, 0, wxALL, 2);
  grid->Add(buttons, wxGBPosition(4, 0), wxDefaultSpan, wxALIGN_CENTER | wxALL, 5);
  // Shown while an animated PNG is being written; its room stays, so the
  // window keeps its size while saving.
  saveProgress_ = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(300, 12));
  saveProgress_->SetToolTip("The animated PNG is being written");
  grid->Add(saveProgress_, wxGBPosition(5, 0), wxDefaultSpan, wxALIGN_CENTER | wxALL | wxRESERVE_SPACE_EVEN_IF_HIDDEN,
            2);
  saveProgress_->Hide();
  grid->Add(memoryNote_, wxGBPosition(6, 0), wxDefaultSpan, wxALIGN_CENTER | wxALL, 2);
  memoryNote_->Hide();
  // Each timer has its own id, so the two Bind calls route their ticks to different handlers.
  saveTimer_.SetOwner(this);
  Bind(wxEVT_TIMER, &AnimationDialog::OnSaveProgress, this, saveTimer_.GetId());
  playTimer_.SetOwner(this);
  Bind(wxEVT_TIMER, &AnimationDialog::OnPlayTick, this, playTimer_.GetId());
  SetSizer(grid);
  // The first fit measures how tall the controls are around the canvas.
  FitView();
  // The canvas as tall as the screen leaves beside the other controls.
  const int controls = GetSize().y - display_->GetSize().y;
  // For example, with a dialog 500 high and a canvas 300 high the controls take 200. On a
  // 1080-high screen area the canvas may then grow to 1080 - 200 - 40 = 840.
  maxView_.y = std::max(kSmallestView.y, area.height - controls - kTitleBar);
  FitView();
  PlaceBesidePicture(this, picture);
}

// Uses frames_[0], since all frames share one size once a second frame exists. Clearing the old
// minimum size lets SetSizeHints shrink the dialog as well as grow it. ShowCurrent at the end
// rebuilds the canvas bitmap at the new scale.
void AnimationDialog::FitView() {
  const wxSize frame = frames_[0].GetSize();
  const float scale = ViewScale(frame.x, frame.y, maxView_.x, maxView_.y);
  display_->SetViewScale(scale);
  const wxSize view(std::max(1, int(frame.x * scale)), std::max(1, int(frame.y * scale)));
  display_->SetMinSize(view);
  display_->SetSize(view);
  // The percentage is truncated, so a scale of 0.374 reads "shown at 37%". At full size the note
  // is empty.
  viewNote_->SetLabel(scale < 1.0f ? wxString::Format("shown at %d%%", int(scale * 100)) : wxString());
  SetMinSize(wxDefaultSize);
  GetSizer()->SetSizeHints(this);
  Layout();
  ShowCurrent();
}

AnimationDialog::~AnimationDialog() {
  playTimer_.Stop();
  // The worker's callback holds its own copy of the watch. With owner cleared, it logs the result
  // instead of calling back into a destroyed dialog.
  if (saving_) saving_->owner = nullptr;
}

wxString AnimationDialog::GetLabelText() const { return label_->GetLabel(); }

// Empty while the note is hidden. The newlines inserted by Wrap become spaces, so AddFrame can
// compare the note against its unwrapped text.
wxString AnimationDialog::GetMemoryNote() const {
  if (!memoryNote_->IsShown()) return wxString();
  wxString text = memoryNote_->GetLabel();
  text.Replace("\n", " ");
  return text;
}

// The region is clipped to the source, and the part inside is scaled to the size for the chosen
// resolution. With no source, or no overlap, a black image of the region's size stands in. For a
// gif, the frame is already quantised here, so the canvas shows the GIF colours.
wxImage AnimationDialog::MakePicture() const {
  int width = 0, height = 0;
  FramePictureSize(region_.width, region_.height, FrameScale(resolution_, zoom_), width, height);
  wxImage picture;
  if (source_ && source_->IsOk()) {
    const wxRect inside = wxRect(region_.x, region_.y, region_.width, region_.height)
                              .Intersect(wxRect(0, 0, source_->GetWidth(), source_->GetHeight()));
    if (inside.width > 0 && inside.height > 0) picture = source_->GetSubImage(inside);
  }
  if (!picture.IsOk()) picture = wxImage(std::max(region_.width, 1), std::max(region_.height, 1));
  picture = picture.Scale(std::max(width, 1), std::max(height, 1), wxIMAGE_QUALITY_HIGH);
  if (strcmp(host_.GetPreferences().AnimationFileType, "gif") == 0) picture = QuantizeFrame(picture);
  return picture;
}

// current_ counts from 0, and the label counts from 1.
void AnimationDialog::UpdateLabel() { label_->SetLabel(wxString::Format("%d of %d", current_ + 1, count_)); }

// The canvas is handed the list's own offset, so dragging changes it in place.
void AnimationDialog::ShowCurrent() { display_->Show(frames_[size_t(current_)], offsets_.Get(current_)); }

void AnimationDialog::AddFrame() {
  const wxSize size = frames_[0].GetSize();
  // When the budget is full, the frame is refused. The text shows the budget in MB, for example a
  // frameBudget_ of 536870912 shifted by 20 gives 512. It is logged only when it differs from the
  // note already shown, so repeated refusals log once.
  if (!RoomForAnotherFrame(count_, FrameBytes(size.x, size.y), frameBudget_)) {
    const wxString text = wxString::Format(
        "Frame not added: %d frames of %d x %d fill the %lld MB kept for an animation. Save it and start another.",
        count_, size.x, size.y, frameBudget_ >> 20);
    if (GetMemoryNote() != text) host_.Log().Log(0, "%s", static_cast<const char*>(text.utf8_str()));
    memoryNote_->SetLabel(text);
    memoryNote_->Wrap(std::max(GetClientSize().x - 10, 200));
    memoryNote_->Show();
    Fit();
    KeepOnScreen(this);
    return;
  }
  // A new frame starts at the offset of the frame added last, so a drifting series needs only
  // small corrections. Without one, it starts at the default offset.
  FrameOffset* offset = new FrameOffset(lastAdded_ ? *lastAdded_ : FrameOffset());
  lastAdded_ = offset;
  offsets_.Add(offset);
  frames_.push_back(MakePicture());
  current_ = count_;
  ++count_;
  display_->Show(frames_.back(), offset);
  slider_->SetMax(std::max(count_ - 1, 1));  // the last frame at the end of the track
  slider_->SetValue(current_);
  unsaved_ = true;
  // Reopened by DeleteFrame when one frame is left.
  resolutionChoice_->Enable(false);  // all frames of an animation have one size
  UpdateLabel();
}

// A single frame cannot be deleted.
void AnimationDialog::DeleteFrame() {
  if (count_ == 1) {
    ShowMessage("Sorry, can't delete since there is only one frame!", wxOK | wxICON_INFORMATION, this);
    return;
  }
  // lastAdded_ is dropped when its offset is removed, so AddFrame does not copy from an offset
  // that has left the list.
  if (offsets_.Get(current_) == lastAdded_) lastAdded_ = nullptr;
  frames_.erase(frames_.begin() + current_);
  offsets_.RemoveAt(current_);
  offsets_.Compact();
  // Deleting the last frame moves current_ back one. For example, with count_ 3 and current_ 2,
  // current_ becomes 1; otherwise the next frame slides into current_'s index.
  if (current_ == count_ - 1) current_ = count_ - 2;
  --count_;
  slider_->SetMax(std::max(count_ - 1, 1));
  unsaved_ = true;
  resolutionChoice_->Enable(count_ == 1);
  // A deleted frame frees room in the budget, so the memory note no longer holds.
  if (memoryNote_->IsShown()) {
    memoryNote_->Hide();
    Layout();
  }
  slider_->SetValue(current_);
  UpdateLabel();
  ShowCurrent();
}

// Steps outside 0 to count_-1 are ignored rather than wrapped, but playback still stops.
void AnimationDialog::StepFrame(int delta) {
  Stop();
  const int index = current_ + delta;
  if (index < 0 || index >= count_) return;
  current_ = index;
  UpdateLabel();
  slider_->SetValue(index);
  ShowCurrent();
}

void AnimationDialog::OnSlider(wxScrollEvent&) {
  Stop();
  int index = slider_->GetValue();
  // With one frame the slider's range is 0 to 1, and a value of 1 would index past frames_.
  if (index >= count_) index = count_ - 1;
  current_ = index;
  UpdateLabel();
  ShowCurrent();
}

void AnimationDialog::OnCrossHairs(wxCommandEvent&) { display_->SetCrossHairs(crossHairs_->GetValue()); }

void AnimationDialog::OnNewImage(ImageViewer&) { AddFrame(); }

// Returns true at once when nothing changes, and false when more than one frame exists. Otherwise,
// frame 0 is rebuilt at the new size and its offset reset.
bool AnimationDialog::SetResolution(FrameResolution resolution) {
  if (resolution == resolution_) return true;
  if (count_ != 1) return false;
  resolution_ = resolution;
  resolutionChoice_->SetSelection(resolution == FrameResolution::Full ? 0 : 1);
  frames_[0] = MakePicture();
  *offsets_.Get(0) = FrameOffset();
  // The window keeps its top-right corner, beside the picture.
  const wxRect before = GetScreenRect();
  FitView();
  const wxSize after = GetSize();
  // Keeps the right edge where it was: GetRight is x+width-1, so a right edge of 1500 with a new
  // width of 400 puts x at 1100. The box is then kept on the screen area.
  const ScreenBox at =
      KeptOnArea(ScreenAreaOf(this), ScreenBox{before.GetRight() + 1 - after.x, before.y, after.x, after.y});
  Move(at.x, at.y);
  return true;
}

void AnimationDialog::OnResolution(wxCommandEvent&) {
  const FrameResolution chosen =
      resolutionChoice_->GetSelection() == 0 ? FrameResolution::Full : FrameResolution::DisplayZoom;
  // When the change is refused, the choice goes back to the resolution in use.
  if (!SetResolution(chosen)) resolutionChoice_->SetSelection(resolution_ == FrameResolution::Full ? 0 : 1);
}

void AnimationDialog::Play() {
  if (IsPlaying()) return;
  // The interval has a floor of 10 ms, so a preference of 0 still gives a working timer.
  playTimer_.Start(std::max(host_.GetPreferences().AnimationInterval, 10));
  playButton_->SetLabel("Stop");
}

void AnimationDialog::Stop() {
  if (!IsPlaying()) return;
  playTimer_.Stop();
  playButton_->SetLabel("Play");
}

void AnimationDialog::OnPlayTick(wxTimerEvent&) {
  current_ = NextPlayedFrame(current_, count_);
  slider_->SetValue(current_);
  UpdateLabel();
  ShowCurrent();
}

// Copies the offsets of the count_ frames in frame order, so the workers get values that later
// drags cannot change.
std::vector<FrameOffset> AnimationDialog::Offsets() const {
  std::vector<FrameOffset> offsets;
  for (int i = 0; i < count_; ++i) offsets.push_back(*offsets_.Get(i));
  return offsets;
}

void AnimationDialog::SaveAnimation() {
  // Only one save runs at a time; saving_ is set until the result comes back.
  if (saving_) {
    ShowMessage("The animation is still being saved: wait until it is done.", wxOK | wxICON_INFORMATION, this);
    return;
  }
  const Preferences& p = host_.GetPreferences();
  const bool apng = IsApngType(p.AnimationFileType);
  const std::string folder = TextOf(p.SnapshotFolder);
  if (!apng) {
    const std::string path = folder + "/" + name_ + ".gif";
    // The frames are cut here; reduced to the GIF's colours and written on
    // a worker, which alone holds the cut pictures (none shares its data
    // with a picture of this thread).
    auto cut = std::make_shared<std::vector<wxImage>>();
    // Cutting fails when the shifted frames share no area; nothing is written and no worker
    // starts.
    if (!CutOutputFrames(frames_, Offsets(), *cut)) {
      host_.Log().Log(0, "%s", "The frames share no area (moved too far apart)");
      ShowMessage("Unable to save animation!", wxOK | wxICON_INFORMATION, this);
      return;
    }
    ShowSaving();
    std::thread([cut, path, interval = p.AnimationInterval, watch = saving_, log = host_.Log()] {
      wxImageArray output;
      for (const wxImage& picture : *cut) output.Add(QuantizeFrame(picture));
      // The cut pictures and the output are released on the worker, before its result is queued.
      cut->clear();
      std::string failure;
      const bool ok = SaveGifAnimation(output, path, interval, failure);
      output.Clear();
      // CallAfter runs the report on the main thread, where the dialog, if still open, is told the
      // result.
      wxTheApp->CallAfter([watch, ok, failure, log, path] {
        if (watch->owner) {
          watch->owner->GifSaved(ok, failure);
        } else {
          log.Log(0, "%s", ok ? ("Saved " + path).c_str() : failure.c_str());
        }
      });
    }).detach();
    return;
  }
  wxImageArray output;
  const bool shared = BuildOutputFrames(frames_, Offsets(), output);
  // The error is preset so that a no-area failure reaches the log with that text; the || below
  // then skips PrepareApngAnimation.
  std::string error = shared ? "" : "The frames share no area (moved too far apart)";
  const std::string path = folder + "/" + name_ + ".png";
  ApngJob job;
  // The job is prepared on this thread, and only the assembly runs on the worker.
  if (!shared || !PrepareApngAnimation(output, path, p.AnimationInterval, host_.GetApplicationFolder(), job, error)) {
    host_.Log().Log(0, "%s", error.c_str());
    ShowMessage("Error creating animated png file!\n" + FromText(error.c_str()), wxOK | wxICON_ERROR, this);
    return;
  }
  // apngasm runs on a worker; its end comes back to this thread.
  ShowSaving();
  std::thread([job, watch = saving_, log = host_.Log()] {
    std::string failure;
    const bool ok = AssembleAnimatedPng(job.program, job.folder, job.frames, job.path, job.intervalMs, failure);
    wxTheApp->CallAfter([job, watch, ok, failure, log] {
      if (watch->owner) {
        watch->owner->ApngSaved(job, ok, failure);
      } else {
        log.Log(0, "%s", ok ? ("Saved " + ApngSavedText(job)).c_str() : failure.c_str());
      }
    });
  }).detach();
}

// The watch points back to this dialog until the result arrives or the dialog is destroyed. The
// Save button stays disabled and the gauge pulses every 100 ms meanwhile.
void AnimationDialog::ShowSaving() {
  saving_ = std::make_shared<SaveWatch>(SaveWatch{this});
  FindWindow(ID_ANIMATION_SAVE)->Enable(false);
  saveProgress_->Show();
  saveTimer_.Start(100);
  Layout();
}

void AnimationDialog::EndSaving() {
  // Releases the dialog's share of the watch; a pending callback keeps its own.
  saving_.reset();
  saveTimer_.Stop();
  saveProgress_->SetValue(0);
  saveProgress_->Hide();
  FindWindow(ID_ANIMATION_SAVE)->Enable(true);
  Layout();
}

// Only a successful save clears unsaved_, so closing asks again after a failure.
void AnimationDialog::GifSaved(bool ok, const std::string& error) {
  EndSaving();
  if (!ok) {
    host_.Log().Log(0, "%s", error.c_str());
    ShowMessage("Unable to save animation!", wxOK | wxICON_INFORMATION, this);
    return;
  }
  unsaved_ = false;
  ShowMessage("Your animation was saved to your SNAPSHOT folder!", wxOK | wxICON_INFORMATION, this);
}

void AnimationDialog::OnSaveProgress(wxTimerEvent&) { saveProgress_->Pulse(); }

void AnimationDialog::ApngSaved(const ApngJob& job, bool ok, const std::string& error) {
  EndSaving();
  if (!ok) {
    host_.Log().Log(0, "%s", error.c_str());
    ShowMessage("Error creating animated png file!\n" + FromText(error.c_str()), wxOK | wxICON_ERROR, this);
    return;
  }
  host_.Log().Log(0, "Saved %s", ApngSavedText(job).c_str());
  unsaved_ = false;
  wxString text = "Your animation was saved to your SNAPSHOT folder!";
  // With a single frame, the text from ApngSavedText is added to the message.
  if (job.frames == 1) text += "\n" + FromText(ApngSavedText(job).c_str());
  ShowMessage(text, wxOK | wxICON_INFORMATION, this);
}

bool AnimationDialog::ConfirmClose() {
  // Nothing to lose means no question is asked.
  if (!unsaved_) return true;
  return ShowMessage(wxString::Format("The animation's %d frames are not saved. Close it anyway?", count_),
                     wxYES_NO | wxICON_QUESTION, this) == wxYES;
}

void AnimationDialog::OnClose(wxCloseEvent& event) {
  // A close that cannot be vetoed skips the question and goes ahead.
  if (event.CanVeto() && !ConfirmClose()) {
    event.Veto();
    return;
  }
  Stop();
  // The host is told before the dialog is destroyed.
  host_.AnimationFinished();
  Destroy();
}
