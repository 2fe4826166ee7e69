/*
 * Checks logging: each LogMessage call writes a 24-character time stamp, then " : " and the
 * formatted text, into the work folder's log. The log is kept when it is reopened. The log window
 * shows only this run's lines and adds new ones as they arrive. In the window a long line is cut
 * to 255 characters, while the file keeps it whole.
 */
#include <gtest/gtest.h>
#include <wx/app.h>

#include <regex>

#include "gui/common/log.h"
#include "gui/app/log_dialog.h"
#include "gui/app/my_frame.h"
#include "gui_test_support.h"

namespace {

// Splits on newlines; a last line without a newline still counts, and an empty text gives no
// lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Matches a time stamp of weekday, month, day padded with a space, time and four-digit year, 24
// characters in all.
const std::regex kStamp("^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");

}  // namespace

TEST(LogMessage, WritesStampSeparatorAndTextLiterally) {
  ScopedWorkFolder folder;
  const char* empty = "";
  // With an empty format, the line holds the stamp alone.
  LogMessage(wxTheApp, empty);  // NOLINT: the empty format is the case under test
  // The percent signs inside the argument are written as they are, not taken as format codes.
  LogMessage(wxTheApp, "%s", "100% done %d");
  LogMessage(wxTheApp, "frame %d of %d", 3, 10);
  std::vector<std::string> lines = Lines(folder.Read("Quorvane.log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 24u);  // the time stamp alone, no " : "
  EXPECT_TRUE(std::regex_search(lines[0], kStamp)) << lines[0];
  EXPECT_EQ(lines[1].substr(24), " : 100% done %d");
  EXPECT_EQ(lines[2].substr(24), " : frame 3 of 10");
}

TEST(LogMessage, AppendsToAnExistingLog) {
  ScopedWorkFolder folder;
  LogMessage(wxTheApp, "first");
  // Reopening between the two messages must keep the first line, so the log is appended to, not
  // replaced.
  GetTestApp().ReopenLog();
  LogMessage(wxTheApp, "second");
  std::vector<std::string> lines = Lines(folder.Read("Quorvane.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(24), " : second");
}

TEST(LogWindow, ShowsTheRunsEarlierLinesWithTimesThenNewOnesAndCutsLongOnes) {
  ScopedWorkFolder folder;
  // A line from an earlier run is already in the file and must not reach the window.
  folder.Write("Quorvane.log", "Mon Dec 14 11:56:07 2026 : an earlier run\n");
  GetTestApp().ReopenLog();
  MyFrame* frame = new MyFrame();
  wxTheApp->SetTopWindow(frame);
  LogMessage(wxTheApp, "before the window");
  frame->ShowLog();
  LogDialog* dialog = frame->GetLogDialog();
  ASSERT_NE(dialog, nullptr);
  const std::string earlier = dialog->GetText().utf8_string();
  std::vector<std::string> lines = Lines(earlier);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(earlier.find("an earlier run"), std::string::npos) << "another run's lines shown";
  EXPECT_TRUE(std::regex_search(lines.back(), kStamp)) << lines.back();
  EXPECT_EQ(lines.back().substr(24), " : before the window");

  LogMessage(wxTheApp, "after %s", "opening");
  std::string longText(1000, 'x');
  LogMessage(wxTheApp, "%s", longText.c_str());
  wxString shown = dialog->GetText();
  // Lines added after the window opens appear without their stamp, and the 1000-character message
  // is cut to 255 characters.
  EXPECT_EQ(shown, wxString::FromUTF8(earlier) + "after opening\n" + wxString(255, 'x') + "\n");
  // The file keeps the whole message.
  EXPECT_NE(folder.Read("Quorvane.log").find(longText), std::string::npos);

  // Closing clears the pointer; "Show log" again makes a fresh window with
  // all of the run's lines.
  dialog->Close();
  PumpEvents();
  EXPECT_EQ(frame->GetLogDialog(), nullptr);
  // A window opened again reads the run's lines from the start, including the whole long message.
  frame->ShowLog();
  ASSERT_NE(frame->GetLogDialog(), nullptr);
  const std::string again = frame->GetLogDialog()->GetText().utf8_string();
  EXPECT_NE(again.find(" : after opening\n"), std::string::npos) << again;
  EXPECT_NE(again.find(longText), std::string::npos);

  frame->Destroy();
  wxTheApp->SetTopWindow(nullptr);
  PumpEvents();
}
