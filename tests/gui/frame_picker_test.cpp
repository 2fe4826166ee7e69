// The frame picker: the sheet of thumbnails, marking frames, zoom, and the
// picked frames reaching the stacking of a real layer.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/statusbr.h>

#include <filesystem>

#include "core/stacking/ser_reader.h"
#include "gui/app/my_frame.h"
#include "gui/canvas/canvas.h"
#include "gui/common/message.h"
#include "gui/stacking/frame_picker.h"
#include "gui_test_support.h"
#include "support/ser_writer.h"
#include "viewer_access.h"

namespace fs = std::filesystem;

namespace {

// A video whose frame k is flat with the value 2k + 10.
std::string NumberedVideo(const std::string& path, int frames, int w = 320, int h = 240) {
  // Other header fields keep their defaults. Frames 7, 15 and 42 hold 24, 40 and 94.
  sertest::SerHeader header;
  header.width = w;
  header.height = h;
  header.frameCount = frames;
  std::vector<sertest::Frame> data;
  for (int k = 0; k < frames; ++k) data.push_back(sertest::Frame(size_t(w) * h, uint16_t(2 * k + 10)));
  EXPECT_TRUE(sertest::WriteSer(path, header, data));
  return path;
}

// The picker's modal dialog, once it shows: acts on it as a user would.
void WhenThePickerShows(std::function<void(FramePickerDialog&)> act) {
  // CallAfter defers the action until the event loop runs again, which is the modal dialog's loop
  // once it shows. The first FramePickerDialog among the top-level windows is used, and the test
  // fails if there is none.
  wxTheApp->CallAfter([act] {
    for (wxWindow* window : wxTopLevelWindows) {
      if (FramePickerDialog* dialog = dynamic_cast<FramePickerDialog*>(window)) {
        act(*dialog);
        return;
      }
    }
    ADD_FAILURE() << "no frame picker";
  });
}

// The canvas position of thumbnail k (its middle), at zoom 1 and no pan.
wxPoint Thumb(const FramePicker& picker, int k) {
  const int t = picker.GetThumbSize();
  // Ten thumbnails a row: with t = 60, frame 23 has its middle at (3*60 + 30, 2*60 + 30) = (210,
  // 150).
  return wxPoint((k % 10) * t + t / 2, (k / 10) * t + t / 2);
}

}  // namespace

TEST(FramePicker, TheSheetHoldsTheSquareOfEachFrameTenByTen) {
  // The test expects the square's side to be the shorter side, 80, centred along the longer one:
  // 200 + (120 - 80) / 2 = 220.
  EXPECT_EQ(FramePicker::ThumbnailSquare({200, 100, 120, 80}).x, 220);
  EXPECT_EQ(FramePicker::ThumbnailSquare({200, 100, 120, 80}).y, 100);
  EXPECT_EQ(FramePicker::ThumbnailSquare({200, 100, 120, 80}).width, 80);
  ScopedWorkFolder folder;
  const std::string path = NumberedVideo(folder.File("n.ser"), 30);
  SER_Reader reader;
  ASSERT_TRUE(reader.Open(path.c_str()));
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "picker");
  FramePicker* picker = new FramePicker(frame, reader, {100, 50, 120, 80}, 600);
  frame->Show();
  PumpEvents();
  // 600 / 10 columns gives 60 pixels a thumbnail.
  ASSERT_EQ(picker->GetThumbSize(), 60);  // a 600-pixel canvas
  const wxImage sheet = picker->GetSheet().ConvertToImage();
  for (int k : {0, 23, 29}) {
    const wxPoint at = Thumb(*picker, k);
    EXPECT_EQ(sheet.GetRed(at.x, at.y), 2 * k + 10) << k;
  }
  EXPECT_EQ(sheet.GetRed(Thumb(*picker, 35).x, Thumb(*picker, 35).y), 0);  // no frame 35: black
  // Frame 23 is at column 3, row 2; a thumbnail without a frame marks nothing.
  EXPECT_TRUE(picker->IsHintShown());
  EXPECT_TRUE(picker->Toggle(Thumb(*picker, 23).x, Thumb(*picker, 23).y));
  // A point on the sheet with no frame still returns true yet adds nothing to the selection. A
  // point off the sheet returns false.
  EXPECT_TRUE(picker->Toggle(Thumb(*picker, 35).x, Thumb(*picker, 35).y));
  EXPECT_FALSE(picker->Toggle(-5, 10));
  EXPECT_FALSE(picker->IsHintShown());
  EXPECT_EQ(picker->GetSelection(), std::vector<int>{23});
  picker->Toggle(Thumb(*picker, 23).x, Thumb(*picker, 23).y);
  EXPECT_TRUE(picker->GetSelection().empty());
  // Three wheel steps down from 1.0 give about 0.7; it stops at 0.1.
  for (int i = 0; i < 3; ++i) {
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    // -120 is one notch of the wheel, turned down.
    wheel.m_wheelRotation = -120;
    picker->GetEventHandler()->ProcessEvent(wheel);
  }
  EXPECT_NEAR(picker->GetZoom(), 0.7f, 1e-5);
  for (int i = 0; i < 20; ++i) {
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = -120;
    picker->GetEventHandler()->ProcessEvent(wheel);
  }
  EXPECT_FLOAT_EQ(picker->GetZoom(), 0.1f);
  // Destroy is deferred, so the events are pumped to let it finish.
  frame->Destroy();
  PumpEvents();
}

namespace {

class PickingFrames : public WindowFixture {
 protected:
  void SetUp() override {
    fs::create_directory(folder.File("captures"));
    // "User selection" makes stacking open the picker. The captures folder is the one watched.
    OpenWindow("\n[GENERAL]\nSleepInterval=1\nDebugLogLevel=1\nClippedMarginWidth=0\n[CAPTURE]\nFileExtension=ser\n"
               "DeleteFilesAfterProcessing=false\n[STACKING]\nNumberOfFrames=User selection\nWhichFrames=All\n",
               folder.File("captures"));
    ImageViewerTestAccess::Alignment(*frame->GetViewer(0)) = {100, 60, 120, 80};
  }
  // Polls at least 3000 times 10 ms. It is done once no thread runs, no job is pending and the raw
  // image is loaded.
  bool WaitForStacked() {
    for (int i = 0; i < 3000; ++i) {
      ImageViewer* v = frame->GetViewer(0);
      if (!v->IsThreadRunning() && v->GetJobPath().empty() && v->GetRawImage().IsOk()) return true;
      PumpEvents(10);
    }
    return false;
  }
  bool Logged(const std::string& text) { return folder.Read("Quorvane.log").find(text) != std::string::npos; }

};

}  // namespace

TEST_F(PickingFrames, TheMarkedFramesAreStackedAndFilesArrivingMeanwhileArePutAway) {
  frame->ToggleRunning();
  wxSleep(1);
  const std::string video = NumberedVideo(folder.File("captures/sun.ser"), 60);
  bool pausedMeanwhile = false;
  WhenThePickerShows([&](FramePickerDialog& dialog) {
    FramePicker* picker = dialog.GetPicker();
    for (int k : {42, 7, 15}) picker->Toggle(Thumb(*picker, k).x, Thumb(*picker, k).y);
    // A capture that arrives now is only put away, not processed.
    pausedMeanwhile = !frame->IsRunning();
    NumberedVideo(folder.File("captures/meanwhile.ser"), 3);
    // The watcher is paused, so this finds meanwhile.ser and only moves it into
    // QVN_already_processed, unloaded.
    frame->ChooseFileToProcess();
    dialog.Confirm();
  });
  // This finds sun.ser, and stacking it opens the picker modally. The queued action runs inside
  // that dialog.
  frame->ChooseFileToProcess();
  ASSERT_TRUE(WaitForStacked());
  EXPECT_TRUE(pausedMeanwhile);
  EXPECT_TRUE(frame->IsRunning());
  EXPECT_TRUE(fs::exists(folder.File("captures/QVN_already_processed/meanwhile.ser")));
  EXPECT_FALSE(Logged("Loading '" + folder.File("captures/meanwhile.ser")));
  EXPECT_TRUE(Logged("Stacking 3 user-selected frames"));
  const std::string log = folder.Read("Quorvane.log");
  // Frames were marked as 42, 7, 15, yet the log must show them stacked in ascending order.
  const size_t f7 = log.find("Stacking user-selected frame #7"), f15 = log.find("Stacking user-selected frame #15"),
               f42 = log.find("Stacking user-selected frame #42");
  ASSERT_NE(f42, std::string::npos);
  EXPECT_LT(f7, f15);
  EXPECT_LT(f15, f42);
  // The average of flat frames 7, 15 and 42 where all three overlap: (24 + 40 + 94) / 3.
  EXPECT_EQ(frame->GetViewer(0)->GetRawImage().GetRed(160, 120), (24 + 40 + 94) / 3);
}

TEST_F(PickingFrames, CancelStacksTheBestTenPercent) {
  // The video lies outside the watched folder and is loaded directly.
  const std::string video = NumberedVideo(folder.File("sun.ser"), 40);
  WhenThePickerShows([](FramePickerDialog& dialog) {
    dialog.GetPicker()->Toggle(Thumb(*dialog.GetPicker(), 3).x, Thumb(*dialog.GetPicker(), 3).y);
    // Cancel drops the marked frame 3, and the best 10 percent are stacked instead.
    dialog.EndModal(wxID_CANCEL);
  });
  frame->GetViewer(0)->LoadFile(video.c_str(), false);
  ASSERT_TRUE(WaitForStacked());
  EXPECT_TRUE(Logged("Searching for the best 10 percent of 40 frames"));
  EXPECT_FALSE(Logged("user-selected"));
}
