// quorvane-cli: stacks a SER video, or does to a video or an image what a
// layer does with a new input, for batch work after a night of observing.
#include <sys/stat.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "cli/cli_options.h"
#include "core/common/report.h"
#include "core/common/text.h"
#include "core/enhance/disk_detection.h"
#include "core/enhance/layer_filters.h"
#include "core/enhance/pipeline.h"
#include "core/settings/ini_file.h"
#include "core/settings/settings_keys.h"
#include "core/settings/xml_document.h"
#include "core/stacking/ser_reader.h"
#include "core/stacking/stacking_job.h"

namespace {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

int Fail(const std::string& message) {
  fprintf(stderr, "quorvane-cli: %s\n", message.c_str());
  return 1;
}

bool Exists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0;
}

Reporter StderrReporter(int debugLevel) {
  Reporter reporter;
  reporter.debugLevel = debugLevel;
  reporter.log = [](const std::string& line) { fprintf(stderr, "%s\n", line.c_str()); };
  reporter.status = [](const std::string&) {};
  return reporter;
}

// The settings of the working folder's INI, without creating one.
void ReadSettings(Preferences& preferences, LayerSettings& layer) {
  IniFile ini(Exists("./Quorvane.ini") ? "./Quorvane.ini" : "/dev/null");
  LoadSettings(ini, preferences, layer);
  ini.Destroy();
}

void ApplyOverrides(const CliOptions& options, Preferences& preferences, LayerSettings& layer) {
  if (!options.mode.empty()) CopyText(preferences.NumberOfFrames, options.mode.c_str());
  if (!options.whichFrames.empty()) CopyText(preferences.WhichFrames, options.whichFrames.c_str());
  if (options.margin >= 0) preferences.ClippedMarginWidth = options.margin;
  if (options.debugLevel >= 0) preferences.DebugLogLevel = options.debugLevel;
  if (!options.sharpen.empty()) CopyText(layer.sharpenFilter, options.sharpen.c_str());
  if (options.strength >= 0) layer.sharpenStrength = options.strength;
  if (!options.denoise.empty()) CopyText(layer.denoiseFilter, options.denoise.c_str());
  if (options.contrast >= 0) layer.contrast = options.contrast;
  if (!options.gamma.empty())
    layer.gamma = EqualsNoCase(options.gamma.c_str(), "None") ? -1.0f : float(atof(options.gamma.c_str()));
  if (options.haveColour) {
    layer.red = options.colour[0];
    layer.green = options.colour[1];
    layer.blue = options.colour[2];
  }
  if (!options.blackout.empty()) layer.blackoutDisk = EqualsNoCase(options.blackout.c_str(), "yes");
}

// Stacks a video as the worker thread of a layer does.
bool StackVideo(const CliOptions& options, Preferences preferences, Image& out, std::string& error) {
  Reporter reporter = StderrReporter(preferences.DebugLogLevel);
  SER_Reader reader;
  if (!reader.Open(options.input.c_str())) {
    error = reader.ErrorText();
    return false;
  }
  if (reader.FrameCount() <= 0) {
    error = "Data file doesn't contain any frames yet.";
    return false;
  }
  reporter.Log(1, "Video file: %d frames, %d x %d pixels", reader.FrameCount(), reader.Width(), reader.Height());
  if (options.haveRegion) {
    reader.Rewind();
  } else {
    CopyText(preferences.NumberOfFrames, "First frame only");
    reporter.Log(0, "No Alignment region defined so just display the first frame");
  }
  out.width = reader.Width();
  out.height = reader.Height();
  out.rgb.assign(reader.FrameSize(), 0);
  int stacked = RunStackingJob(reader, preferences, options.region, nullptr, 0, out.rgb.data(), reporter);
  if (stacked < 0) {
    error = reader.ErrorText().empty() ? "Stacking failed" : reader.ErrorText();
    return false;
  }
  return true;
}

bool LoadImageFile(const std::string& path, Image& out, std::string& error) {
  wxLogNull quiet;
  wxImage image;
  if (!image.LoadFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_ANY)) {
    error = "Unable to read the image '" + path + "'";
    return false;
  }
  out.width = image.GetWidth();
  out.height = image.GetHeight();
  out.rgb.assign(image.GetData(), image.GetData() + size_t(out.width) * out.height * 3);
  return true;
}

bool SavePng(const std::string& path, Image& image, std::string& error) {
  wxLogNull quiet;
  wxImage out(image.width, image.height, image.rgb.data(), true);
  if (!out.SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG)) {
    error = "Unable to write '" + path + "'";
    return false;
  }
  return true;
}

// Cuts the clipped margin; false when it would leave no pixels.
bool CutMargin(Image& image, int m, std::string& error) {
  if (m == 0) return true;
  int w = image.width - 2 * m, h = image.height - 2 * m;
  if (m < 0 || w <= 0 || h <= 0) {
    error = Format("Image of %d x %d pixels is too small for a clipped margin of %d pixels", image.width,
                   image.height, m);
    return false;
  }
  std::vector<uint8_t> cut(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    memcpy(&cut[size_t(y) * w * 3], &image.rgb[(size_t(y + m) * image.width + m) * 3], size_t(w) * 3);
  image.rgb.swap(cut);
  image.width = w;
  image.height = h;
  return true;
}

int Process(const CliOptions& options, const Preferences& preferences, LayerSettings layer,
            const XmlDocument& presets) {
  std::string error;
  Image raw;
  bool loaded = IsSerFile(options.input.c_str()) ? StackVideo(options, preferences, raw, error)
                                                 : LoadImageFile(options.input, raw, error);
  if (!loaded || !CutMargin(raw, preferences.ClippedMarginWidth, error)) return Fail(error);

  layer.edgePointCount = 0;
  layer.disk = DiskCircle{};
  if (options.layer == "proms") {
    DetectDiskCircle(raw.rgb.data(), raw.width, raw.height, preferences.EdgeDetectionPercentage_DimDisk,
                     preferences.EdgeDetectionPercentage_BrightDisk, preferences.DiskPointDistanceFraction, layer,
                     StderrReporter(preferences.DebugLogLevel));
    if (layer.disk.radius != 0)
      printf("Disk circle: centre (%d, %d), radius %d\n", layer.disk.x, layer.disk.y, layer.disk.radius);
    else
      printf("No disk circle found\n");
  }
  LayerFilters filters = ResolveLayerFilters(&presets, layer);
  Image processed = raw;
  std::vector<uint8_t> work(raw.rgb.size());
  ProcessLayerImage(raw.rgb.data(), processed.rgb.data(), raw.width, raw.height, layer,
                    filters.haveSharpen ? &filters.sharpen : nullptr, filters.median, work.data());
  if (!SavePng(options.output, processed, error)) return Fail(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CliOptions options;
  std::string error;
  if (!ParseCliOptions(argc, argv, options, error)) {
    fprintf(stderr, "quorvane-cli: %s\n\n%s", error.c_str(), CliUsage());
    return 2;
  }
  if (options.help) {
    fputs(CliUsage(), stdout);
    return 0;
  }
  wxInitializer initializer(argc, argv);
  if (!initializer.IsOk()) return Fail("cannot initialise the image library");
  wxInitAllImageHandlers();
  delete wxLog::SetActiveTarget(new wxLogStderr());

  Preferences preferences;
  LayerSettings layer;
  ReadSettings(preferences, layer);
  ApplyOverrides(options, preferences, layer);
  XmlDocument presets;
  if (presets.Load("./Filters.xml") != 0) fprintf(stderr, "quorvane-cli: Unable to load filters!\n");

  if (options.command == "stack") {
    if (!IsSerFile(options.input.c_str())) return Fail("'" + options.input + "' is not a SER video");
    Image stacked;
    if (!StackVideo(options, preferences, stacked, error) || !SavePng(options.output, stacked, error))
      return Fail(error);
    return 0;
  }
  return Process(options, preferences, layer, presets);
}
