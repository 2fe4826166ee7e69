// Runs the GUI tests inside a real wxWidgets application (under Xvfb).
// The library's log goes to stderr and a failed assertion fails the test, so
// that no modal box can ever block the run.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "gui_test_support.h"

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE() << "wxWidgets assertion failed at " << file.utf8_str().data() << ":" << line
                << " in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
                << msg.utf8_str().data();
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new TestApp());
  if (!wxEntryStart(argc, argv)) {
    fprintf(stderr, "Cannot initialise wxWidgets (is there a display?)\n");
    return 1;
  }
  delete wxLog::SetActiveTarget(new wxLogStderr());
  wxSetAssertHandler(FailOnAssert);
  wxInitAllImageHandlers();
  wxTheApp->CallOnInit();
  int result = RUN_ALL_TESTS();
  wxEntryCleanup();
  return result;
}
