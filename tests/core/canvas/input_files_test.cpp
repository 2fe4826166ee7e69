/*
 * Tests how a captured input file is disposed of once it has been processed: renamed into a backup
 * folder beside it, deleted together with its capture program's side files, or handed back as
 * NeedsCopy when a rename cannot do the job. The fixture writes files into a temporary folder,
 * captures them with TakeInputFile and passes them to DisposeOfInputFile together with its one
 * BackupCopy, which a NeedsCopy result fills in. The copy path then needs CopyToBackup followed by
 * FinishBackup, and the originals go only in the second step. Every line the Reporter logs is
 * gathered in lines, so tests can check the exact messages.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/canvas/backup_copier.h"
#include "core/canvas/input_files.h"
#include "core/common/report.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class InputFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // Collecting the lines lets a test assert both how many messages a disposal gave and their
    // wording; an empty lines means nothing was reported.
    reporter.log = [this](const std::string& line) { lines.push_back(line); };
  }
  // Writes the content in binary and truncating, so a name written twice holds only the second
  // content, and returns the full path.
  std::string Make(const std::string& name, const std::string& content) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
  }
  // A capture as the watcher takes it.
  InputFile Taken(const std::string& name, const std::string& content) { return TakeInputFile(Make(name, content), true); }
  // The fixture's copy is passed each time, so after a NeedsCopy result the test finds the pending
  // work in copy and can run it itself.
  Disposal Dispose(const InputFile& file, DisposalMode mode = DisposalMode::Move, const char* program = "") {
    return DisposeOfInputFile(file, mode, program, reporter, &copy);
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Matches the folder BackupFolderFor gives for any file in dir.
  std::string backup() const { return dir + "/QVN_already_processed"; }
  // A backup folder on another file system (a link into /dev/shm), which a
  // rename cannot reach: the copy path.
  void BackupOnAnotherFileSystem() {
    // The backup path is made a symlink to a folder under /dev/shm, so it looks local to dir while
    // a rename into it has to cross file systems.
    ASSERT_TRUE(fs::exists("/dev/shm"));
    fs::create_directory(other.Path());
    fs::create_directory_symlink(other.Path(), backup());
  }

  // folder is declared before dir, so it already exists when dir is initialised from its path;
  // keep that order.
  TempFolder folder;
  std::string dir = folder.Path();
  Reporter reporter;
  std::vector<std::string> lines;
  BackupCopy copy;
  // The process id keeps concurrent test runs apart, and the destructor removes the folder even
  // when a test fails.
  struct ShmFolder {
    std::string path = "/dev/shm/qv_test_" + std::to_string(getpid());
    ~ShmFolder() { fs::remove_all(path); }
    const std::string& Path() const { return path; }
  } other;
};

}  // namespace

// The extension is replaced from the last dot of the file name only: a dot in a folder name, as in
// /night.1, does not count, and a name without a dot gives an empty path.
TEST_F(InputFilesTest, SideFileNamesReplaceTheExtensionOfTheFileName) {
  EXPECT_EQ(SideFilePath("/d/sun.ser", "txt"), "/d/sun.txt");
  EXPECT_EQ(SideFilePath("/d/sun.ser", "CameraSettings.txt"), "/d/sun.CameraSettings.txt");
  EXPECT_EQ(SideFilePath("/d/sun", "txt"), "");
  EXPECT_EQ(SideFilePath("/night.1/sun", "txt"), "");
  EXPECT_EQ(BackupFolderFor("/d/sun.ser"), "/d/QVN_already_processed");
}

TEST_F(InputFilesTest, BackupIsARenameOfTheSameFileAndSharpCapSideFilesGo) {
  InputFile video = Taken("sun.ser", "frames");
  // Only the capture's own CameraSettings side file should go; an unrelated file in the same
  // folder must stay.
  Make("sun.CameraSettings.txt", "x");
  Make("other.txt", "keep");
  struct stat before;
  ASSERT_EQ(stat(video.path.c_str(), &before), 0);
  ASSERT_EQ(Dispose(video, DisposalMode::Move, "SharpCap"), Disposal::Done);
  EXPECT_FALSE(fs::exists(video.path));
  struct stat after;
  ASSERT_EQ(stat((backup() + "/sun.ser").c_str(), &after), 0);
  // An equal inode number shows the backup is the same file renamed rather than a new copy.
  EXPECT_EQ(after.st_ino, before.st_ino);  // moved, not copied
  EXPECT_FALSE(fs::exists(dir + "/sun.CameraSettings.txt"));
  EXPECT_TRUE(fs::exists(dir + "/other.txt"));
  // The missing Histogram.csv only gives a log line; side files are not backed up.
  ASSERT_EQ(lines.size(), 1u);
  // SharpCap also has a Histogram.csv side file, never made here, so deleting it fails and gives
  // the only log line.
  EXPECT_EQ(lines[0], "Unable to delete '" + dir + "/sun.Histogram.csv'.");
  EXPECT_FALSE(fs::exists(backup() + "/sun.CameraSettings.txt"));
}

TEST_F(InputFilesTest, PlainDeletionMakesNoBackupFolderAndACopyKeepsTheOriginal) {
  InputFile video = Taken("sun.ser", "frames");
  Make("sun.txt", "fc");
  ASSERT_EQ(Dispose(video, DisposalMode::Delete, "FireCapture"), Disposal::Done);
  EXPECT_FALSE(fs::exists(video.path));
  EXPECT_FALSE(fs::exists(dir + "/sun.txt"));
  // A plain deletion does not create the backup folder at all.
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_TRUE(lines.empty());
  // Copied and kept: the original stays, even on the same file system.
  InputFile kept = Taken("sun3.ser", "partial");
  // With whole false and CopyAndKeep, the answer is NeedsCopy even though a rename could reach the
  // backup.
  kept.whole = false;
  ASSERT_EQ(Dispose(kept, DisposalMode::CopyAndKeep), Disposal::NeedsCopy);
  // removeOriginal false tells FinishBackup to leave the original in place.
  EXPECT_FALSE(copy.removeOriginal);
  // A null cancel flag lets the copy run to its end.
  ASSERT_TRUE(CopyToBackup(copy, nullptr, reporter));
  FinishBackup(copy, "", reporter);
  EXPECT_EQ(Read(kept.path), "partial");
  EXPECT_EQ(Read(backup() + "/sun3.ser"), "partial");
}

TEST_F(InputFilesTest, ReusedNameKeepsTheEarlierDifferentBackup) {
  ASSERT_EQ(Dispose(Taken("sun.ser", "night one")), Disposal::Done);
  ASSERT_EQ(Dispose(Taken("sun.ser", "night two")), Disposal::Done);
  ASSERT_EQ(Dispose(Taken("sun.ser", "night one")), Disposal::Done);  // identical
  ASSERT_EQ(Dispose(Taken("sun.ser", "night three")), Disposal::Done);
  EXPECT_EQ(Read(backup() + "/sun.ser"), "night one");
  EXPECT_EQ(Read(backup() + "/sun-1.ser"), "night two");
  EXPECT_EQ(Read(backup() + "/sun-2.ser"), "night three");
  EXPECT_FALSE(fs::exists(backup() + "/sun-3.ser"));
}

// Kept means nothing is touched: the video and its side file stay, and both failures are logged,
// the folder first.
TEST_F(InputFilesTest, FailedBackupKeepsTheFileAndSaysSo) {
  // A plain file where the backup folder should be: neither folder nor backup can be made.
  Make("QVN_already_processed", "in the way");
  InputFile video = Taken("sun.ser", "precious");
  Make("sun.txt", "side");
  EXPECT_EQ(Dispose(video, DisposalMode::Move, "FireCapture"), Disposal::Kept);
  EXPECT_EQ(Read(video.path), "precious");
  EXPECT_TRUE(fs::exists(dir + "/sun.txt"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Unable to create folder to save your data files to!");
  EXPECT_EQ(lines[1], "Unable to backup your data file to '" + backup() + "/sun.ser'.");
}

// The file was deleted and rewritten under the same name after it was taken, so Dispose returns
// Changed and leaves the new capture, even in Delete mode, without making a backup folder.
TEST_F(InputFilesTest, AFileReplacedSinceItWasLoadedIsLeftAlone) {
  InputFile loaded = Taken("sun.ser", "first capture");
  // The capture program writes the next capture under the same name.
  fs::remove(loaded.path);
  Make("sun.ser", "second capture");
  EXPECT_EQ(Dispose(loaded, DisposalMode::Delete), Disposal::Changed);
  EXPECT_EQ(Read(loaded.path), "second capture");
  EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(InputFilesTest, AReplacedCaptureHeldOpenIsCopiedIntoTheBackupAndTheNewOneStays) {
  InputFile loaded = Taken("sun.ser", "first capture");
  // The OpenFile keeps the first capture readable after its name is replaced, so Dispose asks for
  // a copy of that held data instead of answering Changed.
  loaded.held = std::make_shared<OpenFile>(loaded.path);
  fs::remove(loaded.path);  // the writer replaces the name
  Make("sun.ser", "second capture");
  ASSERT_EQ(Dispose(loaded, DisposalMode::Delete), Disposal::NeedsCopy);
  // The new capture under the same name must survive, so the original is not removed after the
  // copy.
  EXPECT_FALSE(copy.removeOriginal);
  ASSERT_TRUE(CopyToBackup(copy, nullptr, reporter));
  FinishBackup(copy, "", reporter);
  EXPECT_EQ(Read(backup() + "/sun.ser"), "first capture");
  EXPECT_EQ(Read(loaded.path), "second capture");
}

TEST_F(InputFilesTest, AcrossFileSystemsTheBackupIsACopyThenTheOriginalGoes) {
  BackupOnAnotherFileSystem();
  // 3 << 20 is 3145728 bytes, checked again on the far side of the copy.
  InputFile video = Taken("sun.ser", std::string(3 << 20, 'v'));
  Make("sun.txt", "side");
  ASSERT_EQ(Dispose(video, DisposalMode::Move, "FireCapture"), Disposal::NeedsCopy);
  // NeedsCopy leaves the original and its side file untouched until FinishBackup.
  EXPECT_TRUE(fs::exists(video.path));  // nothing happens before the copy
  // The target is named through the symlinked folder, though the bytes land under /dev/shm.
  EXPECT_EQ(copy.target, backup() + "/sun.ser");
  ASSERT_TRUE(CopyToBackup(copy, nullptr, reporter));
  EXPECT_TRUE(fs::exists(video.path));
  // FinishBackup with the program name removes the original and its FireCapture side file sun.txt,
  // with no log line since both exist.
  FinishBackup(copy, "FireCapture", reporter);
  EXPECT_FALSE(fs::exists(video.path));
  EXPECT_FALSE(fs::exists(dir + "/sun.txt"));
  EXPECT_EQ(fs::file_size(other.Path() + "/sun.ser"), size_t(3 << 20));
  EXPECT_TRUE(lines.empty());
}

TEST_F(InputFilesTest, ACancelledCopyLosesNothingAndItsPartIsRemovedLater) {
  BackupOnAnotherFileSystem();
  InputFile video = Taken("sun.ser", std::string(3 << 20, 'v'));
  ASSERT_EQ(Dispose(video), Disposal::NeedsCopy);
  std::atomic<bool> cancel{true};
  // The flag is set before the copy starts, so CopyToBackup returns false leaving neither the
  // target nor its .part file, and logs nothing.
  EXPECT_FALSE(CopyToBackup(copy, &cancel, reporter));
  EXPECT_TRUE(fs::exists(video.path));
  EXPECT_FALSE(fs::exists(copy.target));
  EXPECT_FALSE(fs::exists(copy.target + ".part"));
  EXPECT_TRUE(lines.empty());
  // A run killed in the middle of a copy leaves its part behind: the next start removes it.
  std::ofstream(copy.target + ".part") << "half";
  // Returns how many stale parts were removed, here the one just written, and leaves the video
  // alone.
  EXPECT_EQ(RemoveStalePartialBackups(dir), 1);
  EXPECT_FALSE(fs::exists(copy.target + ".part"));
  EXPECT_TRUE(fs::exists(video.path));
}

TEST_F(InputFilesTest, TheCopierRunsCopiesOffTheCallersThread) {
  BackupOnAnotherFileSystem();
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::string> copied;
  std::thread::id caller = std::this_thread::get_id(), worker;
  {
    // The callback runs on the copier's thread, so it takes the mutex before touching copied and
    // worker and then wakes the waiting test.
    BackupCopier copier(
        [&](const BackupCopy& c, bool ok) {
          std::lock_guard<std::mutex> lock(mutex);
          if (ok) copied.push_back(c.target);
          worker = std::this_thread::get_id();
          done.notify_all();
        },
        reporter);
    // Each Dispose refills copy for its own file before copy is passed to Start.
    for (const char* name : {"a.ser", "b.ser"}) {
      ASSERT_EQ(Dispose(Taken(name, std::string(1 << 20, name[0]))), Disposal::NeedsCopy);
      copier.Start(copy);
    }
    std::unique_lock<std::mutex> lock(mutex);
    // Waits at most 30 seconds for both callbacks; the predicate also covers spurious wakeups and
    // a notify sent before the wait began.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return copied.size() == 2; }));
  }
  // worker is read only after the copier's scope has closed.
  EXPECT_NE(worker, caller);
  // a.ser was started first and is expected to finish first.
  EXPECT_EQ(copied[0], backup() + "/a.ser");
  EXPECT_EQ(Read(other.Path() + "/b.ser"), std::string(1 << 20, 'b'));
}
