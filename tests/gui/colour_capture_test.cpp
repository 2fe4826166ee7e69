// Colour captures in the window: a Bayer SER video and a colour FITS image
// taken by the folder watcher, shown in their own colours (the tint is for
// monochrome sources), and "Save stack (16-bit)" writing the stack.
#include <gtest/gtest.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/common/deep_files.h"
#include "gui/app/my_frame.h"
#include "gui/canvas/canvas.h"
#include "gui_test_support.h"
#include "support/ser_writer.h"
#include "viewer_access.h"

namespace fs = std::filesystem;

namespace {

// A sun in the colours of white light: red brighter than green, green than blue.
const double kTint[3] = {1.0, 0.7, 0.4};

class ColourCaptureTest : public WindowFixture {
 protected:
  // The window watching its captures folder for files of the extension, a
  // red tint on every layer, stacking the best 10 percent.
  void Open(const std::string& extension) {
    fs::create_directory(Captures());
    fs::create_directory(folder.Path() + "/snapshots");
    OpenWindow("\n[GENERAL]\nSleepInterval=1\nDebugLogLevel=1\nClippedMarginWidth=10\nSnapshotFolder=" +
                   folder.Path() + "/snapshots\n[CAPTURE]\nFileExtension=" + extension +
                   "\nDeleteFilesAfterProcessing=false\nProgram=FireCapture\n"
                   "[STACKING]\nNumberOfFrames=Best 10%\nWhichFrames=All\n",
               Captures());
    frame->GetNotebook()->ChangeSelection(1);  // the watcher's captures go to the current layer
  }
  std::string Captures() const { return folder.Path() + "/captures"; }
  ImageViewer* Layer() { return frame->GetViewer(1); }  // the surface layer: no disk blackout
  // The watcher's turn once "Run" is on, until the layer has the image.
  void TakeNewCapture() {
    frame->ChooseFileToProcess();
    ASSERT_TRUE(WaitFor([&] { return !Layer()->IsThreadRunning() && Layer()->GetJobPath().empty() &&
                                      Layer()->GetRawImage().IsOk(); }));
  }
  // The layer's picture keeps the sun's colours at its centre, with a
  // strong red tint set on the layer, and 16-bit samples with 3 channels.
  void ExpectOwnColours(const char* what) {
    const wxImage& shown = Layer()->GetProcessedImage();
    ASSERT_TRUE(shown.IsOk()) << what;
    const int x = shown.GetWidth() / 2, y = shown.GetHeight() / 2;
    const int r = shown.GetRed(x, y), g = shown.GetGreen(x, y), b = shown.GetBlue(x, y);
    EXPECT_GT(r, g + 20) << what;
    EXPECT_GT(g, b + 20) << what;
    EXPECT_GT(b, 20) << what << ": the red tint was applied";
    EXPECT_TRUE(Layer()->IsColourSource()) << what;
    EXPECT_EQ(Layer()->GetDeepImage().channels, 3) << what;
    const std::string picture = "/tmp/quorvane_colour_capture_" + std::string(what) + ".png";
    shown.SaveFile(picture, wxBITMAP_TYPE_PNG);  // to look at
  }
  void SetRedTint() {
    LayerSettings& s = ImageViewerTestAccess::Settings(*Layer());
    s.red = 1.0f, s.green = 0.1f, s.blue = 0.1f;
  }

  sertest::SyntheticSun sun{200, 160};
};

}  // namespace

TEST_F(ColourCaptureTest, BayerVideoIsTakenAndShownInItsOwnColoursAndItsStackSavedIn16Bits) {
  Open("ser");
  SetRedTint();
  ImageViewerTestAccess::Alignment(*Layer()) = {60, 40, 60, 50};
  frame->ToggleRunning();
  // An RGGB mosaic of the coloured sun, 10 frames moved by a pixel or two.
  sertest::SerHeader header;
  header.colorId = 8;
  header.width = 200, header.height = 160, header.frameCount = 10;
  std::vector<sertest::Frame> frames;
  for (int f = 0; f < 10; ++f) {
    sertest::Frame mosaic(size_t(200) * 160);
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 200; ++x) {
        const int colour = (y & 1) + (x & 1);  // 0 red, 1 green, 2 blue
        mosaic[size_t(y) * 200 + x] = uint16_t(std::lround(255 * kTint[colour] * sun.Brightness(x - f % 3, y - f % 2)));
      }
    frames.push_back(mosaic);
  }
  ASSERT_TRUE(sertest::WriteSer(Captures() + "/bayer.ser", header, frames));
  TakeNewCapture();
  ExpectOwnColours("bayer");
  EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(0).StartsWith("Chose the best 1 frames"))
      << frame->GetStatusBar()->GetStatusText(0);

  wxCommandEvent save(wxEVT_BUTTON, ID_SAVE_STACK_16);
  frame->GetEventHandler()->ProcessEvent(save);
  std::vector<fs::path> saved;
  for (const auto& entry : fs::directory_iterator(folder.Path() + "/snapshots")) saved.push_back(entry.path());
  ASSERT_EQ(saved.size(), 1u) << (messages.empty() ? "" : messages[0].utf8_str().data());
  EXPECT_NE(saved[0].string().find("_stack16.fits"), std::string::npos) << saved[0];
  DeepImage back;
  std::string error;
  ASSERT_TRUE(ReadFitsFile(saved[0].string(), back, error)) << error;
  EXPECT_EQ(back.samples, Layer()->GetDeepImage().samples);
  EXPECT_EQ(back.width, 200);
  EXPECT_EQ(back.channels, 3);
}

TEST_F(ColourCaptureTest, ColourFitsImageIsTakenAndShownInItsOwnColours) {
  Open("fits");
  SetRedTint();
  frame->ToggleRunning();
  DeepImage image;
  image.width = 200, image.height = 160, image.channels = 3, image.frames = 1;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 200; ++x)
      for (int c = 0; c < 3; ++c) image.samples.push_back(uint16_t(std::lround(65535 * kTint[c] * sun.Brightness(x, y))));
  std::string error;
  ASSERT_TRUE(WriteDeepImageFile(Captures() + "/sun.fits", image, error)) << error;
  TakeNewCapture();
  ExpectOwnColours("fits");
  EXPECT_EQ(Layer()->GetDeepImage().samples, image.samples);
}
