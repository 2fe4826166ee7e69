/*
 * Tests two parts of the folder watch. CheckCaptureComplete judges from a file's bytes whether a
 * SER, FITS, PNG, JPEG or BMP capture is whole. FolderWatcher::ChooseFile picks the next file of
 * an extension to load or to dispose. Files are built in a fresh folder with helpers for SER
 * headers, BMP headers and FITS header blocks. The fixture listens to the folder before each test
 * so the watcher hears its writers, and it moves a clock of its own to step through waits without
 * sleeping; the collected log lines show why a file waits.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>

#include "core/app/capture_complete.h"
#include "core/app/folder_watch.h"
#include "core/common/report.h"
#include "support/ser_writer.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A SER header for w x h 8-bit frames claiming count frames.
std::string SerHeaderBytes(int w, int h, int count, int depth = 8, int colour = 0) {
  sertest::SerHeader header;
  header.width = w;
  header.height = h;
  header.frameCount = count;
  header.depth = depth;
  header.colorId = colour;
  return Bytes(sertest::MakeHeader(header));
}

const std::string kPngStart("\x89PNG\r\n\x1a\n", 8);
const std::string kPngEnd("\0\0\0\0IEND\xAE\x42\x60\x82", 12);

// Writes only these fields, low byte first: file size at 2, pixel data offset 54 at 10, header
// size 40 at 14, width, height, one plane, bits a pixel, and image size at 34. actual is the real
// length, which may fall short of the declared size.
std::string Bmp(uint32_t fileSize, int w, int h, int bits, uint32_t imageSize, size_t actual) {
  // Made at least 54 bytes long so every put stays inside the string, then cut or padded to
  // actual.
  std::string b(std::max<size_t>(actual, 54), '\0');
  b[0] = 'B';
  b[1] = 'M';
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
  };
  put(2, fileSize);
  put(10, 54);
  put(14, 40);
  put(18, uint32_t(w));
  put(22, uint32_t(h));
  b[26] = 1;
  b[28] = char(bits);
  put(34, imageSize);
  b.resize(actual);
  return b;
}

class WatchFolder : public testing::Test {
 protected:
  // Listening before any file is made lets the watcher hear writers and wait for them to close.
  void SetUp() override {
    reporter.debugLevel = 2;
    reporter.log = [this](const std::string& line) { lines.push_back(line); };
    watcher.Listen(dir);
  }
  // when, if not 0, sets both access and modification time.
  std::string Make(const std::string& name, const std::string& content, time_t when = 0) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    if (when) {
      struct utimbuf times = {when, when};
      utime(path.c_str(), &times);
    }
    return path;
  }
  // By default, files changed after ten seconds ago count as new; reference moves that line.
  WatchChoice Tick(const std::string& extension = "ser", bool running = true, time_t reference = 0) {
    return watcher.ChooseFile(dir, extension, reference ? reference : now - 10, running, clock, reporter);
  }
  std::string Chosen(const std::string& extension = "ser") { return Tick(extension).file.path; }

  TempFolder folder;
  std::string dir = folder.Path();
  Reporter reporter;
  std::vector<std::string> lines;
  FolderWatcher watcher;
  time_t now = time(nullptr);
  // The watcher's clock in seconds, moved forward by hand to step through waits.
  double clock = 1000.0;
};

}  // namespace

// A FITS primary header of the cards given (with END unless told), padded
// to a 2880-byte block.
std::string FitsHeader(const std::vector<std::string>& cards, bool end = true) {
  // Each card is padded or cut to 80 characters, and the text is rounded up to a multiple of 2880
  // with spaces; five cards plus END make 480 characters, padded to 2880.
  std::string text;
  for (const std::string& card : cards) text += (card + std::string(80, ' ')).substr(0, 80);
  if (end) text += std::string("END") + std::string(77, ' ');
  text.resize((text.size() + 2879) / 2880 * 2880, ' ');
  return text;
}

TEST(CaptureComplete, EachFormatIsWholeOnlyByItsOwnMeasure) {
  TempFolder folder;
  // One 6x4 frame of 8-bit mono: 24 bytes.
  const std::string frame(6 * 4, 'x');
  // 10x3 samples of 16 bits make 60 bytes of data, so 60 bytes after the header are whole yet its
  // 2880-byte block is not.
  const std::vector<std::string> kFits16 = {"SIMPLE  =                    T", "BITPIX  =                   16",
                                            "NAXIS   =                    2", "NAXIS1  =                   10",
                                            "NAXIS2  =                    3"};
  // 30x20x3 samples of 8 bits make 1800 bytes, which fit in one 2880-byte block; by contrast,
  // 40x20 samples of -32 bits make 3200 bytes and need two blocks.
  const std::vector<std::string> kFits8Colour = {"SIMPLE  =                    T", "BITPIX  =                    8",
                                                 "NAXIS   =                    3", "NAXIS1  =                   30",
                                                 "NAXIS2  =                   20", "NAXIS3  =                    3"};
  // SER sizes are worked from the header: two 8-bit 6x4 frames need 48 bytes, one 16-bit or 12-bit
  // frame needs 48 where 24 are given, and colour id 100 needs 72 a frame where 48 are given. A
  // header the reader refuses, or bytes of no known format, count as complete. For BMP, 2x2 pixels
  // at 24 bits give two 8-byte rows, 54 + 16 = 70 bytes.
  struct Case {
    const char* what;
    std::string bytes;
    CaptureState expected;
  } cases[] = {
      {"empty file", "", CaptureState::Incomplete},
      {"SER id cut short", "LUCAM-REC", CaptureState::Incomplete},
      {"SER header cut short", SerHeaderBytes(6, 4, 2).substr(0, 100), CaptureState::Incomplete},
      {"SER count still 0", SerHeaderBytes(6, 4, 0) + frame + frame, CaptureState::Incomplete},
      {"SER one of two frames", SerHeaderBytes(6, 4, 2) + frame, CaptureState::Incomplete},
      {"SER two frames", SerHeaderBytes(6, 4, 2) + frame + frame, CaptureState::Complete},
      {"SER with timestamp trailer", SerHeaderBytes(6, 4, 1) + frame + std::string(8, 't'), CaptureState::Complete},
      {"SER 16-bit needs twice the bytes", SerHeaderBytes(6, 4, 1, 16) + frame, CaptureState::Incomplete},
      {"SER colour needs three samples a pixel", SerHeaderBytes(6, 4, 1, 8, 100) + frame + frame,
       CaptureState::Incomplete},
      {"SER header the reader refuses", SerHeaderBytes(0, 4, 1), CaptureState::Complete},
      {"SER 12-bit needs two bytes a sample", SerHeaderBytes(6, 4, 1, 12) + frame, CaptureState::Incomplete},
      {"FITS header alone", FitsHeader(kFits16), CaptureState::Incomplete},
      {"FITS data block cut short", FitsHeader(kFits16) + std::string(60, 'd'), CaptureState::Incomplete},
      {"FITS data in its block", FitsHeader(kFits16) + std::string(2880, 'd'), CaptureState::Complete},
      {"FITS 3 planes of 8 bits in one block", FitsHeader(kFits8Colour) + std::string(2880, 'd'),
       CaptureState::Complete},
      {"FITS data over two blocks, one there",
       FitsHeader({"SIMPLE  =                    T", "BITPIX  =                  -32", "NAXIS   =                    2",
                   "NAXIS1  =                   40", "NAXIS2  =                   20"}) + std::string(2880, 'd'),
       CaptureState::Incomplete},
      {"FITS header still without END", FitsHeader(kFits16, false) + std::string(2880, 'd'), CaptureState::Incomplete},
      {"PNG first half", kPngStart + std::string(40, 'd'), CaptureState::Incomplete},
      {"PNG whole", kPngStart + std::string(40, 'd') + kPngEnd, CaptureState::Complete},
      {"JPEG without end marker", "\xFF\xD8\xFF\xE0" + std::string(50, 'j'), CaptureState::Incomplete},
      {"JPEG whole", "\xFF\xD8\xFF\xE0" + std::string(50, 'j') + "\xFF\xD9", CaptureState::Complete},
      {"JPEG with zero padding", "\xFF\xD8\xFF\xE0" + std::string(50, 'j') + "\xFF\xD9" + std::string(7, '\0'),
       CaptureState::Complete},
      {"BMP short of its size", Bmp(70, 2, 2, 24, 16, 60), CaptureState::Incomplete},
      {"BMP of its size", Bmp(70, 2, 2, 24, 16, 70), CaptureState::Complete},
      {"BMP without file size, rows short", Bmp(0, 2, 2, 24, 0, 60), CaptureState::Incomplete},
      {"BMP without file size, rows there", Bmp(0, 2, 2, 24, 0, 70), CaptureState::Complete},
      {"not an image format", "hello", CaptureState::Complete},
  };
  for (const Case& c : cases) {
    const std::string path = folder.File("capture");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(CheckCaptureComplete(path), c.expected) << c.what;
  }
  // A file that does not exist counts as incomplete.
  EXPECT_EQ(CheckCaptureComplete(folder.File("missing")), CaptureState::Incomplete);
}

TEST_F(WatchFolder, AWholeFileIsTakenAtTheFirstTickAndAGrowingOneWaitsWithoutHoldingUpOthers) {
  const std::string frame(6 * 4, 'x');
  // a.ser declares 3 frames but holds one, so it waits while b.ser, whole, is loaded first.
  std::string growing = Make("a.ser", SerHeaderBytes(6, 4, 3) + frame);
  std::string whole = Make("b.ser", SerHeaderBytes(6, 4, 1) + frame);
  WatchChoice choice = Tick();
  EXPECT_EQ(choice.action, WatchAction::Load);
  EXPECT_EQ(choice.file.path, whole);
  EXPECT_TRUE(choice.file.watched);
  EXPECT_TRUE(choice.file.whole);
  // The choice carries the file's identity, which later lets a skipped file be told apart from a
  // new one under the same name.
  EXPECT_EQ(choice.file.identity, IdentifyFile(whole));
  fs::remove(whole);
  lines.clear();
  // Only the growing file is left, so nothing is chosen and the reason is logged.
  EXPECT_EQ(Tick().action, WatchAction::None);
  EXPECT_EQ(lines.back(), "File is still being written: '" + growing + "'");
  // Appending the two missing frames makes it whole, and the next tick takes it.
  std::ofstream(growing, std::ios::app | std::ios::binary) << frame << frame;
  EXPECT_EQ(Chosen(), growing);
}

TEST_F(WatchFolder, AFileSetToItsFullSizeFirstIsTakenOnlyOnceItsWriterClosesIt) {
  const std::string frame(6 * 4, 'x');
  const std::string header = SerHeaderBytes(6, 4, 3);
  const std::string path = dir + "/prealloc.ser";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // The file gets its full size before any frame is written, so by its format it looks whole from
  // the start.
  ASSERT_EQ(ftruncate(fd, off_t(header.size() + 3 * frame.size())), 0);
  ASSERT_EQ(pwrite(fd, header.data(), header.size(), 0), ssize_t(header.size()));
  ASSERT_EQ(CheckCaptureComplete(path), CaptureState::Complete);  // whole by its format from the start
  for (int f = 0; f < 3; ++f) {
    // While the writer still holds the file open, each tick waits even though the format check
    // passes.
    EXPECT_EQ(Tick().action, WatchAction::None) << "frame " << f;
    EXPECT_EQ(lines.back(), "File is whole but may still be written: '" + path + "'");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a new modification time
    ASSERT_EQ(pwrite(fd, frame.data(), frame.size(), off_t(header.size() + f * frame.size())), ssize_t(frame.size()));
  }
  // Even with all three frames written, the open writer keeps it waiting.
  EXPECT_EQ(Tick().action, WatchAction::None);
  close(fd);
  EXPECT_EQ(Chosen(), path);
}

TEST_F(WatchFolder, AWholeFileUnheardIsTakenUnchangedOverATickAndOneHeardWaitsForItsClose) {
  const std::string frame(6 * 4, 'x');
  // Closed before the watcher listened: nothing was heard of it.
  std::string unheard = Make("a.ser", SerHeaderBytes(6, 4, 1) + frame);
  // Created after the file was closed, this watcher has heard nothing of it.
  FolderWatcher late;
  auto tick = [&] { return late.ChooseFile(dir, "ser", now - 10, true, clock, reporter); };
  // An unheard whole file is taken only once it is seen unchanged over a tick: the first tick
  // waits, the second takes it.
  EXPECT_EQ(tick().action, WatchAction::None);
  EXPECT_EQ(tick().file.path, unheard);
  fs::remove(unheard);
  // A writer heard writing waits for its close, however long it pauses,
  // unless the file stays unchanged for the incomplete wait.
  late.SetIncompleteWait(60);
  const std::string path = dir + "/b.ser";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string bytes = SerHeaderBytes(6, 4, 1) + frame;
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
  // Written whole but still open: it waits.
  EXPECT_EQ(tick().action, WatchAction::None);
  clock += 5;
  EXPECT_EQ(tick().action, WatchAction::None);
  // 5 + 54 = 59 seconds unchanged, so it still waits; one more second reaches the 60-second wait.
  clock += 54;
  EXPECT_EQ(tick().action, WatchAction::None);
  clock += 1;
  // Taken at 60 unchanged seconds even though its writer still has it open.
  EXPECT_EQ(tick().file.path, path);
  close(fd);
}

TEST_F(WatchFolder, AnIncompleteFileUnchangedForTheWaitIsTakenToBeKept) {
  watcher.SetIncompleteWait(60);
  // A header claiming 0 frames is incomplete.
  std::string path = Make("sun.ser", SerHeaderBytes(6, 4, 0));
  EXPECT_EQ(Tick().action, WatchAction::None);
  clock += 59;
  EXPECT_EQ(Tick().action, WatchAction::None);
  // A change starts the wait again.
  std::ofstream(path, std::ios::app | std::ios::binary) << "more";
  // The change is noticed at the tick at clock 1089, and the wait runs from there: 1148 is 59
  // seconds, 1149 is 60.
  clock += 30;
  EXPECT_EQ(Tick().action, WatchAction::None);
  clock += 59;
  EXPECT_EQ(Tick().action, WatchAction::None);
  clock += 1;
  WatchChoice choice = Tick();
  EXPECT_EQ(choice.action, WatchAction::Load);
  // Taken though not whole; the log line says it stays in the folder.
  EXPECT_FALSE(choice.file.whole);
  EXPECT_EQ(lines.back(), "'" + path +
                              "' has stayed incomplete and unchanged for 60 seconds: taken as it is, and kept in "
                              "the folder");
}

TEST_F(WatchFolder, SkippedFilesArePassedOverUntilTheyChange) {
  std::string path = Make("sun.png", kPngStart + kPngEnd);
  WatchChoice first = Tick("png");
  ASSERT_EQ(first.file.path, path);
  // The skip is tied to the path and the identity, so only this very file is passed over.
  watcher.Skip(path, first.file.identity);
  EXPECT_TRUE(watcher.IsSkipped(path, first.file.identity));
  EXPECT_EQ(Tick("png").action, WatchAction::None);
  // A new capture under the same name is taken again.
  fs::remove(path);
  Make("sun.png", kPngStart + "new" + kPngEnd);
  EXPECT_EQ(Chosen("png"), path);
  // A file being copied is left alone until released.
  watcher.MarkBusy(path);
  EXPECT_EQ(Tick("png").action, WatchAction::None);
  watcher.Release(path);
  EXPECT_EQ(Chosen("png"), path);
}

TEST_F(WatchFolder, OlderFilesOtherExtensionsAndFoldersAreIgnoredAndPausingDisposes) {
  // The change time of a new file is now, so a file counts as old only
  // against a reference time in the future.
  Make("old.ser", SerHeaderBytes(1, 1, 1) + "x", now - 3600);
  Make("capture.SER", SerHeaderBytes(1, 1, 1) + "x");
  fs::create_directory(dir + "/folder.ser");
  // With the reference an hour ahead, every file counts as old and none is loaded while running.
  EXPECT_EQ(Tick("ser", true, now + 3600).action, WatchAction::None);
  // Not running, the watcher offers a file to dispose instead of one to load, here old.ser.
  WatchChoice suspended = Tick("ser", false);
  EXPECT_EQ(suspended.action, WatchAction::Dispose);
  EXPECT_EQ(suspended.file.path, dir + "/old.ser");
  // No .png file exists, so nothing is chosen.
  EXPECT_EQ(Tick("png").action, WatchAction::None);
}

TEST_F(WatchFolder, MissingOrEmptyFolderOrExtensionGivesNothing) {
  Make("a.ser", SerHeaderBytes(1, 1, 1) + "x");
  EXPECT_EQ(watcher.ChooseFile(dir + "/missing", "ser", 0, true, clock, reporter).action, WatchAction::None);
  EXPECT_EQ(watcher.ChooseFile("", "ser", 0, true, clock, reporter).action, WatchAction::None);
  EXPECT_EQ(watcher.ChooseFile(dir, "", 0, true, clock, reporter).action, WatchAction::None);
  // None of these cases writes a log line.
  EXPECT_TRUE(lines.empty());
}

TEST(WatchedFileTime, IsTheLatestOfAccessModificationAndChange) {
  TempFolder folder;
  std::string path = folder.File("f.ser");
  std::ofstream(path) << "x";
  // Access time 1000 and modification time 2000, yet the change time set by the utime call itself
  // is newer, so it wins.
  struct utimbuf times = {1000, 2000};
  utime(path.c_str(), &times);
  time_t t = 0;
  ASSERT_TRUE(WatchedFileTime(path.c_str(), t));
  EXPECT_GE(t, time(nullptr) - 60);  // the change time of the utime call itself
}
