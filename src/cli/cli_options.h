#pragma once
// Command-line options of quorvane-cli.

#include <string>

#include "core/guiding/telescope_mount.h"
#include "core/settings/layer_settings.h"

struct CliOptions {
  std::string command;  // "stack", "process", "mount" or "guide"
  std::string input;
  std::string output;
  std::string raw16;    // stack: the stack before any tone curve, as a 16-bit PNG or a FITS file
  std::string qualityCsv;  // stack: each frame's quality and whether it was kept, as CSV
  std::string layer = "proms";
  // Overrides of the INI settings; empty or negative: not given.
  std::string mode;         // NumberOfFrames
  std::string whichFrames;  // WhichFrames
  std::string align;        // AlignmentAlgorithm
  bool haveRegion = false;
  ImageRegion region;       // alignment region, as drawn on the displayed image
  int margin = -1;
  int debugLevel = -1;
  std::string sharpen;
  float strength = -1;
  std::string denoise;
  float contrast = -1;
  std::string gamma;        // a number or "None"
  bool haveColour = false;
  float colour[3] = {0, 0, 0};
  std::string blackout;     // "yes" or "no"
  int pngCompression = 1;   // zlib level of the PNG written: 1 fast, 9 small
  bool help = false;
  bool version = false;  // --version
  // mount: the driver id (input), or with --list the INDI server HOST[:PORT]
  // whose telescopes to list (input, empty for the local one).
  bool listMounts = false;
  std::string listHost = "localhost";
  int listPort = kIndiDefaultPort;
  char nudgeDirection = 0;  // 'N', 'S', 'E' or 'W'; 0: no nudge
  double nudgeArcsec = 0;
  bool haveSlew = false;
  double slewRaHours = 0, slewDecDegrees = 0;
  // guide: the driver id (input), the folder the captures come into, the
  // guide region (region), and overrides of the settings (negative: not given).
  std::string watchFolder;
  bool calibrate = false;
  double guideInterval = -1;  // seconds between looks at the folder
  int guideThreshold = -1;    // pixels
};

// Parses argv; false with a message in error when the options are wrong.
bool ParseCliOptions(int argc, char** argv, CliOptions& options, std::string& error);
const char* CliUsage();
