#pragma once
// The frame picker: before a "User selection" video is stacked, the user
// marks the frames to stack on a contact sheet of the first hundred frames
// (square thumbnails of the alignment region, ten by ten). Shift-click or
// double-click marks and unmarks a frame; the wheel zooms the sheet and a
// drag moves it. GUI thread only; the layer's worker is not running.

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/scrolwin.h>

#include <vector>

#include "core/settings/layer_settings.h"

class SER_Reader;

constexpr int kPickableFrames = 100;

class FramePicker : public wxScrolledWindow {
 public:
  // Builds the sheet from the reader's first frames (only the thumbnails'
  // rows are read), in a square canvas of the given side.
  FramePicker(wxWindow* parent, const SER_Reader& reader, const ImageRegion& alignment, int side);

  // The marked frame indices, ascending.
  std::vector<int> GetSelection() const;

  // The square the thumbnails show, from an alignment region: centred on it,
  // of the region's smaller side.
  static ImageRegion ThumbnailSquare(const ImageRegion& alignment);

  int GetThumbSize() const { return thumbSize_; }
  const wxBitmap& GetSheet() const { return sheet_; }
  // Toggles the thumbnail under a canvas position; false when it is off the grid.
  bool Toggle(int x, int y);
  float GetZoom() const { return zoom_; }
  bool IsHintShown() const { return !selectionChanged_; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent&) {}
  void OnWheel(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftDoubleClick(wxMouseEvent& event);
  void OnChar(wxKeyEvent& event);

  int frameCount_ = 0;
  ImageRegion region_;
  wxBitmap sheet_;
  int thumbSize_ = 1;
  bool selected_[kPickableFrames] = {};
  float zoom_ = 1.0f;
  int lastMouseX_ = -1, lastMouseY_ = -1;
  int panX_ = 0, panY_ = 0;
  bool selectionChanged_ = false;

  wxDECLARE_EVENT_TABLE();
};

class FramePickerDialog : public wxDialog {
 public:
  // frames receives the marked indices on "Ok" (at most maximum of them);
  // it is emptied at once, so "Cancel" or the close box leave it empty.
  FramePickerDialog(wxWindow* parent, const SER_Reader& reader, const ImageRegion& alignment, int maximum,
                    std::vector<int>& frames);
  FramePicker* GetPicker() const { return picker_; }
  // What "Ok" does.
  void Confirm();

 private:
  void OnOk(wxCommandEvent&) { Confirm(); }

  FramePicker* picker_ = nullptr;
  int maximum_;
  std::vector<int>& frames_;
};
