#include "core/common/log_file.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

// The log window shows the lines of this run: never an earlier run's, at
// most the newest maxBytes of them, each line whole.
TEST(LogFile, SessionTextHoldsThisRunsLinesOnly) {
  TempFolder folder;
  const std::string path = folder.File("Quorvane.log");
  WriteFile(path, "Mon Dec 14 11:56:07 2026 : an earlier run\n");
  LogFile log;
  EXPECT_EQ(log.SessionText(), "");
  ASSERT_TRUE(log.Open(path.c_str()));
  EXPECT_EQ(log.SessionText(), "");
  log.Write("first %d", 1);
  log.Write("%s", "second");
  const std::string text = log.SessionText();
  ASSERT_EQ(text.size(), 2 * 24 + std::string(" : first 1\n : second\n").size()) << text;
  EXPECT_EQ(text.substr(24), " : first 1\n" + text.substr(35, 24) + " : second\n");

  // Writing goes on after a read, at the end of the file.
  log.Write("third");
  EXPECT_EQ(log.SessionText().substr(text.size() + 24), " : third\n");
  EXPECT_EQ(ReadFile(path).find("an earlier run"), 27u);

  // Cut to the newest bytes, from the start of a line.
  EXPECT_EQ(log.SessionText(40).substr(24), " : third\n");
  EXPECT_EQ(log.SessionText(5), "");
}
