#pragma once
// Saving an animation: its frames cut to the area they all cover once each
// is shifted by its offset, reduced to 236 colours, and written as a GIF
// (the toolkit's GIF writer) or an animated PNG (Debian's apngasm, run as a
// child process on frames in a private temporary folder). Both are written
// under a temporary name beside the final one and renamed, so a failed save
// never leaves a truncated file under the final name. No window is needed:
// the animation window and quorvane-animate both save through here.

#include <wx/anidecod.h>
#include <wx/dynarray.h>
#include <wx/image.h>

#include <string>
#include <vector>

#include "core/animation/animation_frames.h"

// A frame picture reduced to 236 colours (the toolkit's quantiser, with the
// standard palette colours, filling the destination image).
wxImage QuantizeFrame(const wxImage& picture);

// The frames cut to the area they all cover once each is shifted by its
// offset (new pictures, sharing no data with the frames); false when they
// share no area.
bool CutOutputFrames(const std::vector<wxImage>& frames, const std::vector<FrameOffset>& offsets,
                     std::vector<wxImage>& cut);
// The output frames: cut, and reduced to 236 colours; false when the frames
// share no area.
bool BuildOutputFrames(const std::vector<wxImage>& frames, const std::vector<FrameOffset>& offsets,
                       wxImageArray& output);

// false with a message in error.
bool SaveGifAnimation(const wxImageArray& frames, const std::string& path, int intervalMs, std::string& error);
bool SaveApngAnimation(const wxImageArray& frames, const std::string& path, int intervalMs,
                       const std::string& applicationDirectory, std::string& error);

// An animated PNG in two steps: the frames written into a private folder on
// the caller's thread (the toolkit's images are not shared with another
// thread), then apngasm run by AssembleAnimatedPng (core/animation/apng_file.h),
// which may take long and can run on a worker.
struct ApngJob {
  std::string program;  // apngasm
  std::string folder;   // the frames, Frame1.png ...
  std::string path;     // the final file, an absolute path
  int frames = 0;
  int intervalMs = 0;
};
bool PrepareApngAnimation(const wxImageArray& frames, const std::string& path, int intervalMs,
                          const std::string& applicationDirectory, ApngJob& job, std::string& error);

// What a saved animated PNG holds, for the message after the save: one frame
// is written as a still PNG.
std::string ApngSavedText(const ApngJob& job);

// Where the animation of name goes: "FOLDER/NAME.gif", or ".png" for the
// animated-PNG type ("apng", exact and case-sensitive).
bool IsApngType(const char* animationFileType);
