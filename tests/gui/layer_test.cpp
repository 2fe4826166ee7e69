/*
 * Checks an ImageViewer layer built on a bare frame and the main window's layer pages. It covers
 * what a new layer holds whatever settings it is given, and what ClearImages resets and what it
 * keeps. It also checks that setters store their values, with a long sharpen name cut to 31
 * characters. SetUp creates and shows the frame and viewer, then pumps events so the windows exist
 * before each test. TearDown destroys the frame and pumps again so the deferred deletion finishes
 * before the next test starts.
 */
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/notebook.h>

#include "gui/app/my_frame.h"
#include "core/common/version.h"
#include "gui/canvas/canvas.h"
#include "gui_test_support.h"
#include "test_host.h"
#include "viewer_access.h"


namespace {

class LayerTest : public testing::Test {
 protected:
  // The initial settings are not empty (three edge points, a disk of radius 50), so the first test
  // can show that a new layer starts from zeros and not from these values.
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "layer test");
    LayerSettings initial;
    initial.zoom = 1.0f;
    initial.edgePointCount = 3;
    initial.edgePoints[0] = {10, 20};
    initial.disk = {100, 100, 50};
    viewer = new ImageViewer(frame, host, &initial, LayerKind::Surface);
    frame->Show();
    PumpEvents();
  }
  void TearDown() override {
    // wxWidgets defers the deletion that Destroy asks for; pumping events lets it happen before
    // the next test builds a new frame.
    frame->Destroy();
    PumpEvents();
  }
  wxFrame* frame = nullptr;
  TestHost host;
  ImageViewer* viewer = nullptr;
};

}  // namespace

TEST_F(LayerTest, NewLayerStartsWithoutDiskAndWithEmptyRegions) {
  const LayerSettings& s = viewer->GetSettings();
  EXPECT_EQ(s.edgePointCount, 0);
  EXPECT_EQ(s.edgePoints[0].x, 0);
  EXPECT_EQ(s.disk.radius, 0);
  EXPECT_FLOAT_EQ(s.zoom, 1.0f);
  // The region is filled with 7s so the check below can show that GetAlignmentRegion leaves its
  // output alone when it returns false.
  ImageRegion out{7, 7, 7, 7};
  EXPECT_FALSE(viewer->GetAlignmentRegion(out));
  EXPECT_EQ(out.x, 7);  // untouched
  EXPECT_EQ(viewer->GetRoi().width, 0);
  // A layer without an ROI reports an x of -1 and a width of 0.
  EXPECT_EQ(viewer->GetRoi().x, -1);
}

TEST_F(LayerTest, ClearImagesBlacksOutButKeepsSizeAndZoom) {
  wxImage image(40, 30);
  // Every byte of the 40x30 RGB buffer (3 bytes per pixel) is 200, so a zero read after
  // ClearImages can only come from the clear.
  memset(image.GetData(), 200, 40 * 30 * 3);
  ImageViewerTestAccess::Raw(*viewer) = image;
  ImageViewerTestAccess::Processed(*viewer) = image.Copy();
  ImageViewerTestAccess::Alignment(*viewer) = {1, 2, 30, 20};
  ImageViewerTestAccess::SetPan(*viewer, 5, 6);
  ImageViewerTestAccess::SetFileName(*viewer, "a.ser");
  LayerSettings source;
  source.disk = {20, 15, 10};
  // Copying a circle also sets three edge points, as the check below shows, so the clear has a
  // disk, edge points, a file name, a stamp and a pan to reset.
  viewer->CopyDiskCircle(source);
  viewer->StampTime();
  EXPECT_EQ(viewer->GetSettings().edgePointCount, 3);
  EXPECT_EQ(strlen(viewer->GetTimeStamp()), 24u);

  viewer->ClearImages();
  const wxImage& raw = viewer->GetRawImage();
  EXPECT_EQ(raw.GetWidth(), 40);
  EXPECT_EQ(raw.GetHeight(), 30);
  for (int i = 0; i < 40 * 30 * 3; ++i) ASSERT_EQ(raw.GetData()[i], 0);
  for (int i = 0; i < 40 * 30 * 3; ++i) ASSERT_EQ(viewer->GetProcessedImage().GetData()[i], 0);
  EXPECT_EQ(viewer->GetSettings().disk.radius, 0);
  EXPECT_EQ(viewer->GetSettings().edgePointCount, 0);
  ImageRegion out;
  EXPECT_FALSE(viewer->GetAlignmentRegion(out));
  EXPECT_STREQ(viewer->GetFileName(), "");
  EXPECT_STREQ(viewer->GetTimeStamp(), "");
  int x, y;
  viewer->GetPan(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // Zoom survives the clear, just as the 40x30 image size checked above does.
  EXPECT_FLOAT_EQ(viewer->GetSettings().zoom, 1.0f);
}

TEST_F(LayerTest, SettersStoreTheirValues) {
  viewer->SetColour(0.6f, 0.5f, 0.4f);
  viewer->SetSharpen("A preset name that is far longer than thirty-one characters", 1.5f);
  viewer->SetDenoise("Median 3x3");
  viewer->SetContrastGamma(2, -1);
  viewer->SetDiskOptions(true, false);
  const LayerSettings& s = viewer->GetSettings();
  EXPECT_FLOAT_EQ(s.red, 0.6f);
  // The 60-character preset name is stored cut to 31 characters; the short denoise name is stored
  // whole.
  EXPECT_EQ(strlen(s.sharpenFilter), 31u);
  EXPECT_FLOAT_EQ(s.sharpenStrength, 1.5f);
  EXPECT_STREQ(s.denoiseFilter, "Median 3x3");
  EXPECT_FLOAT_EQ(s.contrast, 2);
  EXPECT_FLOAT_EQ(s.gamma, -1);
  EXPECT_TRUE(s.blackoutDisk);
  EXPECT_FALSE(s.showDiskOutline);
}

// Builds the real main window in a scoped work folder. The pages are in the order Proms, Surface,
// Composite, and each viewer's kind equals its page index 0, 1 or 2, as the loop checks.
TEST(MainWindow, HasTitleAndThreeLayerPagesPromsSelected) {
  ScopedWorkFolder folder;
  MyFrame* frame = new MyFrame();
  frame->Show();
  PumpEvents();
  EXPECT_EQ(frame->GetTitle(), "Quorvane - version 1.7");
  wxNotebook* book = frame->GetNotebook();
  ASSERT_EQ(book->GetPageCount(), 3u);
  EXPECT_EQ(book->GetPageText(0), "Proms");
  EXPECT_EQ(book->GetPageText(1), "Surface");
  EXPECT_EQ(book->GetPageText(2), "Composite");
  EXPECT_EQ(book->GetSelection(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(int(frame->GetViewer(i)->GetKind()), i);
  EXPECT_EQ(frame->GetCurrentViewer(), frame->GetViewer(0));
  frame->Destroy();
  PumpEvents();
}
