/*
 * Stands in for the main window as a LayerHost, so layers can be built and driven in tests without
 * one. Every getter answers from a public field, and every callback writes into one. A test sets
 * the fields it needs, calls into a layer, then reads the fields to see what the layer asked for.
 * Log lines, settled captures and rated files are appended to, and new images are counted up.
 */
#pragma once
// A layer host for tests that make layers without a main window: it records
// what the layer asks of it.

#include <string>
#include <vector>

#include "core/settings/preferences.h"
#include "gui/canvas/layer_host.h"

class TestHost : public LayerHost {
 public:
  const Preferences& GetPreferences() const override { return preferences; }
  Reporter Log() const override {
    Reporter reporter;
    reporter.debugLevel = preferences.DebugLogLevel;
    // The lambda keeps a pointer to this host's logLines, so a returned Reporter must not outlive
    // the host. logLines is mutable because Log is const.
    reporter.log = [lines = &logLines](const std::string& line) { lines->push_back(line); };
    return reporter;
  }
  void GetImageSize(int& w, int& h) const override {
    w = width;
    h = height;
  }
  void SetImageSize(int w, int h) override {
    width = w;
    height = h;
  }
  // Layers built on this host get a null preset document.
  const XmlDocument* GetFilterPresets() const override { return nullptr; }
  std::string GetSelectedEquipment() const override { return equipment; }
  bool IsRunning() const override { return running; }
  void SetRunning(bool run) override { running = run; }
  void SetStatus(const wxString& text) override { status = text; }
  void ShowZoom(float z) override { zoom = z; }
  void CaptureSettled(const InputFile& file, const CaptureResult& result) override {
    settled.push_back({file.path, result});
  }
  void NewImageReady(ImageViewer&) override { ++newImages; }
  // Only the quality's file is kept, one entry for each call.
  void StackRated(const StackQuality& quality) override { rated.push_back(quality.file); }

  Preferences preferences;
  int width = 0, height = 0;
  std::string equipment;
  bool running = false;
  wxString status;
  float zoom = 0;
  std::vector<std::pair<std::string, CaptureResult>> settled;
  int newImages = 0;
  std::vector<std::string> rated;  // the videos whose frames were rated
  mutable std::vector<std::string> logLines;
};
