/*
 * Tests what becomes of a capture file once CaptureLifecycle settles it. It may be deleted, moved
 * into the QVN_already_processed folder beside it, left in place, or copied there while staying in
 * place. kPaths lists each outcome with its trouble, and Expected states the rule each must meet.
 * NoPathLosesACapture runs every path under all four delete and run settings in a fresh folder,
 * then checks both where the file is and what it holds. Copy ends posted from the copier's thread
 * are queued by Poster and run by RunPosted on the test's thread.
 */
#include "core/app/capture_lifecycle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a missing file gives an empty string, which never equals a
// capture's content.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every path a capture can take, with what must become of it.
enum class Where { Deleted, InBackup, InPlace, InBackupAndInPlace };

// whole says whether the capture was complete when taken. trouble sets up one of three things: a
// backup folder that cannot be made, a file replaced under its name while held, or a backup that
// is a symlink onto another file system.
struct Path {
  const char* what;
  CaptureOutcome outcome;
  bool whole;
  enum Trouble { None, BackupFails, Replaced, OtherFileSystem } trouble;
};

const Path kPaths[] = {
    {"shown", CaptureOutcome::Shown, true, Path::None},
    {"shown, taken incomplete after the wait", CaptureOutcome::Shown, false, Path::None},
    {"not shown: Composite tab", CaptureOutcome::NotShown, true, Path::None},
    {"not shown: another size", CaptureOutcome::NotShown, true, Path::None},
    {"not shown: unsupported file", CaptureOutcome::NotShown, true, Path::None},
    {"not shown, taken incomplete", CaptureOutcome::NotShown, false, Path::None},
    {"paused", CaptureOutcome::Paused, true, Path::None},
    {"layer busy", CaptureOutcome::Busy, true, Path::None},
    {"incomplete", CaptureOutcome::Incomplete, true, Path::None},
    {"unreadable", CaptureOutcome::Failed, true, Path::None},
    {"video being stacked", CaptureOutcome::Pending, true, Path::None},
    {"shown, replaced under its name meanwhile", CaptureOutcome::Shown, true, Path::Replaced},
    {"not shown, replaced under its name meanwhile", CaptureOutcome::NotShown, true, Path::Replaced},
    {"shown, backup failing", CaptureOutcome::Shown, true, Path::BackupFails},
    {"not shown, backup failing", CaptureOutcome::NotShown, true, Path::BackupFails},
    {"shown, backup on another file system", CaptureOutcome::Shown, true, Path::OtherFileSystem},
    {"not shown, backup on another file system", CaptureOutcome::NotShown, true, Path::OtherFileSystem},
    {"taken incomplete, backup on another file system", CaptureOutcome::Shown, false, Path::OtherFileSystem},
};

// Where the capture must be afterwards: gone only when shown, whole, and
// deletion asked for while processing runs.
Where Expected(const Path& p, bool deleteFiles, bool running) {
  // Busy, incomplete, failed and pending captures stay untouched whatever the settings.
  switch (p.outcome) {
    case CaptureOutcome::Busy:
    case CaptureOutcome::Incomplete:
    case CaptureOutcome::Failed:
    case CaptureOutcome::Pending:
      return Where::InPlace;
    default:
      break;
  }
  // With no backup possible, the file is either deleted, as a whole shown capture would be, or
  // left where it is; no case loses it.
  if (p.trouble == Path::BackupFails) {
    return p.outcome == CaptureOutcome::Shown && deleteFiles && running ? Where::Deleted : Where::InPlace;
  }
  // A capture taken incomplete is copied to the backup and also stays in place.
  if (!p.whole) return Where::InBackupAndInPlace;
  if (p.outcome == CaptureOutcome::Shown && deleteFiles && running) return Where::Deleted;
  // All remaining cases are moved to the backup; for example "not shown", delete and running gives
  // InBackup, since only a shown capture is deleted.
  return Where::InBackup;
}

class Lifecycle : public testing::Test {
 protected:
  void SetUp() override {
    reporter.log = [this](const std::string& line) { lines.push_back(line); };
  }
  // Runs the copy ends posted from the copier's thread, as a window's event loop does.
  void RunPosted(CaptureLifecycle& lifecycle) {
    // Polls at most 3000 times at 10 ms each, about 30 seconds, and stops as soon as no copy is in
    // flight.
    for (int i = 0; i < 3000 && lifecycle.CopiesInFlight() > 0; ++i) {
      std::deque<std::function<void()>> ready;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Swapping under the lock and running the tasks outside it means a task that posts again
        // does not block on the mutex.
        ready.swap(posted);
      }
      for (auto& f : ready) f();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  CaptureLifecycle::Post Poster() {
    return [this](std::function<void()> f) {
      std::lock_guard<std::mutex> lock(mutex);
      posted.push_back(std::move(f));
    };
  }

  Reporter reporter;
  std::vector<std::string> lines;
  std::mutex mutex;
  std::deque<std::function<void()>> posted;
};

}  // namespace

// Tries all 8 combinations of whole, deleteFiles and running for each of the 7 outcomes; only 1 of
// the 56 may give Delete.
TEST(CaptureFateRule, OnlyAWholeShownCaptureIsEverDeleted) {
  for (CaptureOutcome outcome :
       {CaptureOutcome::Shown, CaptureOutcome::NotShown, CaptureOutcome::Paused, CaptureOutcome::Busy,
        CaptureOutcome::Incomplete, CaptureOutcome::Failed, CaptureOutcome::Pending}) {
    for (int bits = 0; bits < 8; ++bits) {
      const bool whole = bits & 1, deleteFiles = bits & 2, running = bits & 4;
      const CaptureFate fate = DecideCaptureFate(outcome, whole, deleteFiles, running);
      EXPECT_EQ(fate == CaptureFate::Delete, outcome == CaptureOutcome::Shown && whole && deleteFiles && running)
          << int(outcome) << " " << bits;
    }
  }
}

TEST_F(Lifecycle, NoPathLosesACapture) {
  // /dev/shm is a memory file system, so a backup linked there lies on another file system; the
  // process id keeps concurrent runs from sharing it.
  const std::string shm = "/dev/shm/qv_lifecycle_" + std::to_string(getpid());
  for (const Path& p : kPaths) {
    for (int settings = 0; settings < 4; ++settings) {
      const bool deleteFiles = settings & 1, running = settings & 2;
      const std::string label = std::string(p.what) + (deleteFiles ? ", delete" : ", keep") +
                                (running ? ", running" : ", paused");
      TempFolder folder;
      const std::string dir = folder.Path(), backup = dir + "/QVN_already_processed";
      const std::string path = dir + "/sun.ser", content = "the capture " + label;
      std::ofstream(path, std::ios::binary) << content;
      // A side file with the capture's stem, which must leave the folder exactly when the capture
      // does.
      std::ofstream(dir + "/sun.txt") << "side file";
      InputFile file = TakeInputFile(path, true);
      file.whole = p.whole;
      // A plain file under the backup folder's name makes creating that folder fail.
      if (p.trouble == Path::BackupFails) std::ofstream(backup) << "a plain file where the folder belongs";
      if (p.trouble == Path::OtherFileSystem) {
        fs::remove_all(shm);
        fs::create_directory(shm);
        // The backup is a symlink into /dev/shm, so reaching it crosses file systems and a plain
        // rename cannot move the capture there.
        fs::create_directory_symlink(shm, backup);
      }
      if (p.trouble == Path::Replaced) {
        // Held open, then removed and rewritten, so the path now names a different file from the
        // one that was used.
        file.held = std::make_shared<OpenFile>(path);  // as a stacking job holds its video
        fs::remove(path);
        std::ofstream(path, std::ios::binary) << "the next capture";
      }
      const std::string reason = p.outcome == CaptureOutcome::NotShown ? kCompositeSelectedReason : "";
      lines.clear();
      {
        // The lifecycle lives in its own scope and ends before the files are checked.
        CaptureLifecycle lifecycle(Poster(), reporter);
        Settlement s = lifecycle.Settle(file, CaptureResult::Of(p.outcome, reason),
                                        DisposalSettings{deleteFiles, running, "FireCapture"}, reporter);
        // After this, no copy may still be in flight; the next check fails if one was left past
        // the polling limit.
        RunPosted(lifecycle);
        EXPECT_EQ(lifecycle.CopiesInFlight(), 0) << label;
        if (p.outcome == CaptureOutcome::NotShown) {
          // rfind at position 0 checks that the notice starts with the Composite-tab text; the
          // notice must also appear among the logged lines.
          EXPECT_EQ(s.notice.rfind("Not shown: the Composite tab is selected; ", 0), 0u) << label << s.notice;
          EXPECT_NE(std::find(lines.begin(), lines.end(), s.notice), lines.end()) << label;
        }
        if (p.outcome == CaptureOutcome::Shown || p.outcome == CaptureOutcome::Paused) {
          EXPECT_TRUE(s.notice.empty()) << label;
        }
      }
      const std::string backedUp = backup + "/sun.ser";
      if (p.trouble == Path::Replaced) {
        // The next capture stays for the next tick; the one that was used is in the backup.
        EXPECT_EQ(Read(path), "the next capture") << label;
        EXPECT_EQ(Read(backedUp), content) << label;
        continue;
      }
      // A file counts only if it holds this capture's own content, so an empty or different file
      // does not pass.
      const bool inPlace = fs::exists(path) && Read(path) == content;
      const bool inBackup = fs::exists(backedUp) && Read(backedUp) == content;
      switch (Expected(p, deleteFiles, running)) {
        case Where::Deleted:
          EXPECT_FALSE(fs::exists(path)) << label;
          EXPECT_FALSE(inBackup) << label;
          break;
        case Where::InBackup:
          EXPECT_TRUE(inBackup && !fs::exists(path)) << label;
          break;
        case Where::InPlace:
          EXPECT_TRUE(inPlace && !inBackup) << label;
          break;
        case Where::InBackupAndInPlace:
          EXPECT_TRUE(inPlace && inBackup) << label;
          break;
      }
      // Side files go with a capture that left the folder, and only then.
      EXPECT_EQ(fs::exists(dir + "/sun.txt"), fs::exists(path)) << label;
      // Removed after every run so the next path's symlink and backup start fresh; for paths
      // without that trouble nothing is there to remove.
      fs::remove_all(shm);
    }
  }
}

// Failed and incomplete captures are passed over until the file changes, while a busy one is
// offered again at the very next tick.
TEST_F(Lifecycle, AKeptOrWaitingCaptureIsPassedOverUntilItChanges) {
  TempFolder folder;
  const std::string dir = folder.Path();
  const time_t now = time(nullptr);
  CaptureLifecycle lifecycle(Poster(), reporter);
  // Files changed after ten seconds ago count as new; 1000.0 is the watcher's clock, which stays
  // fixed here.
  auto tick = [&] { return lifecycle.Tick(dir, "png", now - 10, true, 1000.0, reporter); };
  tick();  // starts hearing the folder's writers
  const std::string path = dir + "/sun.png";
  // A 20-byte file the completeness check takes as whole, so it is offered at once.
  std::ofstream(path, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\0IEND\xAE\x42\x60\x82", 20);
  // Each outcome is settled on the same file in turn; Busy comes last and ends the loop, as it
  // needs no rewrite.
  for (CaptureOutcome outcome : {CaptureOutcome::Failed, CaptureOutcome::Incomplete, CaptureOutcome::Busy}) {
    WatchChoice choice = tick();
    ASSERT_EQ(choice.file.path, path) << int(outcome);
    lifecycle.Settle(choice.file, CaptureResult::Of(outcome, "it could not be read"), DisposalSettings{}, reporter);
    if (outcome == CaptureOutcome::Busy) {
      EXPECT_EQ(tick().file.path, path);  // offered again at once
      break;
    }
    // After a failed or incomplete settlement, the same unchanged file is not offered again.
    EXPECT_EQ(tick().action, WatchAction::None) << int(outcome);
    std::ofstream(path, std::ios::binary | std::ios::app) << "";  // touched: a change of time only
    // The pause gives the rewrite a new modification time, so the watcher sees a change and offers
    // the file for the next outcome.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << std::string("\x89PNG\r\n\x1a\n\0\0\0\0IEND\xAE\x42\x60\x82", 20);
  }
  // One of the settlements logs the reason it was given, with the note that the capture stays.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Not shown: it could not be read; it stays in the folder"),
            lines.end());
}
