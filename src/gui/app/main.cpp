#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/common/version.h"
#include "gui/app/my_app.h"
#include "gui/app/program_options.h"

int main(int argc, char** argv) {
  ProgramOptions options;
  std::string error;
  if (!ParseProgramOptions(argc, argv, options, error)) {
    fprintf(stderr, "quorvane: %s\nsee quorvane --help\n", error.c_str());
    return 2;
  }
  if (options.help) {
    fputs(ProgramUsage(), stdout);
    return 0;
  }
  if (options.version) {
    printf("%s %s\n", kProductName, kVersion);
    return 0;
  }
  // Scroll bars that show only while hovered hide that the side panel
  // scrolls; keep them drawn (the user's own setting wins).
  setenv("GTK_OVERLAY_SCROLLING", "0", 0);
  // Without a session bus (a bare X server, ssh -X) the folder chooser's
  // remembered settings cannot be stored, and every try warns; keep them in
  // memory for the run instead (a desktop session keeps its own store).
  if (!getenv("DBUS_SESSION_BUS_ADDRESS")) setenv("GSETTINGS_BACKEND", "memory", 0);
  wxApp::SetInstance(new MyApp(options));
  const int status = wxEntry(argc, argv);
  return status < 0 ? 1 : status;  // -1: the toolkit could not start
}
