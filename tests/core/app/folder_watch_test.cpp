#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "core/app/folder_watch.h"
#include "core/common/report.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class FolderWatchTest : public testing::Test {
 protected:
  void SetUp() override {
    reporter.debugLevel = 2;
    reporter.log = [this](const std::string& line) { lines.push_back(line); };
  }
  std::string Make(const std::string& name, const std::string& content, time_t when) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    struct utimbuf times = {when, when};
    utime(path.c_str(), &times);
    return path;
  }
  TempFolder folder;
  std::string dir = folder.Path();
  Reporter reporter;
  std::vector<std::string> lines;
  FolderWatcher watcher;
};

}  // namespace

TEST_F(FolderWatchTest, TakesASettledFileOnTheSecondTickThatSeesIt) {
  time_t now = time(nullptr);
  std::string path = Make("sun.ser", "abc", now);
  EXPECT_EQ(watcher.ChooseFile(dir, "ser", now - 10, reporter), "");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Found file: '" + path + "'");
  EXPECT_EQ(lines[1], "File is still being written: '" + path + "'");
  EXPECT_EQ(watcher.ChooseFile(dir, "ser", now - 10, reporter), path);
}

TEST_F(FolderWatchTest, AGrowingFileWaits) {
  time_t now = time(nullptr);
  std::string path = Make("sun.ser", "abc", now);
  watcher.ChooseFile(dir, "ser", now - 10, reporter);
  std::ofstream(path, std::ios::app) << "more frames";
  EXPECT_EQ(watcher.ChooseFile(dir, "ser", now - 10, reporter), "");
  EXPECT_EQ(watcher.ChooseFile(dir, "ser", now - 10, reporter), path);
}

TEST_F(FolderWatchTest, OlderFilesOtherExtensionsFoldersAndSkippedFilesAreIgnored) {
  time_t now = time(nullptr);
  // The change time of a new file is now, so a file counts as old only
  // against a reference time in the future.
  Make("old.ser", "x", now - 3600);
  Make("capture.SER", "x", now);
  Make("image.png", "x", now);
  fs::create_directory(dir + "/folder.ser");
  EXPECT_EQ(watcher.ChooseFile(dir, "ser", now + 3600, reporter), "");
  EXPECT_EQ(watcher.ChooseFile(dir, "ser", now - 10, reporter), "");  // first sight of old.ser
  EXPECT_EQ(watcher.ChooseFile(dir, "ser", now - 10, reporter), dir + "/old.ser");
  watcher.Skip(dir + "/old.ser");
  EXPECT_EQ(watcher.ChooseFile(dir, "ser", now - 10, reporter), "");
  EXPECT_EQ(watcher.ChooseFile(dir, "png", now - 10, reporter), "");
  EXPECT_EQ(watcher.ChooseFile(dir, "png", now - 10, reporter), dir + "/image.png");
}

TEST_F(FolderWatchTest, MissingOrEmptyFolderGivesNothing) {
  EXPECT_EQ(watcher.ChooseFile(dir + "/missing", "ser", 0, reporter), "");
  EXPECT_EQ(watcher.ChooseFile("", "ser", 0, reporter), "");
  EXPECT_TRUE(lines.empty());
}

TEST(WatchedFileTime, IsTheLatestOfAccessModificationAndChange) {
  char pattern[] = "/tmp/qv-time-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string path = dir + "/f.ser";
  std::ofstream(path) << "x";
  struct utimbuf times = {1000, 2000};
  utime(path.c_str(), &times);
  time_t t = 0;
  ASSERT_TRUE(WatchedFileTime(path.c_str(), t));
  EXPECT_GE(t, time(nullptr) - 60);  // the change time of the utime call itself
  fs::remove_all(dir);
}
