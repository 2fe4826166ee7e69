#pragma once
// What the stacking worker of a layer works on, and what the layer keeps of
// the running or last job.
//
// Threads: the GUI thread fills the job (open reader, input record, output
// buffer, input file) and starts one SER_ProcessingThread. The worker reads
// only the reader and the input record, and writes only the output buffer,
// stackedFrames, alignmentPoints, deep, quality and the reader's buffers; it
// posts its events to sink.
// threadLock guards the thread pointer and nothing else; the GUI thread
// reads the result only after the done event, once the thread has gone.

#include <wx/event.h>
#include <wx/thread.h>

#include <cstdint>
#include <vector>

#include "core/canvas/input_files.h"
#include "core/common/deep_image.h"
#include "core/stacking/ser_reader.h"
#include "core/stacking/stack_quality.h"
#include "core/stacking/stacking_job.h"

class SER_ProcessingThread;

struct StackingJob {
  wxEvtHandler* sink = nullptr;    // receives the worker's events (the layer)
  StackingInput input;             // preferences snapshot, alignment region, user frames
  uint8_t* outputBuffer = nullptr; // the stacked frame (malloc); becomes the raw image's memory
  SER_Reader reader;               // open from the load until the job ends
  InputFile file;                  // input of the running or last job; path empty once processed
  SER_ProcessingThread* thread = nullptr;
  wxCriticalSection threadLock;    // guards thread
  int stackedFrames = 0;           // written by the worker: frames stacked, -1 on failure
  std::vector<ImageRegion> alignmentPoints;  // written by the worker: blocks of a "Multi-point" stack
  DeepImage deep;                  // written by the worker: the stack before any tone curve, 16 bits a sample
  StackQuality quality;            // written by the worker: each frame's quality, which were kept
};
