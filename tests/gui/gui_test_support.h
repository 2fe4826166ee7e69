#pragma once
// Helpers for GUI tests: a test application, a temporary working folder,
// and running the event loop until pending events are handled.

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/app/my_app.h"

class MyFrame;

// The application object of the test program: a MyApp that opens its log in
// the working folder of each test instead of creating the main window.
class TestApp : public MyApp {
 public:
  bool OnInit() override { return true; }
  bool ReopenLog() { return OpenLogFile(); }
};

inline TestApp& GetTestApp() { return *static_cast<TestApp*>(wxTheApp); }

// Handles the pending events for about ms milliseconds.
inline void PumpEvents(int ms = 50) {
  wxMilliClock_t end = wxGetLocalTimeMillis() + ms;
  do {
    wxTheApp->ProcessPendingEvents();
    while (wxTheApp->Pending()) wxTheApp->Dispatch();
    wxYield();
    wxMilliSleep(5);
  } while (wxGetLocalTimeMillis() < end);
}

// Runs the event loop until done() says so; false when ms milliseconds pass first.
inline bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  const wxMilliClock_t end = wxGetLocalTimeMillis() + ms;
  while (!done()) {
    if (wxGetLocalTimeMillis() > end) return false;
    PumpEvents(10);
  }
  return true;
}

// Moves into a fresh temporary folder for the life of the object, with the
// shipped data files copied in when asked.
class ScopedWorkFolder {
 public:
  explicit ScopedWorkFolder(bool withData = true);
  ~ScopedWorkFolder();
  const std::string& Path() const { return path_; }
  std::string File(const char* name) const { return path_ + "/" + name; }
  std::string Read(const char* name) const;
  void Write(const char* name, const std::string& text) const;

 private:
  std::string previous_;
  std::string path_;
};

// A main window in a work folder of its own. Its message boxes are not
// shown: their texts are kept in messages, and a question is answered with
// answer.
class WindowFixture : public testing::Test {
 protected:
  // Writes ini as "Quorvane.ini" (when not empty), opens the window, watching
  // the folder watch when given, and shows it.
  void OpenWindow(const std::string& ini, const std::string& watch = std::string());
  void TearDown() override;

  ScopedWorkFolder folder;
  MyFrame* frame = nullptr;
  std::vector<wxString> messages;
  int answer = wxYES;
};
