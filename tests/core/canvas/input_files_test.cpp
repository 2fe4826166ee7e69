#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/canvas/input_files.h"
#include "core/common/report.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class InputFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    reporter.log = [this](const std::string& line) { lines.push_back(line); };
  }
  std::string Make(const std::string& name, const std::string& content) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string backup() const { return dir + "/QVN_already_processed"; }

  TempFolder folder;
  std::string dir = folder.Path();
  Reporter reporter;
  std::vector<std::string> lines;
};

}  // namespace

TEST_F(InputFilesTest, SideFileNamesReplaceTheExtensionOfTheFileName) {
  EXPECT_EQ(SideFilePath("/d/sun.ser", "txt"), "/d/sun.txt");
  EXPECT_EQ(SideFilePath("/d/sun.ser", "CameraSettings.txt"), "/d/sun.CameraSettings.txt");
  EXPECT_EQ(SideFilePath("/d/sun", "txt"), "");
  EXPECT_EQ(SideFilePath("/night.1/sun", "txt"), "");
  EXPECT_EQ(BackupFolderFor("/d/sun.ser"), "/d/QVN_already_processed");
}

TEST_F(InputFilesTest, BackupThenDeleteWithSharpCapSideFiles) {
  std::string video = Make("sun.ser", "frames");
  Make("sun.CameraSettings.txt", "x");
  Make("other.txt", "keep");
  ASSERT_TRUE(DisposeOfInputFile(video, false, true, "SharpCap", reporter));
  EXPECT_FALSE(fs::exists(video));
  EXPECT_EQ(Read(backup() + "/sun.ser"), "frames");
  EXPECT_FALSE(fs::exists(dir + "/sun.CameraSettings.txt"));
  EXPECT_TRUE(fs::exists(dir + "/other.txt"));
  // The missing Histogram.csv only gives a log line; side files are not backed up.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Unable to delete '" + dir + "/sun.Histogram.csv'.");
  EXPECT_FALSE(fs::exists(backup() + "/sun.CameraSettings.txt"));
}

TEST_F(InputFilesTest, PlainDeletionWhileRunningMakesNoBackupFolder) {
  std::string video = Make("sun.ser", "frames");
  Make("sun.txt", "fc");
  ASSERT_TRUE(DisposeOfInputFile(video, true, true, "FireCapture", reporter));
  EXPECT_FALSE(fs::exists(video));
  EXPECT_FALSE(fs::exists(dir + "/sun.txt"));
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_TRUE(lines.empty());
  // Paused: deletion on, but a backup is still kept.
  video = Make("sun2.ser", "more");
  ASSERT_TRUE(DisposeOfInputFile(video, true, false, "", reporter));
  EXPECT_EQ(Read(backup() + "/sun2.ser"), "more");
}

TEST_F(InputFilesTest, ReusedNameKeepsTheEarlierDifferentBackup) {
  ASSERT_TRUE(DisposeOfInputFile(Make("sun.ser", "night one"), false, true, "", reporter));
  ASSERT_TRUE(DisposeOfInputFile(Make("sun.ser", "night two"), false, true, "", reporter));
  ASSERT_TRUE(DisposeOfInputFile(Make("sun.ser", "night one"), false, true, "", reporter));  // identical
  ASSERT_TRUE(DisposeOfInputFile(Make("sun.ser", "night three"), false, true, "", reporter));
  EXPECT_EQ(Read(backup() + "/sun.ser"), "night one");
  EXPECT_EQ(Read(backup() + "/sun-1.ser"), "night two");
  EXPECT_EQ(Read(backup() + "/sun-2.ser"), "night three");
  EXPECT_FALSE(fs::exists(backup() + "/sun-3.ser"));
}

TEST_F(InputFilesTest, FailedBackupKeepsTheFileAndSaysSo) {
  // A plain file where the backup folder should be: neither folder nor copy can be made.
  Make("QVN_already_processed", "in the way");
  std::string video = Make("sun.ser", "precious");
  Make("sun.txt", "side");
  EXPECT_FALSE(DisposeOfInputFile(video, false, true, "FireCapture", reporter));
  EXPECT_EQ(Read(video), "precious");
  EXPECT_TRUE(fs::exists(dir + "/sun.txt"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Unable to create folder to save your data files to!");
  EXPECT_EQ(lines[1], "Unable to backup your data file to '" + backup() + "/sun.ser'.");
}
