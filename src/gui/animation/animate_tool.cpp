// quorvane-animate: an animation from processed images (a night's snapshots,
// say), with the cropping, quantising and writers of the animation window.
// quorvane-cli runs it for its "animate" command; it needs no display.
//
//   quorvane-animate -o OUT.gif|OUT.png [--interval MS] [--offsets DX,DY:DX,DY:...] IMAGE...
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/text.h"
#include "core/settings/number_text.h"
#include "gui/animation/animation_export.h"

namespace {

// Printed to stdout by --help or -h, which then exits with 0.
const char kUsage[] =
    "usage: quorvane-cli animate -o OUT.gif|OUT.png [--interval MS] [--offsets DX,DY:DX,DY:...] IMAGE...\n"
    "  Makes an animation of the images in the order given, each shifted by its offset\n"
    "  (default 0,0) and all cut to the area they share, reduced to 236 colours.\n"
    "  OUT.gif: an animated GIF; OUT.png: an animated PNG (apngasm).\n"
    "  --interval MS   delay between frames in milliseconds (default 100)\n"
    "  --offsets ...   one DX,DY for each image, or none\n";

// A wrong argument: the one error, and where the usage is.
int Usage(const std::string& error) {
  fprintf(stderr, "quorvane-cli animate: %s\nsee quorvane-cli animate --help\n", error.c_str());
  // Status 2 marks a wrong argument; a failure after the arguments are accepted returns 1 instead.
  return 2;
}

// Compares the last strlen(end) bytes exactly, so case matters: "a.GIF" is refused. A text shorter
// than end is false.
bool EndsWith(const std::string& text, const char* end) {
  const size_t n = strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// Splits on ':' and appends one FrameOffset per pair. For example, "3,-2:0,5" reads "3,-2" (end 4,
// then at 5), then "0,5" (end 8, then at 9, which ends the loop).
bool ParseOffsets(const std::string& text, std::vector<FrameOffset>& offsets) {
  size_t at = 0;
  // The loop uses <= so that a text ending in ':' still reads an empty last pair, which then
  // fails.
  while (at <= text.size()) {
    size_t end = text.find(':', at);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(at, end - at);
    int dx = 0, dy = 0;
    char tail = 0;
    // The %c matches only if something follows the second number, which makes the count 3, so
    // "1,2x" is refused. An empty pair, from "" or from a trailing ':', makes sscanf return EOF
    // and is refused too.
    if (sscanf(pair.c_str(), "%d,%d%c", &dx, &dy, &tail) != 2) return false;
    offsets.push_back(FrameOffset{dx, dy});
    at = end + 1;
  }
  return true;
}

}  // namespace

// Options and image paths may come in any order. The images keep the order they are given in, and
// that order is the order of the frames.
int main(int argc, char** argv) {
  std::string output;
  int interval = 100;
  std::vector<FrameOffset> offsets;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fputs(kUsage, stdout);
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      if (++i >= argc) return Usage("-o needs a file name");
      output = argv[i];
    } else if (arg == "--interval") {
      if (++i >= argc) return Usage("--interval needs a number of milliseconds");
      // A value of 0 or below is refused by the next line.
      interval = LeadingInteger(argv[i]);
      if (interval <= 0) return Usage("--interval is a whole number of milliseconds above 0");
    } else if (arg == "--offsets") {
      // Each --offsets adds its pairs after those of any earlier --offsets.
      if (++i >= argc || !ParseOffsets(argv[i], offsets)) return Usage("--offsets is DX,DY:DX,DY:...");
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return Usage("unknown option '" + arg + "'");
    } else {
      inputs.push_back(arg);
    }
  }
  if (output.empty()) return Usage("no output file given (-o OUT.gif or OUT.png)");
  if (!EndsWith(output, ".gif") && !EndsWith(output, ".png")) return Usage("the output is a .gif or a .png file");
  if (inputs.empty()) return Usage("no images given");
  // One offset for each image, or none at all: a count that differs means an
  // image or an offset was left out, and every frame after it would be
  // shifted wrongly.
  if (!offsets.empty() && offsets.size() != inputs.size())
    return Usage(std::to_string(offsets.size()) + " offsets for " + std::to_string(inputs.size()) +
                 " images: give one offset for each image, or none");
  // With no offsets given, this fills one default-constructed FrameOffset per image. With a full
  // list it changes nothing.
  offsets.resize(inputs.size());

  // The image library needs no display.
  wxInitializer initializer;
  if (!initializer.IsOk()) {
    fprintf(stderr, "quorvane-cli animate: cannot initialise the image library\n");
    return 1;
  }
  // Registers every image format handler, so that LoadFile with wxBITMAP_TYPE_ANY can tell the
  // type from the file itself.
  wxInitAllImageHandlers();
  // Silences wx's own log output for the rest of main, so a failed load reports only the message
  // printed below.
  wxLogNull quiet;
  std::vector<wxImage> frames;
  for (const std::string& path : inputs) {
    wxImage image;
    if (!image.LoadFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_ANY)) {
      fprintf(stderr, "quorvane-cli animate: Unable to read the image '%s'\n", path.c_str());
      return 1;
    }
    // Frames are made opaque before they are compared and written.
    if (image.HasAlpha()) image.ClearAlpha();
    // Every image must have the first image's size; the offsets then shift frames of the same
    // size.
    if (!frames.empty() && image.GetSize() != frames[0].GetSize()) {
      fprintf(stderr, "quorvane-cli animate: '%s' is not of the first image's size\n", path.c_str());
      return 1;
    }
    frames.push_back(image);
  }
  wxImageArray out;
  // False here is reported as the frames sharing no area once shifted.
  if (!BuildOutputFrames(frames, offsets, out)) {
    fprintf(stderr, "quorvane-cli animate: the frames share no area once shifted by their offsets\n");
    return 1;
  }
  std::string error;
  // The suffix picks the writer; .png was the only other suffix allowed through by the check
  // above.
  const bool saved = EndsWith(output, ".gif") ? SaveGifAnimation(out, output, interval, error)
                                              : SaveApngAnimation(out, output, interval, "", error);
  if (!saved) {
    fprintf(stderr, "quorvane-cli animate: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
