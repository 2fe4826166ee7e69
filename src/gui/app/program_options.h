#pragma once
// The options of the program, read before the toolkit starts, so that
// "--help" and a wrong option need no display.

#include <string>

struct ProgramOptions {
  std::string watchFolder;  // --watch DIR
  bool run = false;         // --run
  bool help = false;        // --help, -h
  bool version = false;     // --version
  std::string display;      // --display NAME, the toolkit's own
};

// False with a message in error when an option is wrong. Options the
// toolkit itself takes (--display and the like) are left to it.
bool ParseProgramOptions(int argc, char** argv, ProgramOptions& options, std::string& error);
const char* ProgramUsage();
