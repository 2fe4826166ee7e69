/*
 * Runs one stacking job: it maps the NumberOfFrames text to a mode, announces the start, and hands
 * the reader that mode's percentage, best-index slot or user frame list through
 * SER_Reader::StackFrames. Afterwards it builds the end message, stamps the quality record with
 * the file and capture time, and on failure shows the reader's error and blacks the output. Output
 * parameters are cleared first, so nothing from an earlier run survives. StackFrames gets a copy
 * of the Reporter whose status callback watches for the ranking fall-back message.
 */
#include "core/stacking/stacking_job.h"

#include <cstring>
#include <string>

#include "core/common/file_identity.h"
#include "core/common/report.h"
#include "core/common/text.h"
#include "core/settings/preferences.h"
#include "core/stacking/frame_quality.h"
#include "core/stacking/stack_quality.h"

namespace {

struct ModeName {
  const char* text;
  StackingMode mode;
  int percentage;  // for StackFrames
};

// This one table drives both text-to-mode and mode-to-percentage. StackFrames reads 100 as all
// frames and 0 as the best single frame; "User selection" without picked frames runs as best 10%.
const ModeName kModes[] = {
    {"First frame only", StackingMode::FirstFrameOnly, 0},
    {"All frames", StackingMode::AllFrames, 100},
    {"Best frame", StackingMode::BestFrame, 0},
    {"Best 5%", StackingMode::Best5, 5},
    {"Best 10%", StackingMode::Best10, 10},
    {"Best 20%", StackingMode::Best20, 20},
    {"Best 25%", StackingMode::Best25, 25},
    {"User selection", StackingMode::UserSelection, 10},
};

// A mode not in the table gets 0.
int PercentageOf(StackingMode mode) {
  for (const ModeName& m : kModes) {
    if (m.mode == mode) return m.percentage;
  }
  return 0;
}

// A message that goes both to the status bar and to the log.
void Announce(const Reporter& reporter, const std::string& text) {
  // Passing the text through "%s" keeps any '%' in it from being read as a format.
  reporter.Status("%s", text.c_str());
  reporter.Log(0, "%s", text.c_str());
}

}  // namespace

StackingMode StackingModeFor(const char* numberOfFrames) {
  for (const ModeName& m : kModes) {
    if (numberOfFrames && std::strcmp(numberOfFrames, m.text) == 0) return m.mode;
  }
  // A null or unlisted text selects BestFrame.
  return StackingMode::BestFrame;
}

namespace {

// When the video was taken: the header's UTC date, else the file's time.
int64_t CaptureSeconds(const SER_Reader& reader) {
  const int64_t utc = reader.UtcCaptureTime();
  // Only a positive header date counts. Otherwise the modification time in nanoseconds is
  // truncated to seconds, so 1700000000900000000 gives 1700000000; 0 means the file could not be
  // identified.
  if (utc > 0) return utc;
  const FileIdentity identity = IdentifyFile(reader.Path());
  return identity.Valid() ? identity.modifiedNs / 1000000000 : 0;
}

}  // namespace

int RunStackingJob(SER_Reader& reader, const StackingInput& input, uint8_t* output, const Reporter& reporter,
                   const StackingHooks& hooks, int* bestIndex, std::vector<ImageRegion>* alignmentPoints,
                   StackQuality* quality) {
  if (alignmentPoints) alignmentPoints->clear();
  if (quality) quality->Clear();
  const Preferences& preferences = input.settings;
  const ImageRegion& alignment = input.alignmentRegion;
  const int* userFrames = input.userFrames.empty() ? nullptr : input.userFrames.data();
  const int userFrameCount = int(input.userFrames.size());
  Reporter out = reporter;
  out.debugLevel = preferences.DebugLogLevel;
  // Frames ranked by their sharpness because their scores could not choose
  // them: the end message says so too.
  bool rankedBySharpness = false;
  // Only run goes to StackFrames, so this file's own Announce calls through out never set the
  // flag.
  Reporter run = out;
  run.status = [&](const std::string& text) {
    // Compares the first sizeof - 1 characters, a prefix match without the terminator, so a status
    // line starting with the fall-back text marks the run as ranked by sharpness.
    if (text.compare(0, sizeof kRankingFallbackStart - 1, kRankingFallbackStart) == 0) rankedBySharpness = true;
    if (out.status) out.status(text);
  };
  const std::string modeText = TextOf(preferences.NumberOfFrames);
  const StackingMode mode = StackingModeFor(modeText.c_str());
  const int percentage = PercentageOf(mode);
  const int framesAsOpened = reader.FrameCount();
  // Logged when the file is shorter than its header claims; the frames actually present are used.
  if (reader.ClaimedFrameCount() > framesAsOpened) {
    out.Log(0, "The file holds %d of the %d frames its header counts", framesAsOpened, reader.ClaimedFrameCount());
  }
  // "User selection" with an empty list falls through to the percentage branch as best 10%.
  const bool userPicked = mode == StackingMode::UserSelection && userFrameCount > 0 && userFrames;
  int best = -1;

  int result;
  std::string endMessage;
  switch (mode) {
    case StackingMode::FirstFrameOnly:
      // 1 frame on success; quality stays cleared, so the record is unrated.
      result = reader.ReadNextFrame(output) == 0 ? 1 : -1;
      endMessage = "Viewing just the first frame";
      break;
    case StackingMode::AllFrames:
      Announce(out, "Stacking all frames...");
      result = reader.StackFrames(preferences, output, 100, alignment, nullptr, 0, nullptr, run, hooks,
                                  alignmentPoints, quality);
      endMessage = Format("Stacked all %d frames", reader.FrameCount());
      break;
    case StackingMode::BestFrame:
      Announce(out, Format("Searching for the best single frame of %d frames", framesAsOpened));
      result = reader.StackFrames(preferences, output, 0, alignment, &best, 0, nullptr, run, hooks,
                                  alignmentPoints, quality);
      endMessage = Format("Chose the best frame  (#%d)", best);
      break;
    default:
      if (userPicked) {
        Announce(out, Format("Stacking %d user-selected frames", userFrameCount));
      } else {
        Announce(out, Format("Searching for the best %d percent of %d frames", percentage, framesAsOpened));
      }
      result = reader.StackFrames(preferences, output, percentage, alignment, nullptr,
                                  userPicked ? userFrameCount : 0, userPicked ? userFrames : nullptr, run,
                                  hooks, alignmentPoints, quality);
      endMessage = Format("Chose the best %d frames", result);
      break;
  }
  if (rankedBySharpness) endMessage += Format(" (ranked by %s)", kSharpnessName);
  if (quality) {
    // On failure the record is cleared again, but file and time are still set; it stays unrated,
    // so QualitySeries::Add rejects it.
    if (result < 0) quality->Clear();
    quality->file = reader.Path();
    quality->captureTime = CaptureSeconds(reader);
  }
  if (result < 0) {
    endMessage = reader.ErrorText();
    // Blacks the whole frame, so no partial stack is shown.
    if (output && reader.FrameSize() > 0) std::memset(output, 0, reader.FrameSize());
  }
  Announce(out, endMessage);
  // Written in every mode; outside "Best frame" it stays -1.
  if (bestIndex) *bestIndex = best;
  return result;
}
