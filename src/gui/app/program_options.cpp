/*
 * Parses the command line into ProgramOptions before the toolkit starts, and supplies the usage
 * text. Arguments are read left to right, so a flag given twice just sets its field again and a
 * later --watch replaces an earlier folder. Options that belong to the toolkit are stepped over,
 * and only --display keeps its value.
 */
#include "gui/app/program_options.h"

#include <cstring>

const char* ProgramUsage() {
  return "usage: quorvane [--watch DIR] [--run] [--help] [--version]\n"
         "  --watch DIR  the folder to watch for new captures\n"
         "  --run        start processing at once, as if \"Run\" had been pressed\n"
         "  --help       this text\n"
         "  --version    the program's name and version\n"
         "Quorvane works in the current folder: Quorvane.ini, Filters.xml, earth.png, Quorvane.log.\n";
}

bool ParseProgramOptions(int argc, char** argv, ProgramOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--run") {
      options.run = true;
    } else if (arg == "--watch" || arg.rfind("--watch=", 0) == 0) {
      // "--watch DIR" takes the next argument, while "--watch=DIR" takes the rest after the equals
      // sign, so "--watch=/data" gives "/data" and "--watch=" gives an empty folder.
      if (arg == "--watch") {
        if (i + 1 >= argc) {
          error = "--watch needs a folder";
          return false;
        }
        options.watchFolder = argv[++i];
      } else {
        options.watchFolder = arg.substr(strlen("--watch="));
      }
    } else if (arg == "--display") {
      // With no value left, --display is still accepted: i then reaches argc and the loop ends.
      if (i + 1 < argc) options.display = argv[i + 1];
      ++i;  // the toolkit's own
    } else if (arg == "--name" || arg == "--class" || arg == "--gtk-module" ||
               arg == "--gdk-debug" || arg == "--gdk-no-debug" || arg == "--gtk-debug" || arg == "--gtk-no-debug") {
      // The next argument is skipped whatever it is.
      ++i;  // the toolkit's own, with a value
    } else if (arg == "--sync" || arg == "--g-fatal-warnings") {
      // the toolkit's own
    } else {
      // Any other argument, including a bare word, stops parsing.
      error = "unknown option '" + arg + "'";
      return false;
    }
  }
  return true;
}
