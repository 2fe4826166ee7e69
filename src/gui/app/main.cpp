#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/app/my_app.h"
#include "gui/app/program_options.h"

int main(int argc, char** argv) {
  ProgramOptions options;
  std::string error;
  if (!ParseProgramOptions(argc, argv, options, error)) {
    fprintf(stderr, "quorvane: %s\n\n%s", error.c_str(), ProgramUsage());
    return 2;
  }
  if (options.help) {
    fputs(ProgramUsage(), stdout);
    return 0;
  }
  // Scroll bars that show only while hovered hide that the side panel
  // scrolls; keep them drawn (the user's own setting wins).
  setenv("GTK_OVERLAY_SCROLLING", "0", 0);
  wxApp::SetInstance(new MyApp(options));
  return wxEntry(argc, argv);
}
