#include "cli/cli_options.h"

#include "core/settings/number_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* CliUsage() {
  return "usage:\n"
         "  quorvane-cli stack IN.ser -o OUT.png [stacking options]\n"
         "  quorvane-cli process IN -o OUT.png [--layer proms|surface] [stacking options]\n"
         "                                     [processing options]\n"
         "\n"
         "Reads \"Quorvane.ini\" and \"Filters.xml\" from the working folder; options override them.\n"
         "\n"
         "stacking options:\n"
         "  --mode TEXT          frames to stack: \"First frame only\", \"All frames\", \"Best frame\",\n"
         "                       \"Best 5%\", \"Best 10%\", \"Best 20%\", \"Best 25%\"\n"
         "  --which-frames TEXT  \"All\", \"First 50 frames\", ... \"First 500 frames\"\n"
         "  --align TEXT         \"Features in ROI\" (whole frames, by the alignment region),\n"
         "                       \"Multi-point\" (then each part of the frame on its own, against\n"
         "                       local seeing), or \"None\"\n"
         "  --region X,Y,W,H     alignment region, as drawn on the displayed image\n"
         "                       (without it a video shows its first frame only)\n"
         "  --margin N           clipped margin width in pixels\n"
         "  --debug N            debug log level 0..2 (log lines go to Quorvane.log and stderr)\n"
         "  --png-compression N  0..9: 1 (the default) writes fast, 9 writes the smallest files\n"
         "processing options (process):\n"
         "  --sharpen NAME       a \"Sharpen\" preset of Filters.xml, or None\n"
         "  --strength F         sharpen strength\n"
         "  --denoise NAME       a \"Denoise\" preset, or None\n"
         "  --contrast N         0 (none) to 4\n"
         "  --gamma F|None       gamma outside the disk\n"
         "  --colour R,G,B       colour gains\n"
         "  --blackout yes|no    paint the disk black\n"
         "  --help               this text\n";
}

bool ParseCliOptions(int argc, char** argv, CliOptions& options, std::string& error) {
  int i = 1;
  for (; i < argc; ++i) {
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
      options.help = true;
      return true;
    }
    if (argv[i][0] != '-') break;
  }
  if (i >= argc) {
    error = "no command given";
    return false;
  }
  options.command = argv[i++];
  if (options.command != "stack" && options.command != "process") {
    error = "unknown command '" + options.command + "'";
    return false;
  }
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char*& out) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return true;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(v)) return false;
      options.output = v;
    } else if (arg == "--layer") {
      if (!value(v)) return false;
      options.layer = v;
      if (options.layer != "proms" && options.layer != "surface") {
        error = "--layer is proms or surface";
        return false;
      }
    } else if (arg == "--mode") {
      if (!value(v)) return false;
      options.mode = v;
    } else if (arg == "--which-frames") {
      if (!value(v)) return false;
      options.whichFrames = v;
    } else if (arg == "--align") {
      if (!value(v)) return false;
      options.align = v;
    } else if (arg == "--region") {
      if (!value(v)) return false;
      ImageRegion& r = options.region;
      if (sscanf(v, "%d,%d,%d,%d", &r.x, &r.y, &r.width, &r.height) != 4 || r.width <= 0 || r.height <= 0) {
        error = "--region is X,Y,W,H with a positive width and height";
        return false;
      }
      options.haveRegion = true;
    } else if (arg == "--png-compression") {
      if (!value(v)) return false;
      char* end = nullptr;
      long n = strtol(v, &end, 10);
      if (*end || end == v || n < 0 || n > 9) {
        error = "--png-compression is a whole number from 0 to 9";
        return false;
      }
      options.pngCompression = int(n);
    } else if (arg == "--margin" || arg == "--debug") {
      if (!value(v)) return false;
      char* end = nullptr;
      long n = strtol(v, &end, 10);
      if (*end || n < 0 || n > 100000) {
        error = arg + " needs a whole number of 0 or more";
        return false;
      }
      (arg == "--margin" ? options.margin : options.debugLevel) = int(n);
    } else if (arg == "--sharpen") {
      if (!value(v)) return false;
      options.sharpen = v;
    } else if (arg == "--strength" || arg == "--contrast") {
      if (!value(v)) return false;
      (arg == "--strength" ? options.strength : options.contrast) = float(LeadingNumber(v));
    } else if (arg == "--denoise") {
      if (!value(v)) return false;
      options.denoise = v;
    } else if (arg == "--gamma") {
      if (!value(v)) return false;
      options.gamma = v;
    } else if (arg == "--colour" || arg == "--color") {
      if (!value(v)) return false;
      if (sscanf(v, "%f,%f,%f", &options.colour[0], &options.colour[1], &options.colour[2]) != 3) {
        error = "--colour is R,G,B";
        return false;
      }
      options.haveColour = true;
    } else if (arg == "--blackout") {
      if (!value(v)) return false;
      options.blackout = v;
    } else if (options.input.empty() && arg[0] != '-') {
      options.input = arg;
    } else {
      error = "unknown option '" + arg + "'";
      return false;
    }
  }
  if (options.input.empty()) error = "no input file given";
  else if (options.output.empty()) error = "no output file given (-o OUT.png)";
  return error.empty();
}
