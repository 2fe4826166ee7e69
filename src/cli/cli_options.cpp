/*
 * Turns quorvane-cli's argv into a CliOptions and holds the usage text. ParseCliOptions first
 * scans the arguments before the command for --help and --version, then takes the first word not
 * starting with '-' as the command. It hands "mount" and "guide" to ParseMountOptions and parses
 * "stack" and "process" itself. Both loops fill the same CliOptions, stop at the first wrong
 * argument with a message in error, and check rules that span several options only after the loop.
 * WholeNumber and RealNumber reject values with trailing text.
 */
#include "cli/cli_options.h"

#include "core/guiding/telescope_mount.h"
#include "core/settings/number_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A single literal made of adjacent strings, so the pointer is valid for the whole run; main
// prints it with fputs for --help.
const char* CliUsage() {
  return "usage:\n"
         "  quorvane-cli stack IN.ser -o OUT.png [--raw-16 OUT.png|OUT.fits] [--quality-csv OUT.csv]\n"
         "                     [stacking options]\n"
         "  quorvane-cli stack IN.ser --raw-16 OUT.png|OUT.fits [stacking options]\n"
         "  quorvane-cli stack IN.ser --quality-csv OUT.csv --region X,Y,W,H [stacking options]\n"
         "  quorvane-cli process IN -o OUT.png [--layer proms|surface] [stacking options]\n"
         "                                     [processing options]\n"
         "  quorvane-cli animate -o OUT.gif|OUT.png [--interval MS] [--offsets DX,DY:DX,DY:...] IMAGE...\n"
         "  quorvane-cli mount DRIVER [--position] [--nudge N|S|E|W ARCSEC] [--slew RA_HOURS,DEC_DEGREES]\n"
         "  quorvane-cli mount --list [HOST[:PORT]]\n"
         "  quorvane-cli guide DRIVER --watch DIR --region X,Y,W,H [--calibrate] [--interval S]\n"
         "                     [--threshold PX]\n"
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
         "  --raw-16 OUT         also (for stack: or only) the stack or FITS image before any tone\n"
         "                       curve, 16 bits a sample, grey or RGB: a FITS file for .fits/.fit/.fts,\n"
         "                       else a PNG\n"
         "  --quality-csv OUT    stack: each frame's quality as CSV (index,quality,kept,rank,measure:\n"
         "                       the score that ranked it over the region's pixels, 1 for a frame\n"
         "                       stacked, 1 for the best); needs --region and a \"Best\" or \"All\" mode\n"
         "IN may be a SER video (monochrome, Bayer or RGB, 8 to 16 bits), a FITS image\n"
         "(process only), or a PNG, JPEG or BMP picture (process only).\n"
         "processing options (process):\n"
         "  --sharpen NAME       a \"Sharpen\" preset of Filters.xml, or None\n"
         "  --strength F         sharpen strength\n"
         "  --denoise NAME       a \"Denoise\" preset, or None\n"
         "  --contrast N         0 (none) to 4\n"
         "  --gamma F|None       gamma outside the disk\n"
         "  --colour R,G,B       colour gains\n"
         "  --blackout yes|no    paint the disk black\n"
         "mount: connects to a telescope mount, prints its position, moves it, disconnects\n"
         "  DRIVER               ASCOM.Simulator.Telescope (the built-in simulator), EQMOD.Telescope\n"
         "                       (indi://localhost:7624/EQMod Mount) or indi://HOST[:PORT]/DEVICE\n"
         "  --position           print the position (also done before and after a move), as\n"
         "                       \"Position: RA 12:30:00.0 Dec 20:00:00.0\" (hours and degrees)\n"
         "  --nudge D ARCSEC     the guiding window's nudge: a relative slew of ARCSEC arc-seconds\n"
         "                       north (N), south (S), east (E) or west (W), at most 3600; waits for\n"
         "                       the mount\n"
         "  --slew RA,DEC        a slew to RA hours (0..24), DEC degrees (-90..90); waits for the mount\n"
         "                       (the target is printed as \"Target: RA ... Dec ...\")\n"
         "  --list [HOST[:PORT]] the telescopes an INDI server offers (localhost:7624 by default),\n"
         "                       one driver id a line\n"
         "  (exits 1 when the mount cannot be reached or does not arrive in time, 2 for a wrong argument)\n"
         "  --debug N            as above\n"
         "guide: guides a mount on the captures of a folder, without a window\n"
         "  --watch DIR          the folder the capture program writes into (files of the\n"
         "                       FileExtension setting, png when it is empty; they are left there)\n"
         "  --region X,Y,W,H     the guide region of the captures\n"
         "  --calibrate          calibrate first (slews by CalibrationOffset in RA, then in Dec,\n"
         "                       measured on the next capture after each), even when a calibration\n"
         "                       is stored; without it the stored one is used, or made when none is\n"
         "  --interval S         seconds between looks at the folder (the Interval setting)\n"
         "  --threshold PX       pixels of offset before a correction (AdjustmentThreshold)\n"
         "  (runs until SIGINT or SIGTERM, then exits 0; exits 1 when the mount or the detail\n"
         "  is lost or the calibration is refused)\n"
         "  --help               this text\n"
         "  --version            the program's name and version\n";
}

namespace {

// A whole number string for --debug; false unless it is one from 0 to max.
bool WholeNumber(const char* text, long max, int& value) {
  char* end = nullptr;
  // strtol skips leading blanks and takes a sign; a value too large for long is clamped to
  // LONG_MAX and then fails the max test.
  const long n = strtol(text, &end, 10);
  // end == text rejects an empty or digitless value and *end rejects trailing text: with max 10,
  // "12" fails the range, "3x" fails on the 'x', and "7" gives 7.
  if (end == text || *end || n < 0 || n > max) return false;
  value = int(n);
  return true;
}

// A real number with nothing after it.
bool RealNumber(const std::string& text, double& value) {
  char* end = nullptr;
  // value is written before the checks, so on false the caller's field already holds the parsed
  // number; callers then return false with their own message.
  value = strtod(text.c_str(), &end);
  // isfinite turns away "inf", "nan" and a number that overflows to HUGE_VAL.
  return end != text.c_str() && !*end && std::isfinite(value);
}

// The options of "mount" and of "guide".
bool ParseMountOptions(int argc, char** argv, int i, CliOptions& options, std::string& error) {
  // The same loop serves both commands; guide decides which options are accepted, while --help and
  // --debug are taken by either.
  const bool guide = options.command == "guide";
  bool haveInput = false;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    // True when count more entries follow the option: with argc 5 and the option at i 3, needs(2)
    // is false (3 + 2 is not below 5) and the error reads "--nudge needs 2 values".
    auto needs = [&](int count) {
      if (i + count < argc) return true;
      error = arg + (count == 1 ? " needs a value" : " needs " + std::to_string(count) + " values");
      return false;
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return true;
    } else if (!guide && arg == "--position") {
      // The position is always printed.
    } else if (!guide && arg == "--list") {
      options.listMounts = true;
    } else if (!guide && arg == "--nudge") {
      if (!needs(2)) return false;
      // Both values are consumed before either is checked, so the loop resumes after the step.
      const std::string direction = argv[++i];
      const std::string step = argv[++i];
      if (direction.size() != 1 || !strchr("NSEWnsew", direction[0])) {
        error = "--nudge takes a direction N, S, E or W, not '" + direction + "'";
        return false;
      }
      // A nudge is a guiding correction: a degree at most, so that a slip
      // of the keyboard cannot send a real mount across the sky.
      if (!RealNumber(step, options.nudgeArcsec) || options.nudgeArcsec <= 0 || options.nudgeArcsec > 3600) {
        error = "--nudge takes a step in arc-seconds above 0 and at most 3600, not '" + step + "'";
        return false;
      }
      // Stored in upper case, so later code sees only N, S, E or W; any non-zero value also marks
      // that a nudge was given.
      options.nudgeDirection = char(toupper(direction[0]));
    } else if (!guide && arg == "--slew") {
      if (!needs(1)) return false;
      const std::string text = argv[++i];
      // Split at the first comma: "12.5,20" gives RA 12.5 and Dec 20, while "12,20,3" fails
      // because "20,3" has trailing text; RA 24 itself is refused, as the range is 0 up to but not
      // including 24.
      const size_t comma = text.find(',');
      double ra = 0, dec = 0;
      if (comma == std::string::npos || !RealNumber(text.substr(0, comma), ra) ||
          !RealNumber(text.substr(comma + 1), dec) || ra < 0 || ra >= 24 || dec < -90 || dec > 90) {
        error = "--slew is RA_HOURS,DEC_DEGREES with RA from 0 to 24 and Dec from -90 to 90, not '" + text + "'";
        return false;
      }
      options.haveSlew = true;
      options.slewRaHours = ra;
      options.slewDecDegrees = dec;
    } else if (guide && arg == "--watch") {
      if (!needs(1)) return false;
      options.watchFolder = argv[++i];
    } else if (guide && arg == "--region") {
      if (!needs(1)) return false;
      ImageRegion& r = options.region;
      // Unlike the stack region, the guide region must start at 0 or more, as it is a part of each
      // capture.
      if (sscanf(argv[++i], "%d,%d,%d,%d", &r.x, &r.y, &r.width, &r.height) != 4 || r.x < 0 || r.y < 0 ||
          r.width <= 0 || r.height <= 0) {
        error = "--region is X,Y,W,H with X and Y of 0 or more and a positive width and height";
        return false;
      }
      options.haveRegion = true;
    } else if (guide && arg == "--calibrate") {
      options.calibrate = true;
    } else if (guide && arg == "--interval") {
      if (!needs(1)) return false;
      const std::string text = argv[++i];
      // HeadlessGuide sleeps int(interval * 20) steps of 50 ms between looks, so the lower bound
      // of 0.05 s still gives one step.
      if (!RealNumber(text, options.guideInterval) || options.guideInterval < 0.05 || options.guideInterval > 3600) {
        error = "--interval takes seconds from 0.05 to 3600, not '" + text + "'";
        return false;
      }
    } else if (guide && arg == "--threshold") {
      if (!needs(1)) return false;
      // The default of -1 in CliOptions means not given; HeadlessGuide then keeps the threshold
      // from the settings.
      if (!WholeNumber(argv[++i], 10000, options.guideThreshold)) {
        error = "--threshold takes a whole number of pixels";
        return false;
      }
    } else if (arg == "--debug") {
      if (!needs(1)) return false;
      if (!WholeNumber(argv[++i], 100000, options.debugLevel)) {
        error = "--debug needs a whole number of 0 or more";
        return false;
      }
    } else if (!haveInput && (arg.empty() || arg[0] != '-')) {
      options.input = arg;
      haveInput = true;
    } else {
      error = "unknown option '" + arg + "'";
      return false;
    }
  }
  // --list is checked on its own and returns early, so the driver checks below do not apply to it.
  if (options.listMounts) {
    if (options.nudgeDirection || options.haveSlew) {
      error = "--list does not move a mount";
      return false;
    }
    IndiAddress server;
    if (haveInput) {
      // A device part is appended so that the driver parser can split HOST[:PORT]; without an
      // input, listHost and listPort keep the CliOptions defaults of localhost and
      // kIndiDefaultPort.
      if (!ParseIndiDriver("indi://" + options.input + "/-", server)) {
        error = "--list takes an INDI server as HOST or HOST:PORT, not '" + options.input + "'";
        return false;
      }
      options.listHost = server.host;
      options.listPort = server.port;
    }
    return true;
  }
  // Only the first failing check sets error, so a call with several problems reports one of them.
  IndiAddress address;
  if (!haveInput) {
    error = "no mount given (ASCOM.Simulator.Telescope, EQMOD.Telescope or indi://HOST[:PORT]/DEVICE)";
  } else if (options.input != kSimulatorDriver && !ParseIndiDriver(options.input, address)) {
    error = "unknown mount '" + options.input +
            "': ASCOM.Simulator.Telescope, EQMOD.Telescope or indi://HOST[:PORT]/DEVICE";
  } else if (options.nudgeDirection && options.haveSlew) {
    error = "--nudge and --slew cannot be given together";
  } else if (guide && options.watchFolder.empty()) {
    error = "guide needs --watch DIR, the folder the captures come into";
  } else if (guide && !options.haveRegion) {
    error = "guide needs --region X,Y,W,H, the part of the captures to guide on";
  }
  return error.empty();
}

}  // namespace

// Returns true at once for --help or --version, leaving the other fields at their defaults.
bool ParseCliOptions(int argc, char** argv, CliOptions& options, std::string& error) {
  int i = 1;
  for (; i < argc; ++i) {
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
      options.help = true;
      return true;
    }
    if (!strcmp(argv[i], "--version")) {
      options.version = true;
      return true;
    }
    // The first word not starting with '-' is the command; other dash arguments before it are
    // passed over without an error.
    if (argv[i][0] != '-') break;
  }
  if (i >= argc) {
    error = "no command given";
    return false;
  }
  options.command = argv[i++];
  // i already points past the command word, so the mount parser starts at its first option.
  if (options.command == "mount" || options.command == "guide") return ParseMountOptions(argc, argv, i, options, error);
  if (options.command != "stack" && options.command != "process") {
    error = "unknown command '" + options.command + "'";
    return false;
  }
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    // Fills out with the next argument and moves i past it, or sets error and returns false when
    // the option is the last argument.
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
    } else if (arg == "--raw-16") {
      if (!value(v)) return false;
      options.raw16 = v;
    } else if (arg == "--quality-csv") {
      if (!value(v)) return false;
      // The value is taken first, so a missing value is reported before the wrong command.
      if (options.command != "stack") {
        error = "--quality-csv is an option of stack";
        return false;
      }
      options.qualityCsv = v;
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
      // Here x and y may be negative; only the width and height must be positive.
      if (sscanf(v, "%d,%d,%d,%d", &r.x, &r.y, &r.width, &r.height) != 4 || r.width <= 0 || r.height <= 0) {
        error = "--region is X,Y,W,H with a positive width and height";
        return false;
      }
      options.haveRegion = true;
    } else if (arg == "--png-compression") {
      if (!value(v)) return false;
      char* end = nullptr;
      long n = strtol(v, &end, 10);
      // Checked like WholeNumber: empty, trailing text and values outside 0..9 all fail.
      if (*end || end == v || n < 0 || n > 9) {
        error = "--png-compression is a whole number from 0 to 9";
        return false;
      }
      options.pngCompression = int(n);
    } else if (arg == "--margin" || arg == "--debug") {
      if (!value(v)) return false;
      char* end = nullptr;
      long n = strtol(v, &end, 10);
      // One branch for both options; the conditional expression picks the field that the value is
      // written to.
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
      // All three gains must parse; haveColour tells ApplyOverrides to replace the layer's red,
      // green and blue.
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
  // Stack may leave out -o when --raw-16 or --quality-csv supplies an output, while process always
  // needs one; frame rating also needs the alignment region.
  if (options.input.empty()) error = "no input file given";
  else if (options.output.empty() &&
           !(options.command == "stack" && (!options.raw16.empty() || !options.qualityCsv.empty())))
    error = "no output file given (-o OUT.png)";
  else if (!options.qualityCsv.empty() && !options.haveRegion)
    error = "--quality-csv needs --region (frames are rated in the alignment region)";
  return error.empty();
}
