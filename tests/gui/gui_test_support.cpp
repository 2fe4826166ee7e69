/*
 * Each test gets its own temporary folder, made with mkdtemp. Data files are copied in from
 * QV_DATA_DIR when it is set, the process moves into the folder, and the application's log is
 * reopened there. Destruction moves back and deletes the folder. WindowFixture writes the ini,
 * sends message boxes to a sink that records their texts, and opens a MyFrame watching the given
 * folder.
 */
#include "gui_test_support.h"

#include "gui/app/my_frame.h"
#include "gui/common/message.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

ScopedWorkFolder::ScopedWorkFolder(bool withData) {
  previous_ = fs::current_path().string();
  char pattern[] = "/tmp/quorvane-gui-XXXXXX";
  path_ = mkdtemp(pattern);
  if (withData) {
    if (const char* data = getenv("QV_DATA_DIR")) {
      for (const char* name : {"Filters.xml", "earth.png"}) {
        std::error_code ec;
        // The error_code overload skips a missing file instead of throwing.
        fs::copy_file(fs::path(data) / name, fs::path(path_) / name, ec);
      }
    }
  }
  fs::current_path(path_);
  GetTestApp().ReopenLog();
}

ScopedWorkFolder::~ScopedWorkFolder() {
  // The old folder is restored before the work folder is deleted.
  fs::current_path(previous_);
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string ScopedWorkFolder::Read(const char* name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void ScopedWorkFolder::Write(const char* name, const std::string& text) const {
  std::ofstream out(File(name), std::ios::binary);
  out << text;
}

void WindowFixture::OpenWindow(const std::string& ini, const std::string& watch) {
  if (!ini.empty()) folder.Write("Quorvane.ini", ini);
  SetMessageSink([this](const wxString& text, long style) {
    messages.push_back(text);
    // A yes/no question gets answer; any other box gets wxOK.
    return (style & wxYES_NO) ? answer : wxOK;
  });
  frame = new MyFrame();
  wxTheApp->SetTopWindow(frame);
  if (!watch.empty()) frame->SetWatchFolder(watch);
  frame->Show();
  PumpEvents();
}

void WindowFixture::TearDown() {
  if (frame) frame->Destroy();
  frame = nullptr;
  wxTheApp->SetTopWindow(nullptr);
  // Lets the deferred Destroy finish before the message sink is cleared.
  PumpEvents();
  SetMessageSink(nullptr);
}
