#pragma once
// The animation window: one picture of a region of a layer for every
// processed image, to step through, prune, nudge into register, play and
// save as a GIF or an animated PNG. Frames are taken at full resolution
// (the processed picture's own pixels) or at the layer's display zoom, as
// chosen while the window holds its first frame only. The canvas
// (SingleImageFrameDisplay) shows the current frame at its offset, reduced
// to fit the room beside the main window's picture, with a cross hair
// through the middle of the view when asked. "Play" loops the frames on a
// timer at the animation interval. GUI thread only.

#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/scrolwin.h>

#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

#include "core/animation/animation_frames.h"
#include "gui/animation/animation_export.h"
#include "core/settings/layer_settings.h"
#include "core/settings/pointer_list.h"
#include "gui/canvas/layer_host.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxGauge;
class wxSlider;
class wxStaticText;
struct Preferences;

// What the animation window needs of the main window.
class AnimationHost {
 public:
  virtual const Preferences& GetPreferences() const = 0;
  virtual std::string GetApplicationFolder() const = 0;
  // Writes into the program's log (GUI thread only).
  virtual Reporter Log() const = 0;
  // The window is closing: the host forgets it and lets "Start" be used again.
  virtual void AnimationFinished() = 0;
  // Where the main window's picture is on the screen: the window is placed
  // beside it rather than over it.
  virtual wxRect GetPictureArea() const = 0;

 protected:
  ~AnimationHost() = default;
};

enum AnimationId {
  ID_ANIMATION_SLIDER = 130,
  ID_ANIMATION_PLAY = 131,
  ID_ANIMATION_RESOLUTION = 132,
  ID_ANIMATION_SAVE = 133,
  ID_ANIMATION_DELETE = 134,
  ID_ANIMATION_ADD = 135,
  ID_ANIMATION_CROSS_HAIRS = 144,
};

class SingleImageFrameDisplay : public wxScrolledWindow {
 public:
  SingleImageFrameDisplay(wxWindow* parent, const wxSize& size);
  // Shows a picture drawn at the offset, which the canvas changes in place;
  // a drag under way ends.
  void Show(const wxImage& picture, FrameOffset* offset);
  void SetCrossHairs(bool show);
  // Pictures are drawn at this scale (1, or less for frames larger than the
  // view); offsets stay in frame pixels. Takes effect at the next Show.
  void SetViewScale(float scale) { viewScale_ = scale; }
  float GetViewScale() const { return viewScale_; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent&) {}
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftDoubleClick(wxMouseEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnKeyDown(wxKeyEvent& event);

  std::unique_ptr<wxBitmap> bitmap_;
  FrameOffset* offset_ = nullptr;
  bool showCrossHairs_ = false;
  int lastMouseX_ = -1, lastMouseY_ = -1;  // where the drag began; -1 when none is under way
  FrameOffset dragStart_;                   // the offset when it began
  float viewScale_ = 1.0f;

  wxDECLARE_EVENT_TABLE();
};

class AnimationDialog : public wxDialog, public NewImageListener {
 public:
  // zoom: the layer's zoom now, the scale of frames at the display zoom.
  AnimationDialog(wxWindow* parent, AnimationHost& host, const wxImage* source, const ImageRegion& region,
                  float zoom);
  ~AnimationDialog() override;

  // Adds a frame of the picture as it is now; refused, with a note in the
  // window and the log, when the frames would outgrow the budget
  // (kAnimationFrameBudget unless a test sets another).
  void AddFrame();
  void SetFrameBudget(long long bytes) { frameBudget_ = bytes; }
  wxString GetMemoryNote() const;
  void DeleteFrame();
  void StepFrame(int delta);
  void UpdateLabel();
  // Saves the animation. A GIF is reduced to its colours and written, an
  // animated PNG assembled by apngasm, on a worker thread, which may take a
  // minute: meanwhile the window (and the main window's watcher) go on, a
  // bar shows that the save runs, and another save is refused until it
  // ends. Closing the window meanwhile lets the save finish; its result then
  // goes to the log.
  void SaveAnimation();
  // Frames added or deleted since the last save (or since the start).
  bool HasUnsavedFrames() const { return unsaved_; }
  // True when the window may close: nothing unsaved, or the user said so.
  bool ConfirmClose();
  bool IsSaving() const { return saving_ != nullptr; }
  void OnNewImage(ImageViewer& layer) override;
  // The frames' resolution can be changed while the window holds one frame:
  // that frame is taken again from the picture as it is now. false (and
  // nothing changes) once there are more.
  bool SetResolution(FrameResolution resolution);
  FrameResolution GetResolution() const { return resolution_; }
  // Play loops the frames, one every animation interval, until Stop; taking
  // hold of the frame (a click, a nudge, a step, the slider) stops it too.
  void Play();
  void Stop();
  bool IsPlaying() const { return playTimer_.IsRunning(); }

  // For tests.
  int GetCount() const { return count_; }
  int GetCurrent() const { return current_; }
  const wxImage& GetFrame(int i) const { return frames_[size_t(i)]; }
  FrameOffset GetOffset(int i) const { return *offsets_.Get(i); }
  wxString GetLabelText() const;
  const std::string& GetAnimationName() const { return name_; }
  SingleImageFrameDisplay* GetDisplay() const { return display_; }
  // The output frames of BuildOutputFrames, for tests.
  std::vector<FrameOffset> Offsets() const;

 private:
  wxImage MakePicture() const;
  void ShowCurrent();
  // Sizes the canvas for the frames (reduced to the room there is) and the window around it.
  void FitView();
  void OnSlider(wxScrollEvent& event);
  void OnCrossHairs(wxCommandEvent& event);
  void OnAdd(wxCommandEvent&) { AddFrame(); }
  void OnDelete(wxCommandEvent&) { DeleteFrame(); }
  void OnSave(wxCommandEvent&) { SaveAnimation(); }
  void OnPlay(wxCommandEvent&) { IsPlaying() ? Stop() : Play(); }
  void OnPlayTick(wxTimerEvent& event);
  void OnResolution(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void ApngSaved(const ApngJob& job, bool ok, const std::string& error);
  void GifSaved(bool ok, const std::string& error);
  // The bar and the Save button while a save runs on its worker, and after.
  void ShowSaving();
  void EndSaving();
  void OnSaveProgress(wxTimerEvent& event);

  AnimationHost& host_;
  SingleImageFrameDisplay* display_ = nullptr;
  const wxImage* source_;
  ImageRegion region_;
  float zoom_;
  FrameResolution resolution_ = FrameResolution::Full;
  wxSize maxView_;  // the largest canvas that leaves the picture clear
  wxChoice* resolutionChoice_ = nullptr;
  wxStaticText* viewNote_ = nullptr;    // the scale the frames are shown at, when reduced
  wxStaticText* memoryNote_ = nullptr;  // said when a frame was refused for memory
  long long frameBudget_ = kAnimationFrameBudget;
  wxButton* playButton_ = nullptr;
  wxTimer playTimer_;
  std::vector<wxImage> frames_;
  PointerList<FrameOffset> offsets_{256};
  FrameOffset* lastAdded_ = nullptr;
  wxSlider* slider_ = nullptr;
  wxStaticText* label_ = nullptr;
  wxCheckBox* crossHairs_ = nullptr;
  std::string name_;
  int current_ = 0;
  int count_ = 1;
  bool unsaved_ = false;
  // While an animation is being written: who to tell when it ends (the
  // worker's result finds no window once this one is gone).
  struct SaveWatch {
    AnimationDialog* owner;
  };
  std::shared_ptr<SaveWatch> saving_;
  wxGauge* saveProgress_ = nullptr;
  wxTimer saveTimer_;

  wxDECLARE_EVENT_TABLE();
};
