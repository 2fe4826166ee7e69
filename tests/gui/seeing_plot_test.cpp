// The seeing plot under the picture: the captures of a session taken from
// the watched folder, the last video's frames, and "Save quality CSV".
#include <gtest/gtest.h>
#include <wx/hyperlink.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "gui/app/my_frame.h"
#include "gui/canvas/canvas.h"
#include "gui/stacking/quality_plot.h"
#include "gui_test_support.h"
#include "support/ser_writer.h"
#include "viewer_access.h"

namespace fs = std::filesystem;

namespace {

// Opens a main window that watches a captures folder, and feeds it SER videos to check the quality
// plot and its CSV export.
class SeeingPlotTest : public WindowFixture {
 protected:
  // Both folders must exist before the window opens, because it watches one and saves snapshots
  // into the other. With "Best 10%", a 10-frame video keeps 1 frame and a 30-frame video keeps 3.
  void Open() {
    fs::create_directory(Captures());
    fs::create_directory(folder.Path() + "/snapshots");
    OpenWindow("\n[GENERAL]\nSleepInterval=1\nClippedMarginWidth=10\nSnapshotFolder=" + folder.Path() +
                   "/snapshots\n[CAPTURE]\nFileExtension=ser\nDeleteFilesAfterProcessing=false\n"
                   "[STACKING]\nNumberOfFrames=Best 10%\nWhichFrames=All\n",
               Captures());
  }
  std::string Captures() const { return folder.Path() + "/captures"; }
  // A video of the synthetic sun, each frame blurred by the seeing of its place in the list.
  void WriteVideo(const std::string& name, int frames) {
    sertest::SerHeader header;
    header.width = 200;
    header.height = 160;
    header.frameCount = frames;
    sertest::SyntheticSun sun(200, 160);
    std::vector<sertest::Frame> data;
    for (int f = 0; f < frames; ++f) data.push_back(sun.Render(f % 3 - 1, f % 2, f % 4, 8));
    const std::string part = folder.Path() + "/" + name;  // written beside, then moved in whole
    // A failed ASSERT inside this helper returns only from the helper, and the calling test
    // carries on.
    ASSERT_TRUE(sertest::WriteSer(part, header, data));
    fs::rename(part, Captures() + "/" + name);
  }
  // Sends the link's event straight to its handler, with no mouse involved.
  void ClickLink(int id) {
    auto* link = dynamic_cast<wxGenericHyperlinkCtrl*>(frame->FindWindow(id));
    ASSERT_NE(link, nullptr) << id;
    wxHyperlinkEvent event(link, id, "");
    link->GetEventHandler()->ProcessEvent(event);
  }
  void Send(wxEventType type, int id) {
    wxWindow* control = frame->FindWindow(id);
    ASSERT_NE(control, nullptr) << id;
    wxCommandEvent event(type, id);
    event.SetEventObject(control);
    // wxCommandEvent::IsChecked reads the event's int, so the box's current value is copied into
    // it.
    if (type == wxEVT_CHECKBOX) event.SetInt(static_cast<wxCheckBox*>(control)->GetValue());
    control->GetEventHandler()->ProcessEvent(event);
  }
  // Looks the plot up by its window name under the frame; the result is null if no QualityPlot has
  // that name.
  QualityPlot* Plot() { return dynamic_cast<QualityPlot*>(wxWindow::FindWindowByName("quality_plot", frame)); }
};

}  // namespace

TEST_F(SeeingPlotTest, TwoCapturesMakeTwoPointsTheLastVideosFramesAndACsvOfTwoRows) {
  const wxRect screen = wxDisplay(0u).GetClientArea();
  if (screen.width < 1366 || screen.height < 768) GTEST_SKIP() << "needs a screen of 1366 x 768";
  Open();
  frame->SetSize(wxSize(std::min(frame->GetSize().x, 1366 - 50), 768 - 50 - 10));
  ImageViewer* proms = frame->GetViewer(0);
  // Gives the first viewer an alignment region before any video is processed.
  ImageViewerTestAccess::Alignment(*proms) = {60, 40, 60, 50};
  QualityPlot* plot = Plot();
  ASSERT_NE(plot, nullptr);
  EXPECT_FALSE(plot->IsShown()) << "hidden until asked for";

  frame->ToggleRunning();
  wxSleep(1);  // the captures are newer than the moment "Run" was pressed
  for (auto [name, frames] : {std::pair<const char*, int>{"first.ser", 10}, {"second.ser", 30}}) {
    WriteVideo(name, frames);
    // Each poll asks the frame to pick a file. A video counts as done once it has left the
    // captures folder and the viewer has neither a thread running nor a job path.
    ASSERT_TRUE(WaitFor([&] {
      frame->ChooseFileToProcess();
      return !fs::exists(Captures() + "/" + name) && !proms->IsThreadRunning() && proms->GetJobPath().empty();
    })) << name;
  }
  frame->ToggleRunning();

  // SetValue emits no event, so Send delivers the checkbox event the frame reacts to.
  static_cast<wxCheckBox*>(frame->FindWindow(ID_SHOW_QUALITY_PLOT))->SetValue(true);
  Send(wxEVT_CHECKBOX, ID_SHOW_QUALITY_PLOT);
  PumpEvents(200);
  ASSERT_TRUE(plot->IsShown());
  // Under the picture, in the window, and the picture keeps most of its height.
  const wxRect client(frame->GetClientAreaOrigin() + frame->GetScreenPosition(), frame->GetClientSize());
  EXPECT_TRUE(client.Contains(plot->GetScreenRect()));
  EXPECT_GE(plot->GetSize().y, 150);
  EXPECT_GE(frame->GetNotebook()->GetScreenRect().GetBottom(), 0);
  // The picture's notebook ends above the plot's top edge, so the two do not overlap.
  EXPECT_LE(frame->GetNotebook()->GetScreenRect().GetBottom(), plot->GetScreenRect().GetTop());
  EXPECT_GE(frame->GetNotebook()->GetSize().y, 350);

  // Place computes the mark positions for a given size without drawing anything, so the positions
  // can be checked on their own.
  const QualityPlot::Marks marks = plot->Place(plot->GetClientSize());
  ASSERT_EQ(marks.captures.size(), 2u);
  EXPECT_LT(marks.captures[0].x, marks.captures[1].x);
  ASSERT_EQ(marks.frames.size(), 30u) << "the last video's frames";
  // Three frames are kept: 10% of the last video's 30 frames.
  EXPECT_EQ(std::count(marks.kept.begin(), marks.kept.end(), true), 3);
  EXPECT_TRUE(marks.kept[0] && marks.kept[1] && marks.kept[2]) << "the kept ones are the best, drawn first";
  // Along the list of frames, y never decreases.
  for (size_t k = 1; k < marks.frames.size(); ++k) EXPECT_GE(marks.frames[k].y, marks.frames[k - 1].y) << k;

  // What the panel draws: the captures' marks in the series' yellow, the
  // kept frames in green, the others in grey.
  wxBitmap drawn(plot->GetClientSize());
  {
    // The DC is scoped so that it releases the bitmap before the bitmap is converted to an image.
    wxMemoryDC dc(drawn);
    plot->Render(dc, plot->GetClientSize());
  }
  const wxImage image = drawn.ConvertToImage();
  for (const wxPoint& p : marks.captures)
    EXPECT_EQ(wxColour(image.GetRed(p.x, p.y), image.GetGreen(p.x, p.y), image.GetBlue(p.x, p.y)),
              wxColour(255, 215, 0));
  const wxPoint best = marks.frames.front(), worst = marks.frames.back();
  // Each frame's colour is sampled on the bottom row of the frames area, under that frame's x
  // position.
  const int below = marks.framesArea.GetBottom();
  EXPECT_EQ(wxColour(image.GetRed(best.x, below), image.GetGreen(best.x, below), image.GetBlue(best.x, below)),
            wxColour(60, 220, 90));
  EXPECT_EQ(wxColour(image.GetRed(worst.x, below), image.GetGreen(worst.x, below), image.GetBlue(worst.x, below)),
            wxColour(140, 140, 150));

  ClickLink(ID_SAVE_QUALITY_CSV);
  const wxString status = frame->GetStatusBar()->GetStatusText(0);
  ASSERT_TRUE(status.StartsWith("Quality CSV saved to '" + folder.Path() + "/snapshots/")) << status;
  // The saved path is read back from the status text, between its first and last quote.
  const std::string path = status.AfterFirst('\'').BeforeLast('\'').utf8_string();
  EXPECT_TRUE(wxString(path).EndsWith("_quality.csv")) << path;
  std::ifstream in(path);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 3u) << "a header and two captures";
  EXPECT_EQ(rows[0], "time_utc,file,frames,kept,mean_quality,measure");
  // Each capture has its own row: first.ser with 10 frames and 1 kept, second.ser with 30 frames
  // and 3 kept.
  EXPECT_NE(rows[1].find(",first.ser,10,1,"), std::string::npos) << rows[1];
  EXPECT_NE(rows[2].find(",second.ser,30,3,"), std::string::npos) << rows[2];
  // No message box was raised at any point in the run.
  EXPECT_TRUE(messages.empty());
}

// With no video rated, saving raises one message and leaves the snapshots folder empty.
TEST_F(SeeingPlotTest, SavingBeforeAnyVideoWasRatedSaysSoAndWritesNothing) {
  Open();
  ClickLink(ID_SAVE_QUALITY_CSV);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].StartsWith("No video of this session has been rated yet")) << messages[0];
  EXPECT_TRUE(fs::is_empty(folder.Path() + "/snapshots"));
}
