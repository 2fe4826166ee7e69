// A main window with real files: the processing pipeline of a layer, loading
// images and videos, the stacking worker, and the folder watcher.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>

#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "gui/common/message.h"
#include "gui/app/my_frame.h"
#include "gui/canvas/canvas.h"
#include "gui_test_support.h"
#include "support/ser_writer.h"
#include "viewer_access.h"

namespace fs = std::filesystem;
using Access = ImageViewerTestAccess;

namespace {

// Settings text that OpenWindow writes. It clips a 10-pixel margin from each side and watches ser
// captures with DeleteFilesAfterProcessing off. It stacks the best 10% of all frames.
const char* kBaseIni =
    "\n[GENERAL]\nSleepInterval=1\nDebugLogLevel=2\nClippedMarginWidth=10\n"
    "[CAPTURE]\nFileExtension=ser\nDeleteFilesAfterProcessing=false\nProgram=FireCapture\n"
    "[STACKING]\nNumberOfFrames=Best 10%\nWhichFrames=All\n";

class LiveTest : public WindowFixture {
 protected:
  // The 8 is the length of "Best 10%", so numberOfFrames takes its place exactly. Extra stacking
  // lines are appended at the end, which places them in the STACKING section because that section
  // comes last. The captures folder must exist before the window watches it.
  void Open(const std::string& numberOfFrames = "Best 10%", const std::string& stackingLines = "") {
    std::string ini = kBaseIni;
    ini.replace(ini.find("Best 10%"), 8, numberOfFrames);
    ini += stackingLines;
    fs::create_directory(Captures());
    OpenWindow(ini, Captures());
  }
  std::string Captures() const { return folder.Path() + "/captures"; }
  std::string Capture(const std::string& name) const { return Captures() + "/" + name; }
  std::string Backup(const std::string& name) const { return Captures() + "/QVN_already_processed/" + name; }
  // Log reads the whole file again on each call, so Logged also sees lines written by earlier
  // steps of the same test.
  std::string Log() const { return folder.Read("Quorvane.log"); }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

  // Writes a ser video whose frames are copies of one synthetic sun. Each frame is shifted by dx =
  // f mod 3 - 1 and dy = f mod 2; for example frame 4 has dx 0, dy 0 and frame 5 has dx 1, dy 1.
  // The colour argument goes into the header's colorId.
  std::string WriteVideo(const std::string& name, int width, int height, int frames, int colour = 0) {
    sertest::SerHeader header;
    header.width = width;
    header.height = height;
    header.frameCount = frames;
    header.colorId = colour;
    // One rendered scene, moved by whole pixels from frame to frame.
    sertest::Frame scene = sertest::SyntheticSun(width, height).Render(0, 0, 0, 8);
    std::vector<sertest::Frame> data;
    for (int f = 0; f < frames; ++f) {
      int dx = f % 3 - 1, dy = f % 2;
      sertest::Frame moved(scene.size());
      // Clamping the source coordinates repeats the nearest edge pixel where the shift leaves a
      // gap, so no read falls outside the scene.
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          moved[size_t(y) * width + x] =
              scene[size_t(std::clamp(y - dy, 0, height - 1)) * width + std::clamp(x - dx, 0, width - 1)];
      data.push_back(moved);
    }
    std::string path = Capture(name);
    // A failed write is reported, but the path is still returned, so the test carries on to its
    // own checks.
    EXPECT_TRUE(sertest::WriteSer(path, header, data));
    return path;
  }
  // Builds the same grey sun as a wxImage, writing each rendered value into all three channels of
  // its pixel.
  static wxImage SunImage(int width, int height) {
    sertest::SyntheticSun sun(width, height);
    sertest::Frame grey = sun.Render(0, 0, 0, 8);
    wxImage image(width, height, false);
    for (size_t k = 0; k < grey.size(); ++k)
      image.GetData()[3 * k] = image.GetData()[3 * k + 1] = image.GetData()[3 * k + 2] = uint8_t(grey[k]);
    return image;
  }
  ImageViewer* Layer(int page) { return frame->GetViewer(page); }
  // An input as the layer gets it: a watched file (disposed of) is taken as it is now.
  static InputFile Input(const std::string& path, bool deleteAfter) {
    // A watched input is handed to TakeInputFile with true. A dropped input only records its path.
    if (deleteAfter) return TakeInputFile(path, true);
    InputFile file;
    file.path = path;
    return file;
  }
  // A layer counts as idle once its worker thread has stopped and no job path is pending; the
  // waits below poll this.
  bool Idle(int page) { return !Layer(page)->IsThreadRunning() && Layer(page)->GetJobPath().empty(); }

};

}  // namespace

// The first image sets the size for every layer: 320x240 less 10 pixels on each side gives
// 300x220, which the frame records.
TEST_F(LiveTest, MarginIsCutAndAllLayersKeepOneImageSize) {
  Open();
  wxImage first = SunImage(320, 240);
  Layer(0)->ProcessNewImage(first, frame->GetPreferences(), Input("a.png", false));
  EXPECT_EQ(Layer(0)->GetRawImage().GetSize(), wxSize(300, 220));
  EXPECT_EQ(frame->GetImageWidth(), 300);
  EXPECT_EQ(frame->GetImageHeight(), 220);
  EXPECT_STREQ(Layer(0)->GetFileName(), "a.png");

  // Another size on another layer is refused, with the reason and no message box.
  wxImage other = SunImage(330, 240);
  // On layer 1, 330x240 clips to 310x220, which differs from the 300x220 on screen. The image is
  // not shown and the reason comes back in the result, not in a message box.
  CaptureResult refused = Layer(1)->ProcessNewImage(other, frame->GetPreferences(), Input("b.png", false));
  EXPECT_EQ(refused.outcome, CaptureOutcome::NotShown);
  EXPECT_EQ(refused.reason,
            "330x240 (310x220 without the clipped margin) differs from the 300x220 on screen (\"Clear images\" "
            "takes the new size)");
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(Layer(1)->GetRawImage().IsOk());

  // After the size is forgotten any size is taken; a margin of 0 keeps it whole.
  frame->SetImageSize(0, 0);
  Preferences noMargin = frame->GetPreferences();
  noMargin.ClippedMarginWidth = 0;
  Layer(1)->ProcessNewImage(other, noMargin, Input("b.png", false));
  EXPECT_EQ(Layer(1)->GetRawImage().GetSize(), wxSize(330, 240));
  EXPECT_EQ(frame->GetImageWidth(), 330);

  // A margin that leaves nothing is refused without touching the layer.
  frame->SetImageSize(0, 0);
  wxImage tiny = SunImage(20, 40);
  // A 20-pixel width less 10 pixels on both sides leaves nothing. The image is refused, and layer
  // 1 keeps its 330x240 image.
  refused = Layer(1)->ProcessNewImage(tiny, frame->GetPreferences(), Input("tiny.png", false));
  EXPECT_EQ(Layer(1)->GetRawImage().GetSize(), wxSize(330, 240));
  EXPECT_EQ(refused.outcome, CaptureOutcome::NotShown);
  EXPECT_EQ(refused.reason, "Image of 20 x 40 pixels is too small for a clipped margin of 10 pixels");
  EXPECT_TRUE(messages.empty());
}

TEST_F(LiveTest, ACaptureOfAnotherSizeIsKeptInTheBackupWithANoticeAndThePreviousOneStaysUsable) {
  Open();
  // Deletion is switched on and the watcher is running, yet each refused capture below ends up in
  // the backup folder, not deleted.
  frame->GetPreferences().DeleteFilesAfterProcessing = true;
  frame->ToggleRunning();  // deletion on and running: still, what was not shown is kept
  wxImage first = SunImage(320, 240);
  Layer(0)->ProcessNewImage(first, frame->GetPreferences(), Input("a.png", false));
  wxImage before = Layer(0)->GetProcessedImage().Copy();

  std::string path = Capture("big.png");
  SunImage(400, 300).SaveFile(path, wxBITMAP_TYPE_PNG);
  for (int i = 0; i < 3; ++i) {  // a run of them blocks nothing
    // Each round loads a 400x300 capture, which clips to 380x280 and does not match. The file
    // leaves the captures folder for the backup and is copied back for the next round.
    Layer(0)->LoadFile(path.c_str(), true);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(fs::exists(path));
    if (i < 2) fs::copy_file(Backup("big.png"), path);
  }
  // Each refusal adds one notice. The status bar's second field counts them, and its first field
  // shows the latest text, which is also logged.
  EXPECT_EQ(frame->GetNoticeCount(), 3);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "3 notices");
  const std::string notice = "Not shown: 400x300 (380x280 without the clipped margin) differs from the 300x220 on "
                             "screen (\"Clear images\" takes the new size); kept in " + Captures() + "/QVN_already_processed";
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), notice);
  EXPECT_TRUE(Logged(notice));
  EXPECT_TRUE(fs::exists(Backup("big.png")));
  // A click on the count opens the log.
  wxRect count;
  ASSERT_TRUE(frame->GetStatusBar()->GetFieldRect(1, count));
  wxMouseEvent click(wxEVT_LEFT_DOWN);
  click.SetEventObject(frame->GetStatusBar());
  // The click is aimed at the centre of field 1 and sent straight to the status bar's event
  // handler, so no real mouse is needed.
  click.SetPosition(count.GetPosition() + wxPoint(count.width / 2, count.height / 2));
  EXPECT_EQ(frame->GetLogDialog(), nullptr);
  frame->GetStatusBar()->GetEventHandler()->ProcessEvent(click);
  EXPECT_NE(frame->GetLogDialog(), nullptr);
  EXPECT_EQ(Layer(0)->GetRawImage().GetSize(), wxSize(300, 220));
  EXPECT_STREQ(Layer(0)->GetFileName(), "a.png");

  // The earlier image stays usable: a colour change reprocesses it into bytes that differ from the
  // copy taken before.
  Layer(0)->SetColour(1.0f, 0.5f, 0.5f);
  const wxImage& after = Layer(0)->GetProcessedImage();
  ASSERT_EQ(after.GetSize(), before.GetSize());
  EXPECT_NE(memcmp(after.GetData(), before.GetData(), 300 * 220 * 3), 0);
}

TEST_F(LiveTest, DiskIsFoundOnPromsOnlyAndProcessingIsRepeatable) {
  Open();
  wxImage image = SunImage(320, 240);
  Layer(0)->ProcessNewImage(image, frame->GetPreferences(), Input("a.png", false));
  const DiskCircle& disk = Layer(0)->GetSettings().disk;
  // The synthetic sun: centre (160, 120) less the margin of 10, radius 86.
  // (Detection accuracy itself is tested in the engine; here: it ran.)
  EXPECT_GT(disk.radius, 40) << disk.x << " " << disk.y << " " << disk.radius;
  EXPECT_NEAR(disk.x, 150, 20);
  EXPECT_NEAR(disk.y, 110, 20);
  // A successful search on the prominence layer leaves three edge points.
  EXPECT_EQ(Layer(0)->GetSettings().edgePointCount, 3);
  EXPECT_FALSE(Logged("Unable to find disk circle!"));

  // The surface layer keeps a copied circle through a new image.
  Layer(1)->CopyDiskCircle(Layer(0)->GetSettings());
  wxImage flat(320, 240);
  Layer(1)->ProcessNewImage(flat, frame->GetPreferences(), Input("flat.png", false));
  EXPECT_EQ(Layer(1)->GetSettings().disk.radius, disk.radius);

  // A black image on the prominence layer: no disk, said in the log and
  // the status line.
  frame->SetStatus("");
  Layer(0)->ProcessNewImage(flat, frame->GetPreferences(), Input("flat.png", false));
  EXPECT_EQ(Layer(0)->GetSettings().disk.radius, 0);
  EXPECT_TRUE(Logged("Unable to find disk circle!"));
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Unable to find disk circle!");

  // The settings are moved away and then back, and the bytes come out the same. This shows that
  // each change reprocesses from the raw image, not from the last result.
  Layer(0)->ProcessNewImage(image, frame->GetPreferences(), Input("a.png", false));
  Layer(0)->SetSharpen("unsharp 5x5 MEDIUM", 1.0f);
  Layer(0)->SetDenoise("Median 3x3");
  Layer(0)->SetContrastGamma(2, 0.5f);
  Layer(0)->SetColour(1.0f, 0.5f, 0.3f);
  wxImage once = Layer(0)->GetProcessedImage().Copy();
  Layer(0)->SetContrastGamma(4, -1);
  Layer(0)->SetSharpen("None", 1.0f);
  EXPECT_NE(memcmp(once.GetData(), Layer(0)->GetProcessedImage().GetData(), 300 * 220 * 3), 0);
  Layer(0)->SetSharpen("unsharp 5x5 MEDIUM", 1.0f);
  Layer(0)->SetContrastGamma(2, 0.5f);
  EXPECT_EQ(memcmp(once.GetData(), Layer(0)->GetProcessedImage().GetData(), 300 * 220 * 3), 0);
}

// A 200x160 video of 20 frames with an alignment region is stacked on the worker, and the clipped
// 180x140 result is shown. The video then moves to the backup, and its same-named .txt file leaves
// the folder with it.
TEST_F(LiveTest, VideoIsStackedOnTheWorkerThenShownAndBackedUp) {
  Open();
  std::string path = WriteVideo("sun.ser", 200, 160, 20);
  std::ofstream(Capture("sun.txt")) << "capture notes";
  Access::Alignment(*Layer(0)) = {60, 40, 60, 50};
  Layer(0)->LoadFile(path.c_str(), true);
  ASSERT_TRUE(WaitFor([&] { return Idle(0) && Layer(0)->GetRawImage().IsOk(); }));
  EXPECT_EQ(Layer(0)->GetRawImage().GetSize(), wxSize(180, 140));
  EXPECT_STREQ(Layer(0)->GetFileName(), path.c_str());
  EXPECT_FALSE(Layer(0)->IsFirstFrameOnly());
  std::string log = Log();
  // The best 10% of 20 frames is 2 frames, and the search line must be logged before the choice.
  size_t start = log.find("Searching for the best 10 percent of 20 frames");
  size_t end = log.find("Chose the best 2 frames");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(start, end);
  EXPECT_TRUE(Logged("Video file: 20 frames, 200 x 160 pixels"));
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Chose the best 2 frames");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(Backup("sun.ser")));
  EXPECT_FALSE(fs::exists(Capture("sun.txt")));
}

TEST_F(LiveTest, MultiPointStackKeepsItsPointsForTheAlignmentRegionOverlay) {
  // The extra STACKING line selects multi-point alignment. With 30 frames, the best 10% is 3
  // frames.
  Open("Best 10%", "AlignmentAlgorithm=Multi-point\n");
  std::string path = WriteVideo("sun.ser", 320, 240, 30);
  Access::Alignment(*Layer(0)) = {100, 80, 80, 60};
  Layer(0)->LoadFile(path.c_str(), true);
  ASSERT_TRUE(WaitFor([&] { return Idle(0) && Layer(0)->GetRawImage().IsOk(); }));
  const std::string log = Log();
  const size_t at = log.find("Multi-point alignment: ");
  ASSERT_NE(at, std::string::npos) << log;
  int count = 0, size = 0;
  // The point count and size are read from the log line itself, so the checks hold whatever
  // numbers the stacker chose.
  ASSERT_EQ(sscanf(log.c_str() + at, "Multi-point alignment: %d alignment points of %dx", &count, &size), 2);
  const std::vector<ImageRegion>& points = Access::Points(*Layer(0));
  EXPECT_GT(count, 0);
  EXPECT_EQ(int(points.size()), count);
  for (const ImageRegion& p : points) {  // on the displayed image: the 10-pixel margin cut
    EXPECT_EQ(p.width, size);
    EXPECT_GT(p.x + p.width, 0);
    EXPECT_GT(p.y + p.height, 0);
    EXPECT_LT(p.x, 300);
    EXPECT_LT(p.y, 220);
  }
  EXPECT_TRUE(Logged("Chose the best 3 frames"));

  Layer(0)->ClearAlignmentRegion(true);  // the points go with the region
  EXPECT_TRUE(Access::Points(*Layer(0)).empty());
  // A point planted by hand shows that loading a still image clears the list.
  Access::Points(*Layer(0)) = {{1, 1, 16, 16}};
  wxImage still = SunImage(320, 240);
  ASSERT_TRUE(still.SaveFile(Capture("still.png"), wxBITMAP_TYPE_PNG));
  Layer(0)->LoadFile(Capture("still.png").c_str(), false);  // an image has no points
  EXPECT_TRUE(Access::Points(*Layer(0)).empty());
}

// Without an alignment region nothing is stacked and only the first frame is shown. Because
// LoadFile gets false, the file is not disposed of.
TEST_F(LiveTest, VideoWithoutAlignmentRegionShowsItsFirstFrame) {
  Open();
  std::string path = WriteVideo("sun.ser", 200, 160, 5);
  Layer(0)->LoadFile(path.c_str(), false);
  ASSERT_TRUE(WaitFor([&] { return Idle(0) && Layer(0)->GetRawImage().IsOk(); }));
  EXPECT_TRUE(Layer(0)->IsFirstFrameOnly());
  EXPECT_TRUE(Logged("No Alignment region defined so just display the first frame"));
  EXPECT_TRUE(Logged("Viewing just the first frame"));
  EXPECT_TRUE(fs::exists(path));  // a dropped file stays
}

// A ser file with zero frames is left in place and only logged. No message box appears and the
// layer stays idle.
TEST_F(LiveTest, VideoWithoutFramesStaysWithoutAMessage) {
  Open();
  std::string path = WriteVideo("empty.ser", 200, 160, 0);
  Layer(0)->LoadFile(path.c_str(), true);
  PumpEvents();
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(Logged("Data file doesn't contain any frames yet."));
  EXPECT_TRUE(Idle(0));
}

// A video the reader refuses (a CYYM colour pattern).
TEST_F(LiveTest, RefusedVideoIsDisposedOfFromTheFolderButADroppedOneStays) {
  // Passed false, the refused file stays, and the status line repeats a text that is also in the
  // log. Passed true, the same file is moved to the backup.
  Open();
  std::string path = WriteVideo("cyym.ser", 64, 48, 2, 16);
  Layer(0)->LoadFile(path.c_str(), false);
  EXPECT_TRUE(fs::exists(path));
  wxString status = frame->GetStatusBar()->GetStatusText(0);
  EXPECT_FALSE(status.empty());
  EXPECT_TRUE(Logged(std::string(status.utf8_str())));
  EXPECT_TRUE(Logged("Colour pattern CYYM is not supported: only RGGB, GRBG, GBRG, BGGR, RGB and BGR are."));
  Layer(0)->LoadFile(path.c_str(), true);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(Backup("cyym.ser")));
}

// With the Composite layer the file is only disposed of. Nothing is read or logged as loading, and
// the notice says where the file was kept.
TEST_F(LiveTest, CompositeLayerOnlyDisposesOfItsInput) {
  Open();
  std::string path = WriteVideo("sun.ser", 64, 48, 2);
  frame->GetPreferences().DeleteFilesAfterProcessing = true;
  frame->ToggleRunning();
  Layer(2)->LoadFile(path.c_str(), true);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(Backup("sun.ser")));  // never shown, so never deleted
  EXPECT_FALSE(Layer(2)->GetRawImage().IsOk());
  EXPECT_FALSE(Logged("Loading"));
  const std::string notice =
      "Not shown: the Composite tab is selected; kept in " + Captures() + "/QVN_already_processed";
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), notice);
  EXPECT_TRUE(Logged(notice));
}

// Stacks all frames. A layer takes one video at a time, so a second video on layer 0 is refused
// while the first stacks and stays in the folder. Layer 1 stacks its own video meanwhile.
TEST_F(LiveTest, SecondVideoWaitsWhileTheFirstIsStackingAndTwoLayersStackTogether) {
  Open("All frames");
  std::string first = WriteVideo("one.ser", 320, 240, 120);
  std::string second = WriteVideo("two.ser", 320, 240, 20);
  std::string third = WriteVideo("three.ser", 320, 240, 40);
  Access::Alignment(*Layer(0)) = {100, 80, 80, 60};
  Access::Alignment(*Layer(1)) = {100, 80, 80, 60};
  Layer(0)->LoadFile(first.c_str(), true);
  ASSERT_TRUE(Layer(0)->IsThreadRunning());
  Layer(0)->LoadFile(second.c_str(), true);  // refused: the worker is busy
  EXPECT_TRUE(Logged("Worker thread is still running"));
  EXPECT_TRUE(fs::exists(second));
  Layer(1)->LoadFile(third.c_str(), true);  // the surface layer stacks at the same time
  ASSERT_TRUE(WaitFor([&] { return Idle(0) && Idle(1); }));
  EXPECT_TRUE(Logged("Stacked all 120 frames"));
  EXPECT_TRUE(Logged("Stacked all 40 frames"));
  EXPECT_TRUE(Layer(1)->GetRawImage().IsOk());

  Layer(0)->LoadFile(second.c_str(), true);  // taken now
  ASSERT_TRUE(WaitFor([&] { return Idle(0); }));
  EXPECT_TRUE(Logged("Stacked all 20 frames"));
  EXPECT_FALSE(fs::exists(second));
}

TEST_F(LiveTest, ClosingTheWindowWhileAVideoStacksStopsTheWorker) {
  Open("All frames");
  // 300 frames keep the worker busy, so the window is destroyed while it still stacks; the video
  // must then still be in the folder.
  std::string path = WriteVideo("long.ser", 320, 240, 300);
  Access::Alignment(*Layer(0)) = {100, 80, 80, 60};
  Layer(0)->LoadFile(path.c_str(), true);
  ASSERT_TRUE(Layer(0)->IsThreadRunning());
  frame->Destroy();
  frame = nullptr;
  wxTheApp->SetTopWindow(nullptr);
  PumpEvents();
  EXPECT_TRUE(fs::exists(path));  // nothing was processed, nothing disposed of
}

TEST_F(LiveTest, RunAndPauseSetLabelStatusAndWhichFilesCount) {
  Open();
  wxButton* run = dynamic_cast<wxButton*>(frame->FindWindow(ID_RUN));
  std::string before = WriteVideo("before.ser", 200, 160, 3);
  wxSleep(1);  // older than the moment "Run" is pressed

  frame->ToggleRunning();
  EXPECT_EQ(run->GetLabel(), "Pause");
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Running...");
  // A file older than the moment Run was pressed is never picked up, however many ticks run.
  for (int i = 0; i < 3; ++i) frame->ChooseFileToProcess();
  EXPECT_FALSE(Logged("Found file"));
  EXPECT_TRUE(fs::exists(before));

  frame->ToggleRunning();
  EXPECT_EQ(run->GetLabel(), "Run");
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Paused");
  // While paused a new file is only moved to the backup.
  std::string during = WriteVideo("during.ser", 200, 160, 3);
  // Both file times are set 100 years of 365 days ahead, so the file is newer than the paused
  // reference.
  struct utimbuf future = {time(nullptr) + time_t(100) * 365 * 86400, time(nullptr) + time_t(100) * 365 * 86400};
  utime(during.c_str(), &future);  // a file time past the paused reference (1 January 2100)
  frame->ChooseFileToProcess();  // whole: taken at once
  EXPECT_TRUE(Logged("Paused so remove file '" + during + "'"));
  EXPECT_FALSE(fs::exists(during));
  EXPECT_TRUE(fs::exists(Backup("during.ser")));
  EXPECT_FALSE(Logged("Loading"));
}

TEST_F(LiveTest, FileWhoseBackupFailsIsKeptAndNotOfferedAgain) {
  Open();
  {
    // A plain file under the backup folder's name makes every backup fail.
    std::ofstream blocker(Captures() + "/QVN_already_processed");
    blocker << "a plain file where the backup folder belongs";
  }
  // Running, then waiting a second, makes the capture written next newer than the start of the
  // run. Pausing then sends it to the backup on the next tick.
  frame->ToggleRunning();
  wxSleep(1);
  std::string path = WriteVideo("sun.ser", 200, 160, 3);
  frame->ToggleRunning();  // paused: the file goes to the backup, which fails
  struct utimbuf future = {time(nullptr) + time_t(100) * 365 * 86400, time(nullptr) + time_t(100) * 365 * 86400};
  utime(path.c_str(), &future);
  frame->ChooseFileToProcess();
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(Logged("Unable to backup your data file to"));
  EXPECT_TRUE(Logged("stays in the folder and is not processed again until it changes"));
  // Counts the "Found file" lines before and after two more ticks. Equal counts show the unchanged
  // file is not offered again.
  size_t found = 0;
  std::string log = Log();
  for (size_t at = log.find("Found file"); at != std::string::npos; at = log.find("Found file", at + 1)) ++found;
  frame->ChooseFileToProcess();
  frame->ChooseFileToProcess();
  log = Log();
  size_t foundLater = 0;
  for (size_t at = log.find("Found file"); at != std::string::npos; at = log.find("Found file", at + 1))
    ++foundLater;
  EXPECT_EQ(found, foundLater);
}

// The capture is replaced under the same name while the old one still stacks. The new file stays
// for the next tick, and the old one reaches the backup through the file the job held. The next
// capture is backed up as sun-1.ser because sun.ser is taken.
TEST_F(LiveTest, ACaptureReplacedWhileTheOneBeforeStacksIsProcessedTooAndBothAreKept) {
  Open("All frames");
  Access::Alignment(*Layer(0)) = {100, 80, 80, 60};
  frame->ToggleRunning();
  wxSleep(1);  // the captures are newer than the moment "Run" was pressed
  std::string path = WriteVideo("sun.ser", 320, 240, 300);
  // The two sizes tell the two backups apart at the end.
  const auto firstSize = fs::file_size(path);
  frame->ChooseFileToProcess();
  ASSERT_TRUE(Layer(0)->IsThreadRunning());
  // The capture program writes the next capture under the same name.
  fs::remove(path);
  WriteVideo("sun.ser", 320, 240, 20);
  const auto secondSize = fs::file_size(path);
  ASSERT_TRUE(WaitFor([&] { return Idle(0) && Layer(0)->GetRawImage().IsOk(); }));
  EXPECT_TRUE(Logged("'" + path + "' changed after it was loaded: it stays for the next tick"));
  ASSERT_TRUE(fs::exists(path));
  // The first capture, reachable only through the file the job held open, goes into the backup.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Backup("sun.ser")); }));
  // The next ticks take the new capture.
  ASSERT_TRUE(WaitFor([&] {
    // Each poll runs one folder tick, until the new capture has left the folder and the layer is
    // idle.
    frame->ChooseFileToProcess();
    return !fs::exists(path) && Idle(0);
  }));
  ASSERT_TRUE(fs::exists(Backup("sun.ser")));
  ASSERT_TRUE(fs::exists(Backup("sun-1.ser")));
  EXPECT_EQ(fs::file_size(Backup("sun.ser")), firstSize);
  EXPECT_EQ(fs::file_size(Backup("sun-1.ser")), secondSize);
  EXPECT_TRUE(Logged("Stacked all 20 frames"));
}

// The backup folder is a symlink into /dev/shm, so it lies on another file system and the move
// becomes a copy. The copy runs after the image is shown, and the original is removed only once it
// ends.
TEST_F(LiveTest, ABackupFolderOnAnotherFileSystemIsFilledOffTheWindowsThread) {
  Open();
  // The process id keeps this folder apart from those of other test processes running at the same
  // time.
  const std::string other = "/dev/shm/qv_live_" + std::to_string(getpid());
  fs::create_directory(other);
  fs::create_directory_symlink(other, Captures() + "/QVN_already_processed");
  std::string path = WriteVideo("sun.ser", 320, 240, 200);
  std::ofstream(Capture("sun.txt")) << "capture notes";
  const auto size = fs::file_size(path);
  Layer(0)->LoadFile(path.c_str(), true);
  ASSERT_TRUE(WaitFor([&] { return Idle(0) && Layer(0)->GetRawImage().IsOk(); }));
  // The image is on view; the copy ends on its own thread, then the original goes.
  ASSERT_TRUE(WaitFor([&] { return !fs::exists(path); }));
  EXPECT_EQ(fs::file_size(other + "/sun.ser"), size);
  EXPECT_FALSE(fs::exists(Capture("sun.txt")));

  // Closed in the middle of a copy: nothing is lost, and no partial copy
  // stays for long (a cancelled copy removes it; the next start removes any
  // left by a run that was killed).
  path = WriteVideo("big.ser", 1936, 1216, 60);
  const auto bigSize = fs::file_size(path);
  Layer(0)->LoadFile(path.c_str(), true);
  ASSERT_TRUE(WaitFor([&] { return Idle(0); }));
  frame->Destroy();
  frame = nullptr;
  wxTheApp->SetTopWindow(nullptr);
  PumpEvents();
  // Depending on how far the copy got, either the original is still whole or the copy is; the test
  // accepts either.
  const bool kept = fs::exists(path) && fs::file_size(path) == bigSize;
  const bool copied = fs::exists(other + "/big.ser") && fs::file_size(other + "/big.ser") == bigSize;
  EXPECT_TRUE(kept || copied);
  EXPECT_FALSE(fs::exists(other + "/big.ser.part"));
  // The folder on the other file system lies outside the captures folder, so it is removed here.
  fs::remove_all(other);
}

TEST_F(LiveTest, RunWithoutAFolderSaysSoInTheStatusLine) {
  Open();
  // With no watched folder, Run still toggles, and the status line names the control to use.
  frame->SetWatchFolder("");
  frame->ToggleRunning();
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Running, but no folder is watched: choose \"Folder to watch\" (^)");
  frame->ToggleRunning();
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Paused");
}

TEST_F(LiveTest, APictureShownSaysSoInTheStatusLine) {
  Open();
  const std::string path = Capture("sun.png");
  // A wxImage built this way is black, so the prominence layer finds no disk in it.
  ASSERT_TRUE(wxImage(320, 240).SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG));
  frame->SetStatus("");
  EXPECT_EQ(Layer(0)->LoadFile(path.c_str(), false).outcome, CaptureOutcome::Shown);
  // The black picture has no disk: that is the last word, after the name.
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Unable to find disk circle!");
  frame->SetStatus("");
  EXPECT_EQ(Layer(1)->LoadFile(path.c_str(), false).outcome, CaptureOutcome::Shown);  // the surface looks for none
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), wxString::FromUTF8("Shown: " + path));
}
