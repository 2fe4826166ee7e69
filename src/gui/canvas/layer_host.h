#pragma once
// What an image layer needs of the window that holds it. The main window
// implements it and hands it to each layer it makes; tests hand their own.
// A layer never looks for the main window by itself.

#include <wx/string.h>

#include <string>

#include "core/app/capture_lifecycle.h"
#include "core/canvas/input_files.h"
#include "core/common/report.h"
#include "core/stacking/stack_quality.h"

class ImageViewer;
class XmlDocument;
struct Preferences;

// Told of every new image a layer shows (the animation window and the
// auto-guider register with the main window for it).
class NewImageListener {
 public:
  virtual void OnNewImage(ImageViewer& layer) = 0;

 protected:
  ~NewImageListener() = default;
};

class LayerHost {
 public:
  // The main window's live preferences.
  virtual const Preferences& GetPreferences() const = 0;
  // Writes into the program's log, filtered at "DebugLogLevel" (GUI thread only).
  virtual Reporter Log() const = 0;
  // The one image size all layers share; (0, 0) when none is set.
  virtual void GetImageSize(int& width, int& height) const = 0;
  virtual void SetImageSize(int width, int height) = 0;
  // The filter presets of "Filters.xml"; may be empty.
  virtual const XmlDocument* GetFilterPresets() const = 0;
  // The text of the equipment box.
  virtual std::string GetSelectedEquipment() const = 0;
  // Whether processing runs, and suspending it (the frame picker).
  virtual bool IsRunning() const = 0;
  virtual void SetRunning(bool running) = 0;
  // Field 0 of the status line.
  virtual void SetStatus(const wxString& text) = 0;
  // Shows a layer's zoom in the zoom box.
  virtual void ShowZoom(float zoom) = 0;
  // The one result for an input file the layer was given: at once from
  // LoadFile, or when the stack of a video ends. The host decides the file's
  // fate (capture_lifecycle.h) and tells the user what was not shown.
  virtual void CaptureSettled(const InputFile& file, const CaptureResult& result) = 0;
  // A layer shows a new image: the host tells its listeners.
  virtual void NewImageReady(ImageViewer& layer) = 0;
  // The frames of a video a layer stacked were rated (called before
  // CaptureSettled for that video; not for stacks without a ranking).
  virtual void StackRated(const StackQuality& quality) = 0;

 protected:
  ~LayerHost() = default;
};
