#pragma once
// One run of the stacking worker, without the thread around it.
//
// The worker thread of the GUI calls RunStackingJob with its job's reader,
// Preferences snapshot, alignment-region copy and user frame list, and a
// Reporter whose status and log callbacks post the thread's status and log
// events; afterwards it posts its completion event. Everything the run says
// goes through that Reporter, in this order: the mode's start message (status
// text, and a log line), the log lines of SER_Reader::StackFrames, then the
// end message (status text and log line). Log lines are filtered by the
// snapshot's DebugLogLevel.

#include <cstdint>
#include <vector>

#include "core/settings/layer_settings.h"
#include "core/settings/preferences.h"
#include "core/stacking/ser_reader.h"

struct Reporter;
struct StackQuality;

// What a stacking run works from, fixed when the job starts: changes in the
// window while it runs do not reach it.
struct StackingInput {
  Preferences settings = {};         // the main window's preferences when the job started
  ImageRegion alignmentRegion = {};  // as drawn on the displayed image
  std::vector<int> userFrames;       // frames picked by hand ("User selection"); empty: none
};

// The frame modes of the "NumberOfFrames" setting.
enum class StackingMode {
  FirstFrameOnly,  // "First frame only"
  AllFrames,       // "All frames"
  BestFrame,       // "Best frame"; also any value not listed here
  Best5,           // "Best 5%"
  Best10,          // "Best 10%"
  Best20,          // "Best 20%"
  Best25,          // "Best 25%"
  UserSelection,   // "User selection"
};

StackingMode StackingModeFor(const char* numberOfFrames);

// Runs the mode named by input.settings.NumberOfFrames on an open reader
// (opened or rewound just before) and writes the result into output
// (reader.FrameSize() bytes). The user frames are used by "User selection"
// only. bestIndex, when given, receives the best frame's index in "Best
// frame" mode (-1 when none was chosen). alignmentPoints, when given,
// receives the blocks of the alignment points of a "Multi-point" stack, on
// the displayed image (without the clipped margin, as the alignment region
// is drawn; a block may reach into the margin); it is empty for the other
// algorithms, for a run that fell back to global alignment and for a failed
// run. quality, when given, receives the quality of the frames rated and
// which were kept (SER_Reader::StackFrames), with the capture's time: the
// header's UTC date, else the file's modification time; it is not rated
// for "First frame only", frames picked by hand and a failed run.
// Returns the number of frames stacked (1 for the first frame alone), or -1
// on failure: the reader's error text is then the end message, and output
// is black.
int RunStackingJob(SER_Reader& reader, const StackingInput& input, uint8_t* output, const Reporter& reporter,
                   const StackingHooks& hooks = StackingHooks(), int* bestIndex = nullptr,
                   std::vector<ImageRegion>* alignmentPoints = nullptr, StackQuality* quality = nullptr);
