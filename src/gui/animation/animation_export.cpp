/*
 * Turns an animation's frames into files: the frames are cut to the area they share once shifted
 * by their offsets and reduced to 236 colours, then written either as a GIF through wxGIFHandler
 * or as numbered PNGs in a fresh temporary folder that apngasm assembles. The GIF is first written
 * to the final path plus ".part", and Finish renames it only when it exists and is not empty; on
 * any failure the partial file is unlinked. PrepareApngAnimation has to run before
 * AssembleAnimatedPng, and the ApngJob it fills carries the folder, the absolute target, the frame
 * count and the interval between the two steps.
 */
#include "gui/animation/animation_export.h"

#include <wx/anidecod.h>
#include <wx/gifdecod.h>
#include <wx/imaggif.h>
#include <wx/log.h>
#include <wx/quantize.h>
#include <wx/wfstream.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/animation/apng_file.h"
#include "core/common/child_process.h"

wxImage QuantizeFrame(const wxImage& picture) {
  wxImage reduced;
  // When quantising fails, an unreduced copy is returned instead, so the output keeps one picture
  // for every frame.
  if (!wxQuantize::Quantize(picture, reduced, 236, nullptr,
                            wxQUANTIZE_INCLUDE_WINDOWS_COLOURS | wxQUANTIZE_FILL_DESTINATION_IMAGE))
    return picture.Copy();
  return reduced;
}

bool CutOutputFrames(const std::vector<wxImage>& frames, const std::vector<FrameOffset>& offsets,
                     std::vector<wxImage>& cut) {
  cut.clear();
  // No frames, or a different number of offsets than frames, gives false with cut left empty.
  if (frames.empty() || offsets.size() != frames.size()) return false;
  // The shared area is measured against the first frame's width and height.
  const CropRect area = CommonArea(frames[0].GetWidth(), frames[0].GetHeight(), offsets);
  if (area.Empty()) return false;
  for (size_t i = 0; i < frames.size(); ++i) {
    int x = 0, y = 0;
    // CutOrigin gives where the shared area starts inside this frame, so every cut is area.width
    // by area.height.
    CutOrigin(area, offsets[i], x, y);
    cut.push_back(frames[i].GetSubImage(wxRect(x, y, area.width, area.height)));
  }
  return true;
}

bool BuildOutputFrames(const std::vector<wxImage>& frames, const std::vector<FrameOffset>& offsets,
                       wxImageArray& output) {
  // Cleared first, so a false return leaves output empty.
  output.Clear();
  std::vector<wxImage> cut;
  if (!CutOutputFrames(frames, offsets, cut)) return false;
  for (const wxImage& picture : cut) output.Add(QuantizeFrame(picture));
  return true;
}

// The comparison is exact and case-sensitive: "APNG" is not the animated-PNG type.
bool IsApngType(const char* animationFileType) { return strcmp(animationFileType, "apng") == 0; }

namespace {

// Moves the finished temporary file to its final name.
bool Finish(const std::string& temporary, const std::string& path, std::string& error) {
  struct stat info;
  // A zero-length file counts as a failure, and rename is only tried after stat succeeds; on any
  // failure the temporary file is removed and the error names the final path.
  if (stat(temporary.c_str(), &info) != 0 || info.st_size == 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    error = "Unable to write '" + path + "'";
    return false;
  }
  return true;
}

}  // namespace

bool SaveGifAnimation(const wxImageArray& frames, const std::string& path, int intervalMs, std::string& error) {
  const std::string temporary = path + ".part";
  bool written = false;
  {
    // Silences the toolkit's log messages during the write; a failure is reported through error
    // instead.
    wxLogNull quiet;
    wxFileOutputStream stream(wxString::FromUTF8(temporary.c_str()));
    if (stream.IsOk()) {
      wxGIFHandler handler;
      // Close is only called when SaveAnimation succeeded, and its result counts toward success.
      written = handler.SaveAnimation(frames, &stream, false, intervalMs) && stream.Close();
    }
  }
  if (!written) {
    unlink(temporary.c_str());
    error = "Unable to write '" + path + "'";
    return false;
  }
  return Finish(temporary, path, error);
}

bool PrepareApngAnimation(const wxImageArray& frames, const std::string& path, int intervalMs,
                          const std::string& applicationDirectory, ApngJob& job, std::string& error) {
  const std::string program = FindProgram("apngasm", {applicationDirectory + "/apngasm-2"});
  // An empty result means apngasm was not found.
  if (program.empty()) {
    error = "apngasm was found neither in the program's apngasm-2 folder nor on the PATH";
    return false;
  }
  // The tool runs in the frames' folder: the output's path must not depend on it.
  std::string target = path;
  // A relative path is made absolute against the current folder, for example "out.png" with the
  // current folder /work becomes /work/out.png.
  if (target.empty() || target[0] != '/') {
    char here[4096];
    if (!getcwd(here, sizeof here)) {
      error = "Unable to tell the current folder";
      return false;
    }
    target = std::string(here) + "/" + target;
  }
  // The frames go into a fresh private folder (the program's folder may be read-only).
  const char* tmp = getenv("TMPDIR");
  // TMPDIR is used only when it is set and not empty; mkdtemp replaces the XXXXXX in place, so
  // pattern then names the folder it created.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvane-apng-XXXXXX";
  if (!mkdtemp(&pattern[0])) {
    error = "Unable to make a temporary folder for the frames";
    return false;
  }
  bool ok = true;
  {
    wxLogNull quiet;
    // Frames are numbered from 1 (Frame1.png, Frame2.png ...), and writing stops at the first
    // failure.
    for (size_t i = 0; i < frames.size() && ok; ++i) {
      const std::string frame = pattern + "/Frame" + std::to_string(i + 1) + ".png";
      ok = frames[i].SaveFile(wxString::FromUTF8(frame.c_str()), wxBITMAP_TYPE_PNG);
    }
  }
  if (!ok) {
    // Every possible frame name is unlinked, whether written or not, before the folder is removed.
    for (size_t i = 0; i < frames.size(); ++i) unlink((pattern + "/Frame" + std::to_string(i + 1) + ".png").c_str());
    rmdir(pattern.c_str());
    error = "Unable to write the frames for apngasm into " + pattern;
    return false;
  }
  // The folder and its frames are left in place for AssembleAnimatedPng.
  job = ApngJob{program, pattern, target, int(frames.size()), intervalMs};
  return true;
}

bool SaveApngAnimation(const wxImageArray& frames, const std::string& path, int intervalMs,
                       const std::string& applicationDirectory, std::string& error) {
  ApngJob job;
  if (!PrepareApngAnimation(frames, path, intervalMs, applicationDirectory, job, error)) return false;
  return AssembleAnimatedPng(job.program, job.folder, job.frames, job.path, job.intervalMs, error);
}

std::string ApngSavedText(const ApngJob& job) {
  if (job.frames == 1) {
    return "'" + job.path + "' holds the one frame as a still PNG image (an animation needs two frames or more)";
  }
  return "'" + job.path + "': an animated PNG of " + std::to_string(job.frames) + " frames";
}
