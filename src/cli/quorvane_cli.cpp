// quorvane-cli: stacks a SER video, or does to a video or an image what a
// layer does with a new input, for batch work after a night of observing;
// moves a telescope mount as the guiding window does, and guides it on the
// captures of a folder without a window.
// It runs the engine's own steps (core/canvas/new_image.h) and needs no GUI
// toolkit: images are read and written with libpng, libjpeg and stb_image.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "cli/cli_options.h"
#include "core/app/folder_watch.h"
#include "core/canvas/new_image.h"
#include "core/common/child_process.h"
#include "core/common/deep_files.h"
#include "core/common/image_files.h"
#include "core/common/large_buffer.h"
#include "core/common/log_file.h"
#include "core/common/report.h"
#include "core/common/text.h"
#include "core/common/version.h"
#include "core/guiding/guide_math.h"
#include "core/guiding/guide_template.h"
#include "core/guiding/guider.h"
#include "core/guiding/telescope_mount.h"
#include "core/settings/ini_file.h"
#include "core/settings/number_text.h"
#include "core/settings/settings_keys.h"
#include "core/settings/xml_document.h"
#include "core/stacking/ser_reader.h"
#include "core/stacking/stack_quality.h"
#include "core/stacking/stacking_job.h"

namespace {

int Fail(const std::string& message) {
  fprintf(stderr, "quorvane-cli: %s\n", message.c_str());
  return 1;
}

bool Exists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0;
}

// Log lines go to "Quorvane.log" in the working folder, as the window's do,
// and to standard error.
LogFile& Log() {
  static LogFile log;
  return log;
}

Reporter LogReporter(int debugLevel) {
  Reporter reporter;
  reporter.debugLevel = debugLevel;
  reporter.log = [](const std::string& line) { Log().Write("%s", line.c_str()); };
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
  if (!options.align.empty()) CopyText(preferences.AlignmentAlgorithm, options.align.c_str());
  if (options.margin >= 0) preferences.ClippedMarginWidth = options.margin;
  if (options.debugLevel >= 0) preferences.DebugLogLevel = options.debugLevel;
  if (!options.sharpen.empty()) CopyText(layer.sharpenFilter, options.sharpen.c_str());
  if (options.strength >= 0) layer.sharpenStrength = options.strength;
  if (!options.denoise.empty()) CopyText(layer.denoiseFilter, options.denoise.c_str());
  if (options.contrast >= 0) layer.contrast = options.contrast;
  if (!options.gamma.empty())
    layer.gamma = EqualsNoCase(options.gamma.c_str(), "None") ? -1.0f : float(LeadingNumber(options.gamma.c_str()));
  if (options.haveColour) {
    layer.red = options.colour[0];
    layer.green = options.colour[1];
    layer.blue = options.colour[2];
  }
  if (!options.blackout.empty()) layer.blackoutDisk = EqualsNoCase(options.blackout.c_str(), "yes");
}

// A stacked frame, in memory taken as the window takes it (huge pages where
// the system offers them: a fresh 7 MB buffer would otherwise cost
// thousands of page faults).
struct StackedImage {
  int width = 0;
  int height = 0;
  std::unique_ptr<uint8_t, void (*)(void*)> rgb{nullptr, free};
};

// Stacks a video as the worker thread of a layer does.
bool StackVideo(const CliOptions& options, const Preferences& preferences, StackedImage& out, std::string& error,
                DeepImage* deep = nullptr, StackQuality* quality = nullptr) {
  Reporter reporter = LogReporter(preferences.DebugLogLevel);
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
  StackingInput input{preferences, options.region, {}};
  if (options.haveRegion) reader.Rewind();
  ApplyFirstFrameOnlyRule(input.settings, options.haveRegion, reporter);
  out.width = reader.Width();
  out.height = reader.Height();
  out.rgb.reset(static_cast<uint8_t*>(AllocateImageMemory(reader.FrameSize())));
  if (!out.rgb) {
    error = "Out of memory";
    return false;
  }
  if (RunStackingJob(reader, input, out.rgb.get(), reporter, StackingHooks(), nullptr, nullptr, quality) < 0) {
    error = reader.ErrorText().empty() ? "Stacking failed" : reader.ErrorText();
    return false;
  }
  if (deep && !reader.DeepResult(*deep)) {
    error = "Out of memory";
    return false;
  }
  return true;
}

int Process(const CliOptions& options, const Preferences& preferences, LayerSettings layer,
            const XmlDocument& presets) {
  std::string error;
  RgbImage input;
  DeepImage deep;  // the input before any tone curve, 16 bits a sample
  if (IsFitsPath(options.input)) {
    if (!ReadFitsFile(options.input, deep, error)) return Fail(error);
    input.width = deep.width;
    input.height = deep.height;
    input.rgb.resize(size_t(deep.width) * size_t(deep.height) * 3);
    DeepToRgb(deep, input.rgb.data());
  } else if (IsSerFile(options.input.c_str())) {
    StackedImage stacked;
    if (!StackVideo(options, preferences, stacked, error, &deep)) return Fail(error);
    input.width = stacked.width;
    input.height = stacked.height;
    input.rgb.assign(stacked.rgb.get(), stacked.rgb.get() + size_t(stacked.width) * stacked.height * 3);
  } else if (!ReadImageFile(options.input, input, error)) {
    return Fail(error);
  }
  // A colour video or FITS image is shown in its own colours, without the tint.
  const bool colourSource = deep.channels == 3;
  if (!options.raw16.empty()) {
    if (deep.Empty()) return Fail("--raw-16 needs a SER video or a FITS image");
    if (!WriteDeepImageFile(options.raw16, deep, error)) return Fail(error);
  }
  const int m = preferences.ClippedMarginWidth;
  SharedImageSize shared;
  if (CheckNewImage(input.width, input.height, m, shared) != NewImageVerdict::Accepted)
    return Fail(TooSmallForMarginText(input.width, input.height, m));
  RgbImage raw;
  raw.width = shared.width;
  raw.height = shared.height;
  raw.rgb.resize(size_t(raw.width) * raw.height * 3);
  CutMargin(input.rgb.data(), input.width, input.height, m, raw.rgb.data());

  layer.edgePointCount = 0;
  layer.disk = DiskCircle{};
  const LayerKind kind = options.layer == "proms" ? LayerKind::Proms : LayerKind::Surface;
  if (DetectLayerDisk(kind, raw.rgb.data(), raw.width, raw.height, preferences, layer,
                      LogReporter(preferences.DebugLogLevel))) {
    printf("Disk circle: centre (%d, %d), radius %d\n", layer.disk.x, layer.disk.y, layer.disk.radius);
  } else if (kind == LayerKind::Proms) {
    printf("No disk circle found\n");
  }
  std::vector<uint8_t> processed(raw.rgb.size()), work(raw.rgb.size());
  ProcessLayer(raw.rgb.data(), processed.data(), raw.width, raw.height, layer, &presets, work.data(), colourSource);
  if (!WritePngFile(options.output, processed.data(), raw.width, raw.height, options.pngCompression, error))
    return Fail(error);
  return 0;
}

void PrintPosition(const char* label, double raHours, double decDegrees) {
  printf("%s RA %s Dec %s\n", label, PositionText(raHours).c_str(), PositionText(decDegrees).c_str());
  fflush(stdout);
}

// The mount command: connect, print the position, nudge or slew and wait,
// print the position again, disconnect.
int RunMount(const CliOptions& options, const Preferences& preferences) {
  const Reporter reporter = LogReporter(preferences.DebugLogLevel);
  std::string error;
  if (options.listMounts) {
    std::vector<std::string> ids;
    if (!ListIndiTelescopes(options.listHost, options.listPort, ids, error)) return Fail(error);
    // A server that says nothing, or nothing it could read, lists none.
    if (ids.empty())
      return Fail(Format("The INDI server at %s:%d lists no telescope (nothing came that names one)",
                         options.listHost.c_str(), options.listPort));
    for (const std::string& id : ids) printf("%s\n", id.c_str());
    return 0;
  }
  std::unique_ptr<TelescopeMount> mount = MakeTelescopeMount(options.input, reporter, error);
  if (!mount) return Fail(error);
  if (!mount->Connect()) return Fail("Unable to connect to " + options.input + ": " + mount->ErrorText());
  SkyPosition from;
  if (!mount->ReadPosition(from.raHours, from.decDegrees)) {
    error = mount->ErrorText();
    mount->Disconnect();
    return Fail(error);
  }
  PrintPosition("Position:", from.raHours, from.decDegrees);
  if (options.nudgeDirection || options.haveSlew) {
    SkyPosition to{options.slewRaHours, options.slewDecDegrees};
    if (options.nudgeDirection) {
      double raSeconds = 0, decArcsec = 0;
      NudgeSlew(options.nudgeDirection, options.nudgeArcsec, raSeconds, decArcsec);
      to = RelativeSlewTarget(from, raSeconds, decArcsec);
      reporter.Log(1, "Slewing by %.1f seconds in RA, %.1f arc-seconds in Dec", raSeconds, decArcsec);
    }
    PrintPosition("Target:  ", to.raHours, to.decDegrees);
    SkyPosition now;
    if (!mount->SlewAndWait(to.raHours, to.decDegrees) || !mount->ReadPosition(now.raHours, now.decDegrees)) {
      error = mount->ErrorText();
      mount->Disconnect();
      return Fail(error);
    }
    PrintPosition("Position:", now.raHours, now.decDegrees);
  }
  mount->Disconnect();
  return 0;
}

// ---------------------------------------------------------------- guide

volatile sig_atomic_t gStop = 0;

void OnStopSignal(int) { gStop = 1; }

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The headless guide loop: the window's guiding (Guider, the calibration's
// arithmetic, the template match, relative slews) driven by the captures of
// a watched folder instead of the window's layers.
class HeadlessGuide {
 public:
  HeadlessGuide(const CliOptions& options, const Preferences& preferences, TelescopeMount& mount,
                const Reporter& reporter)
      : options_(options), preferences_(preferences), mount_(mount), reporter_(reporter) {
    extension_ = preferences.FileExtension[0] ? preferences.FileExtension : "png";
    interval_ = options.guideInterval > 0 ? options.guideInterval
                                          : (preferences.Interval > 0 ? preferences.Interval : 2.0);
    watcher_.SetIncompleteWait(preferences.IncompleteFileWait);
    since_ = time(nullptr);
  }

  // 0 when ended by a signal, 1 with a message when the mount, the detail
  // or the calibration failed.
  int Run() {
    Calibration calibration{preferences_.CalibrationRAX, preferences_.CalibrationRAY, preferences_.CalibrationDecX,
                            preferences_.CalibrationDecY};
    if (options_.calibrate || !calibration.IsSet()) {
      if (!Calibrate(calibration)) return Ended();
    } else {
      reporter_.Log(0, "Using the stored calibration: %.4f, %.4f pixels per second of RA; %.4f, %.4f pixels per "
                       "arc-second of Dec",
                    calibration.raX, calibration.raY, calibration.decX, calibration.decY);
    }
    // The reference is the first capture from now on.
    RgbImage image;
    if (!NextCapture(image)) return Ended();
    GuideTemplate reference;
    if (!reference.Capture(image.rgb.data(), image.width, image.height, options_.region))
      return Failed("No memory for the guide reference");
    reporter_.Log(0, "Guiding on %d,%d %dx%d of the captures in '%s'", options_.region.x, options_.region.y,
                  options_.region.width, options_.region.height, options_.watchFolder.c_str());
    Guider guider(calibration);
    const GuideSettings settings = Settings();
    while (NextCapture(image)) {
      GuideMatch match;
      if (!reference.Match(image.rgb.data(), image.width, image.height, match, reporter_))
        return Failed("Guiding stopped: the captures changed size since the reference was taken");
      const GuideAction action = guider.Decide(match, settings, reporter_);
      if (action.kind == GuideAction::Stop) return Failed(action.why);
      if (action.kind == GuideAction::Correct && !RelativeSlew(mount_, action.raSeconds, action.decArcsec, reporter_))
        return Failed("Guiding stopped: the mount did not take the correction: " + mount_.ErrorText());
    }
    return Ended();
  }

 private:
  GuideSettings Settings() const {
    GuideSettings s = GuideSettingsFrom(preferences_);
    if (options_.guideThreshold >= 0) s.thresholdPixels = options_.guideThreshold;
    return s;
  }

  int Failed(const std::string& message) {
    failure_ = message;
    return Ended();
  }

  int Ended() {
    if (!failure_.empty()) {
      reporter_.Log(0, "%s", failure_.c_str());
      return 1;
    }
    reporter_.Log(0, "Guiding ended");
    return 0;
  }

  // Waits for the next whole capture taken after since_ and reads it; false
  // on a signal (failure_ empty) or when the mount is lost (failure_ set).
  bool NextCapture(RgbImage& image) {
    double nextCheck = 0;
    while (!gStop) {
      const double now = SteadySeconds();
      if (now >= nextCheck) {
        double ra = 0, dec = 0;
        if (!mount_.ReadPosition(ra, dec)) {
          failure_ = "Lost the mount: " + mount_.ErrorText();
          return false;
        }
        nextCheck = now + 1.0;
      }
      const WatchChoice choice =
          watcher_.ChooseFile(options_.watchFolder, extension_, since_, true, now, reporter_);
      if (choice.action == WatchAction::Load) {
        // Used once: the file stays in the folder, passed over from now on.
        watcher_.Skip(choice.file.path, choice.file.identity);
        std::string error;
        if (ReadImageFile(choice.file.path, image, error)) {
          reporter_.Log(1, "New capture: '%s'", choice.file.path.c_str());
          return true;
        }
        reporter_.Log(0, "Unable to use '%s': %s", choice.file.path.c_str(), error.c_str());
        continue;
      }
      for (int k = 0; k < int(interval_ * 20) && !gStop; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Slews and waits; later captures must be newer than the arrival (the
  // next whole second, as file times go).
  bool SlewAndWait(double raHours, double decDegrees, const char* what) {
    reporter_.Log(1, "Slewing %s to %s,%s", what, PositionText(raHours).c_str(), PositionText(decDegrees).c_str());
    if (!mount_.SlewAndWait(raHours, decDegrees)) {
      failure_ = std::string("The slew ") + what + " failed: " + mount_.ErrorText();
      return false;
    }
    since_ = time(nullptr) + 1;
    return true;
  }

  // The wizard's sequence: a reference, a slew in right ascension by the
  // calibration offset and the shift on the next capture, the same in
  // declination (right ascension back at the start), the slew back.
  bool Calibrate(Calibration& calibration) {
    const double offset = preferences_.CalibrationOffset;
    SkyPosition start;
    if (!mount_.ReadPosition(start.raHours, start.decDegrees)) {
      failure_ = "Lost the mount: " + mount_.ErrorText();
      return false;
    }
    reporter_.Log(0, "Beginning autoguiding calibration. Starting from %s, %s", PositionText(start.raHours).c_str(),
                  PositionText(start.decDegrees).c_str());
    RgbImage image;
    GuideTemplate reference;
    if (!NextCapture(image)) return false;
    if (!reference.Capture(image.rgb.data(), image.width, image.height, options_.region)) {
      failure_ = "No memory for the calibration reference";
      return false;
    }
    int shift[2][2] = {};
    const double raTarget = CalibrationRaTarget(start.raHours, offset);
    const double decTarget = CalibrationDecTarget(start.decDegrees, offset);
    for (int axis = 0; axis < 2; ++axis) {
      const bool ra = axis == 0;
      reporter_.Log(0, ra ? "Slewing by %.1f arc-seconds in RA..." : "Slewing by %.1f arc-seconds in declination...",
                    offset);
      if (!(ra ? SlewAndWait(raTarget, start.decDegrees, "in RA") : SlewAndWait(start.raHours, decTarget, "in Dec")))
        return false;
      if (!NextCapture(image)) return false;
      GuideMatch match;
      if (!reference.Match(image.rgb.data(), image.width, image.height, match, reporter_)) {
        failure_ = "The captures changed size during the calibration";
        return false;
      }
      shift[axis][0] = match.dx;
      shift[axis][1] = match.dy;
      reporter_.Log(0, ra ? "Image offset after RA slew: dx=%d, dy=%d" : "Image offset after Dec slew: dx=%d, dy=%d",
                    match.dx, match.dy);
      if (match.score < preferences_.MinimumMatchScore) {
        failure_ = Format("The calibration capture does not look like its reference (match score %.2f)", match.score);
        return false;
      }
    }
    if (!SlewAndWait(start.raHours, start.decDegrees, "back")) return false;
    std::string why;
    if (!MakeCalibration(RaSecondsBetween(start.raHours, raTarget), (decTarget - start.decDegrees) * 3600.0,
                         shift[0][0], shift[0][1], shift[1][0], shift[1][1], calibration, why)) {
      failure_ = "Calibration refused: " + why;
      return false;
    }
    reporter_.Log(0, "Calibrated: %.4f, %.4f pixels per second of RA; %.4f, %.4f pixels per arc-second of Dec",
                  calibration.raX, calibration.raY, calibration.decX, calibration.decY);
    Store(calibration);
    return true;
  }

  // Kept in the working folder's settings for the next run (and the window).
  void Store(const Calibration& c) {
    IniFile ini("./Quorvane.ini");
    if (Exists("./Quorvane.ini") && ini.Load() != 0) {
      reporter_.Log(0, "The calibration was not stored: Quorvane.ini cannot be read");
      return;
    }
    ini.SetString("AUTO-GUIDING", "CalibrationRAX", FormatFixed(c.raX, 6).c_str());
    ini.SetString("AUTO-GUIDING", "CalibrationRAY", FormatFixed(c.raY, 6).c_str());
    ini.SetString("AUTO-GUIDING", "CalibrationDecX", FormatFixed(c.decX, 6).c_str());
    ini.SetString("AUTO-GUIDING", "CalibrationDecY", FormatFixed(c.decY, 6).c_str());
    if (ini.Save() != 0) reporter_.Log(0, "The calibration was not stored: Quorvane.ini cannot be written");
  }

  const CliOptions& options_;
  const Preferences& preferences_;
  TelescopeMount& mount_;
  Reporter reporter_;
  FolderWatcher watcher_;
  std::string extension_;
  double interval_ = 2.0;
  time_t since_ = 0;
  std::string failure_;
};

int RunGuide(const CliOptions& options, const Preferences& preferences) {
  // Offsets and corrections are always logged.
  Reporter reporter = LogReporter(std::max(preferences.DebugLogLevel, 1));
  struct stat info;
  if (stat(options.watchFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return Fail("'" + options.watchFolder + "' is not a folder");
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::string error;
  std::unique_ptr<TelescopeMount> mount = MakeTelescopeMount(options.input, reporter, error);
  if (!mount) return Fail(error);
  if (!mount->Connect()) return Fail("Unable to connect to " + options.input + ": " + mount->ErrorText());
  const int status = HeadlessGuide(options, preferences, *mount, reporter).Run();
  mount->Disconnect();
  if (status != 0) fprintf(stderr, "quorvane-cli: guiding ended with an error (see above)\n");
  return status;
}

}  // namespace

// "animate" is done by quorvane-animate, which has the animation window's
// writers (they come with the GUI toolkit, which the other commands need not
// load): it is looked for beside this program, then in the build tree's GUI
// folder, then on the PATH, and run in this process's place.
int Animate(int argc, char** argv) {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string folder = n > 0 ? std::string(self, size_t(n)) : std::string(".");
  folder = folder.substr(0, folder.rfind('/'));
  const std::string program = FindProgram("quorvane-animate", {folder, folder + "/../gui"});
  if (program.empty()) return Fail("quorvane-animate was not found beside quorvane-cli or on the PATH");
  std::vector<char*> args = {const_cast<char*>(program.c_str())};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(program.c_str(), args.data());
  return Fail("Unable to start '" + program + "'");
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "animate") == 0) return Animate(argc, argv);
  CliOptions options;
  std::string error;
  if (!ParseCliOptions(argc, argv, options, error)) {
    fprintf(stderr, "quorvane-cli: %s\nsee quorvane-cli --help\n", error.c_str());
    return 2;
  }
  if (options.help) {
    fputs(CliUsage(), stdout);
    return 0;
  }
  if (options.version) {
    printf("quorvane-cli %s\n", kVersion);
    return 0;
  }
  if (!Log().Open("Quorvane.log")) fprintf(stderr, "quorvane-cli: Unable to open log file!\n");
  Log().SetMirror([](const char* text) { fprintf(stderr, "%s\n", text); });

  Preferences preferences;
  LayerSettings layer;
  ReadSettings(preferences, layer);
  ApplyOverrides(options, preferences, layer);

  if (options.command == "mount") return RunMount(options, preferences);
  if (options.command == "guide") return RunGuide(options, preferences);
  if (options.command == "stack") {
    if (!IsSerFile(options.input.c_str())) return Fail("'" + options.input + "' is not a SER video");
    StackedImage stacked;
    DeepImage deep;
    const bool raw16 = !options.raw16.empty(), rate = !options.qualityCsv.empty();
    StackQuality quality;
    if (!StackVideo(options, preferences, stacked, error, raw16 ? &deep : nullptr, rate ? &quality : nullptr))
      return Fail(error);
    if (rate && !quality.Rated())
      return Fail("No frame was rated: --quality-csv needs a \"Best\" or \"All\" mode and a region of more than 2x2 "
                  "pixels");
    if (!options.output.empty() &&
        !WritePngFile(options.output, stacked.rgb.get(), stacked.width, stacked.height, options.pngCompression, error))
      return Fail(error);
    if (raw16 && !WriteDeepImageFile(options.raw16, deep, error)) return Fail(error);
    if (rate && !WriteTextFileWhole(options.qualityCsv, FrameQualityCsv(quality), error)) return Fail(error);
    return 0;
  }
  XmlDocument presets;
  if (presets.Load("./Filters.xml") != 0) fprintf(stderr, "quorvane-cli: Unable to load filters!\n");
  return Process(options, preferences, layer, presets);
}
