// Renders layers into bitmaps and checks where the overlays land.
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gui/canvas/canvas.h"
#include "gui_test_support.h"
#include "test_host.h"

// Writes private ImageViewer fields directly, so a layer can be painted with a known picture and
// known overlays without loading a capture.
class ViewerPaintTestAccess {
 public:
  static void SetImage(ImageViewer& v, const wxImage& image) {
    // The raw image, the processed copy and the display bitmap all start from the same picture, so
    // they agree whichever one is drawn.
    v.rawImage = image;
    v.processedImage = image.Copy();
    v.displayBitmap = wxBitmap(image);
  }
  static LayerSettings& Settings(ImageViewer& v) { return v.settings; }
  static ImageRegion& Roi(ImageViewer& v) { return v.roi; }
  static ImageRegion& Alignment(ImageViewer& v) { return v.alignmentRegion; }
  static std::vector<ImageRegion>& Points(ImageViewer& v) { return v.alignmentPoints; }
  static void SetPan(ImageViewer& v, int x, int y) { v.panX = x; v.panY = y; }
  static void SetEarth(ImageViewer& v, int x, int y) { v.earthX = x; v.earthY = y; }
  static void SetFirstFrameOnly(ImageViewer& v, bool on) { v.firstFrameOnly = on; }
  static void SetTexts(ImageViewer& v, const char* time, const char* equipment, const char* file) {
    // timeStamp and equipmentName are copied into as character buffers, while fileName is
    // assigned.
    strcpy(v.timeStamp, time);
    strcpy(v.equipmentName, equipment);
    v.fileName = file;
  }
};

using Access = ViewerPaintTestAccess;

namespace {

const unsigned char kGrey = 60;  // the synthetic image: flat grey, never mistaken for an overlay

// Paints the layer at the given window size and debug level into a 24-bit memory bitmap. The inner
// scope ends the wxMemoryDC before ConvertToImage, because the bitmap must be released from the DC
// first.
wxImage RenderLayer(const ImageViewer& viewer, int width, int height, int debugLevel) {
  wxBitmap target(width, height, 24);
  {
    wxMemoryDC dc(target);
    viewer.Render(dc, wxSize(width, height), debugLevel);
  }
  return target.ConvertToImage();
}

bool IsColour(const wxImage& image, int x, int y, int r, int g, int b) {
  // A wanted channel must be above 180, and an unwanted one below 80; values in between match
  // neither. So kGrey (60) counts as off, and a pure red pixel (255, 0, 0) passes IsColour(1, 0,
  // 0).
  auto near = [](int value, int wanted) { return wanted ? value > 180 : value < 80; };
  return near(image.GetRed(x, y), r) && near(image.GetGreen(x, y), g) && near(image.GetBlue(x, y), b);
}
bool IsRed(const wxImage& image, int x, int y) { return IsColour(image, x, y, 1, 0, 0); }
// The ROI's light blue: bright enough to be seen on a tinted Sun.
bool IsRoiBlue(const wxImage& image, int x, int y) {
  // A band rather than a single colour, so a light blue drawn with some anti-aliasing still
  // matches, while grey (60) and pure blue (green 0) do not.
  return image.GetBlue(x, y) > 220 && image.GetGreen(x, y) > 110 && image.GetGreen(x, y) < 190 &&
         image.GetRed(x, y) < 80;
}

bool IsText(const wxImage& image, int x, int y) {
  // Every channel must be above 150, so grey and single-channel overlays such as pure red fail,
  // and white or light text passes.
  return image.GetRed(x, y) > 150 && image.GetGreen(x, y) > 150 && image.GetBlue(x, y) > 150;
}

// Leftmost x of a text pixel inside the area, or -1.
int LeftmostText(const wxImage& image, const wxRect& area) {
  // Scans column by column, so the first hit is in the leftmost column that holds any text pixel.
  for (int x = area.x; x < area.GetRight(); ++x)
    for (int y = area.y; y < area.GetBottom(); ++y)
      if (IsText(image, x, y)) return x;
  return -1;
}

class ViewerPaint : public testing::Test {
 protected:
  // Later tests look for magenta, so the earth picture is a plain 40x40 magenta PNG written into
  // the work folder before the viewer is built.
  void SetUp() override {
    // A magenta square stands in for the earth picture.
    wxImage earth(40, 40);
    memset(earth.GetData(), 0, 40 * 40 * 3);
    earth.SetRGB(wxRect(0, 0, 40, 40), 255, 0, 255);
    ASSERT_TRUE(earth.SaveFile(folder.File("earth.png"), wxBITMAP_TYPE_PNG));

    frame = new wxFrame(nullptr, wxID_ANY, "paint test");
    LayerSettings initial;
    initial.zoom = 1.0f;
    // The viewer starts at zoom 1 and is a child of the frame, so destroying the frame also
    // removes it.
    viewer = new ImageViewer(frame, host, &initial, LayerKind::Proms);
  }
  void TearDown() override {
    // Destroy is deferred, so events are pumped to let the frame and the viewer go before the next
    // test's SetUp.
    frame->Destroy();
    PumpEvents(10);
  }
  void LoadGrey(int width, int height) {
    wxImage image(width, height);
    // Every byte of the RGB data is set to kGrey, so each channel of every pixel reads 60.
    memset(image.GetData(), kGrey, size_t(width) * height * 3);
    Access::SetImage(*viewer, image);
  }

  // Declared before the frame and the viewer, so the folder exists when SetUp saves earth.png into
  // it.
  ScopedWorkFolder folder{false};
  wxFrame* frame = nullptr;
  TestHost host;
  ImageViewer* viewer = nullptr;
};

}  // namespace

// Every overlay and text is switched on, but no image is loaded. The whole 200x150 bitmap must
// stay black, even at debug level 2.
TEST_F(ViewerPaint, EmptyLayerIsBlackWithoutOverlaysOrText) {
  LayerSettings& s = Access::Settings(*viewer);
  s.showDiskOutline = true;
  s.showEarth = true;
  s.edgePointCount = 1;
  s.edgePoints[0] = {20, 20};
  s.disk = {50, 50, 30};
  Access::Roi(*viewer) = {10, 10, 40, 40};
  Access::SetTexts(*viewer, "Mon Jan  1 10:00:00 2024", "Scope", "a.ser");
  Access::SetFirstFrameOnly(*viewer, true);

  wxImage out = RenderLayer(*viewer, 200, 150, 2);
  const unsigned char* data = out.GetData();
  // ASSERT stops at the first non-zero byte instead of reporting thousands.
  for (int i = 0; i < 200 * 150 * 3; ++i) ASSERT_EQ(data[i], 0) << "byte " << i;
}

TEST_F(ViewerPaint, EdgePointIsMarkedAtItsZoomedAndPannedWindowPosition) {
  LoadGrey(300, 200);
  LayerSettings& s = Access::Settings(*viewer);
  s.showDiskOutline = true;
  s.edgePointCount = 1;
  s.edgePoints[0] = {100, 50};
  struct Case { float zoom; int panX, panY; int windowX, windowY; };
  // The window position is pan plus point times zoom. Zoom 2 gives (200, 100); with pan (40, 20)
  // it gives (240, 120); zoom 1 with pan (-30, 15) gives (70, 65).
  const Case cases[] = {
      {2.0f, 0, 0, 200, 100},
      {2.0f, 40, 20, 240, 120},    // drawn at (20 + 100, 10 + 50) in zoomed space
      {1.0f, -30, 15, 70, 65},
  };
  for (const Case& c : cases) {
    s.zoom = c.zoom;
    Access::SetPan(*viewer, c.panX, c.panY);
    wxImage out = RenderLayer(*viewer, 640, 400, 0);
    int cx = c.windowX, cy = c.windowY;
    // int(9 * 2) = 18 at zoom 2, and 9 at zoom 1.
    int arm = int(9 * c.zoom);  // just inside the 10-pixel arms, in window pixels
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " pan " << c.panX << "," << c.panY);
    EXPECT_TRUE(IsRed(out, cx, cy));
    // The four diagonal ends must be red, which makes the mark an X.
    EXPECT_TRUE(IsRed(out, cx - arm, cy - arm));
    EXPECT_TRUE(IsRed(out, cx + arm, cy + arm));
    EXPECT_TRUE(IsRed(out, cx - arm, cy + arm));
    EXPECT_TRUE(IsRed(out, cx + arm, cy - arm));
    // Between the arms and beyond their ends lies the image.
    EXPECT_FALSE(IsRed(out, cx, cy - arm));
    // 15 zoomed pixels along the diagonal lies past the end of an arm.
    EXPECT_FALSE(IsRed(out, cx + int(15 * c.zoom), cy + int(15 * c.zoom)));
    // Exactly kGrey beside the centre: the mark does not bleed into the pixels between its arms.
    EXPECT_EQ(out.GetRed(cx + arm, cy), kGrey);
  }
}

TEST_F(ViewerPaint, DiskRegionsAndLabelsAreDrawnOnlyWhenShownAndNotEmpty) {
  LoadGrey(300, 200);
  LayerSettings& s = Access::Settings(*viewer);
  s.disk = {150, 100, 40};
  Access::Roi(*viewer) = {20, 20, 60, 40};
  Access::Alignment(*viewer) = {200, 120, 60, 50};

  wxImage out = RenderLayer(*viewer, 300, 200, 0);
  // For the ROI {20, 20, 60, 40}, (20, 40) is halfway down its left side, and (50, 60) lies on its
  // bottom side at y = 20 + 40.
  EXPECT_TRUE(IsRoiBlue(out, 20, 40));            // ROI left side, light blue
  EXPECT_TRUE(IsRoiBlue(out, 50, 60));            // ROI bottom side
  // x = 200 is the alignment region's left side, and y = 150 lies between 120 and 170.
  EXPECT_TRUE(IsColour(out, 200, 150, 0, 1, 0));  // alignment region left side, green
  EXPECT_FALSE(IsRed(out, 150, 100));             // outline off: no centre mark

  s.showDiskOutline = true;
  out = RenderLayer(*viewer, 300, 200, 0);
  EXPECT_TRUE(IsRed(out, 150, 100));      // centre plus
  // (150, 92) is 8 pixels up the vertical bar, while (158, 108) would only be red on an X.
  EXPECT_TRUE(IsRed(out, 150, 92));
  EXPECT_FALSE(IsRed(out, 158, 108));     // a plus, not an X
  // 190 = 150 + 40 lies on the circle of radius 40, while (170, 100) inside it stays plain grey.
  EXPECT_GT(out.GetRed(190, 100), 120);   // the 1-pixel circle through (190, 100)
  EXPECT_EQ(out.GetRed(170, 100), kGrey);

  // A label sits inside each rectangle's top-left corner in its colour.
  bool blueLabel = false, greenLabel = false;
  // Searches just inside the ROI's corner (20, 20) for blue-dominant pixels, and below for green
  // ones inside the region's corner (200, 120).
  for (int y = 25; y < 45; ++y)
    for (int x = 25; x < 60; ++x) blueLabel |= out.GetBlue(x, y) > 150 && out.GetRed(x, y) < 100;
  for (int y = 125; y < 145; ++y)
    for (int x = 205; x < 240; ++x) greenLabel |= out.GetGreen(x, y) > 150 && out.GetRed(x, y) < 100;
  EXPECT_TRUE(blueLabel);
  EXPECT_TRUE(greenLabel);

  viewer->ShowRoi(false);
  // With a negative width, the region must appear neither at its stored x (200) nor at 200 - 60 =
  // 140.
  Access::Alignment(*viewer) = {200, 120, -60, 50};  // dragged to the left: not drawn
  out = RenderLayer(*viewer, 300, 200, 0);
  EXPECT_EQ(out.GetBlue(20, 40), kGrey);
  EXPECT_EQ(out.GetGreen(200, 150), kGrey);
  EXPECT_EQ(out.GetGreen(140, 150), kGrey);
}

TEST_F(ViewerPaint, RegionLabelsKeepTheirSizeAtAnyZoom) {
  LoadGrey(600, 400);
  Access::Roi(*viewer) = {40, 40, 300, 200};
  // The rows and columns of label pixels inside the ROI's top-left corner.
  auto labelSize = [](const wxImage& out, const wxRect& area) {
    // left starts at the area's right edge so std::min can only lower it; top still being -1 means
    // no label pixel was found, giving size 0.
    int top = -1, bottom = -1, left = area.GetRight(), right = -1;
    for (int y = area.y; y < area.GetBottom(); ++y)
      for (int x = area.x; x < area.GetRight(); ++x)
        if (IsRoiBlue(out, x, y)) {
          if (top < 0) top = y;
          bottom = y;
          left = std::min(left, x);
          right = std::max(right, x);
        }
    return top < 0 ? wxSize(0, 0) : wxSize(right - left + 1, bottom - top + 1);
  };
  Access::Settings(*viewer).zoom = 1.0f;
  // The search box starts 3 pixels inside the ROI's corner at zoom 1; at least 8 rows shows a real
  // label was found.
  const wxSize atOne = labelSize(RenderLayer(*viewer, 640, 480, 0), wxRect(43, 43, 80, 40));
  ASSERT_GE(atOne.y, 8);
  for (float zoom : {0.25f, 0.5f, 2.0f}) {
    Access::Settings(*viewer).zoom = zoom;
    // The corner moves with zoom: 10, 20 and 80. The 1300x900 bitmap holds the 600x400 image at
    // zoom 2.
    const int corner = int(40 * zoom);
    const wxSize size = labelSize(RenderLayer(*viewer, 1300, 900, 0), wxRect(corner + 3, corner + 3, 80, 40));
    EXPECT_EQ(size, atOne) << "zoom " << zoom;
  }
}

TEST_F(ViewerPaint, AlignmentPointsAreThinBoxesOrDotsShownByTheirOwnTickBox) {
  LoadGrey(300, 200);
  // Two touching 16-pixel boxes and one 24-pixel box, all inside the alignment region.
  Access::Points(*viewer) = {{40, 40, 16, 16}, {56, 40, 16, 16}, {200, 100, 24, 24}};
  Access::Alignment(*viewer) = {30, 30, 250, 150};
  auto greener = [](const wxImage& out, int x, int y) {
    // Green more than 40 above grey and red under 70: a green overlay on the grey picture.
    return out.GetGreen(x, y) > kGrey + 40 && out.GetRed(x, y) < kGrey + 10;
  };
  // Box (200, 100, 24, 24) on the screen: its left side at the middle, its centre.
  struct Drawn { bool edge, centre; };
  auto box = [&](float zoom, int panX, int panY) {
    Access::Settings(*viewer).zoom = zoom;
    Access::SetPan(*viewer, panX, panY);
    wxImage out = RenderLayer(*viewer, 400, 300, 0);
    // For example, zoom 2 with pan (-60, -40) gives left 340, top 160 and side 48, so the edge is
    // checked at x 339 to 341 on row 184, and the centre around (364, 184).
    const int left = panX + int(200 * zoom), top = panY + int(100 * zoom), side = int(24 * zoom);
    Drawn drawn{false, false};
    for (int x = left - 1; x <= left + 1; ++x) drawn.edge |= greener(out, x, top + side / 2);
    for (int x = left + side / 2 - 1; x <= left + side / 2 + 1; ++x)
      for (int y = top + side / 2 - 1; y <= top + side / 2 + 1; ++y) drawn.centre |= greener(out, x, y);
    return drawn;
  };
  EXPECT_FALSE(Access::Settings(*viewer).showAlignmentPoints);  // off unless asked
  EXPECT_FALSE(box(1.0f, 0, 0).edge);

  viewer->SetShowAlignmentPoints(true);
  struct Case { float zoom; int panX, panY; bool dot; };
  // The cases expect an outlined box at zooms 1 and 2, and a dot with no outline at zooms 0.5 and
  // 0.25 (sides 12 and 6).
  for (const Case& c : {Case{1.0f, 0, 0, false}, Case{2.0f, -60, -40, false}, Case{0.5f, 10, 5, true},
                        Case{0.25f, 10, 5, true}}) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom);
    const Drawn drawn = box(c.zoom, c.panX, c.panY);
    EXPECT_EQ(drawn.edge, !c.dot);
    EXPECT_EQ(drawn.centre, c.dot);
  }
  // The alignment region's tick box leaves the points alone.
  viewer->ShowAlignmentRegion(false);
  EXPECT_TRUE(box(1.0f, 0, 0).edge);
  viewer->ShowAlignmentRegion(true);
  viewer->SetShowAlignmentPoints(false);
  EXPECT_FALSE(box(1.0f, 0, 0).edge);
  // (30, 100) lies on the region's left side, at x 30 with y between 30 and 180.
  EXPECT_TRUE(IsColour(RenderLayer(*viewer, 400, 300, 0), 30, 100, 0, 1, 0));  // the region stays
}

TEST_F(ViewerPaint, EarthIsDrawnToScaleAtItsPositionOrATenthOfTheImage) {
  LoadGrey(400, 300);
  LayerSettings& s = Access::Settings(*viewer);
  s.showEarth = true;
  s.disk = {200, 150, 1000};  // half size 9: an 18-pixel earth
  auto isEarth = [](const wxImage& out, int x, int y) { return IsColour(out, x, y, 1, 0, 1); };
  struct Case { int earthX, earthY, x, y; };
  // Positions (-1, -1), (0, 0) and (0, 200) are all expected at (40, 30), a tenth of 400x300,
  // while (300, 200) is used as given.
  const Case cases[] = {{-1, -1, 40, 30}, {0, 0, 40, 30}, {0, 200, 40, 30}, {300, 200, 300, 200}};
  for (const Case& c : cases) {
    Access::SetEarth(*viewer, c.earthX, c.earthY);
    wxImage out = RenderLayer(*viewer, 400, 300, 0);
    SCOPED_TRACE(testing::Message() << "earth " << c.earthX << "," << c.earthY);
    EXPECT_TRUE(isEarth(out, c.x, c.y));
    // (x - 7, y + 7) lies within 9 pixels of the centre, and 11 pixels away on either axis lies
    // outside.
    EXPECT_TRUE(isEarth(out, c.x - 7, c.y + 7));
    EXPECT_FALSE(isEarth(out, c.x - 11, c.y));
    EXPECT_FALSE(isEarth(out, c.x, c.y + 11));
  }
  s.disk.radius = 0;  // no disk, no scale: no earth
  wxImage out = RenderLayer(*viewer, 400, 300, 0);
  EXPECT_FALSE(isEarth(out, 300, 200));
}

TEST_F(ViewerPaint, TextLinesSitInTheirCornersAndTheDebugLineNeedsLevelOne) {
  LoadGrey(600, 300);
  Access::SetTexts(*viewer, "Mon Jan  1 10:00:00 2024", "Scope", "");
  // The top-left box, the last 100 columns of the top row band, and the bottom 35 rows.
  const wxRect topLeft(0, 0, 200, 30), topRight(500, 0, 100, 30), bottom(0, 265, 600, 35);

  wxImage out = RenderLayer(*viewer, 600, 300, 0);
  // A left margin of at least 5 pixels.
  EXPECT_GE(LeftmostText(out, topLeft), 5);
  EXPECT_GE(LeftmostText(out, topRight), 500);
  EXPECT_EQ(LeftmostText(out, bottom), -1);  // no file name, no debug line at level 0

  out = RenderLayer(*viewer, 600, 300, 1);   // no alignment region: " Res: 600x300" only
  int resolutionOnly = LeftmostText(out, bottom);
  // This short line starts past x 400 in a 600-wide window, so it is drawn against the right edge.
  EXPECT_GT(resolutionOnly, 400);

  Access::Alignment(*viewer) = {10, 10, 20, 20};
  out = RenderLayer(*viewer, 600, 300, 1);   // "ALIGN: (10,10) w=20, h=20 Res: 600x300"
  int withRegion = LeftmostText(out, bottom);
  EXPECT_GT(withRegion, 0);
  // Adding the region makes the line start more than 150 pixels further left, so its right end
  // stays put.
  EXPECT_LT(withRegion, resolutionOnly - 150);

  Access::SetTexts(*viewer, "", "", "capture.ser");
  out = RenderLayer(*viewer, 600, 300, 0);
  int fileName = LeftmostText(out, bottom);
  // The file name sits at the bottom left, 5 to 19 pixels from the edge.
  EXPECT_GE(fileName, 5);
  EXPECT_LT(fileName, 20);
}

TEST_F(ViewerPaint, FirstFrameOnlyWarningShowsUntilAnAlignmentRegionExists) {
  LoadGrey(300, 200);
  // A 20-row band around y = 150, the middle of the 300-high window.
  const wxRect centre(0, 140, 1000, 20);
  wxImage out = RenderLayer(*viewer, 1000, 300, 0);
  EXPECT_EQ(LeftmostText(out, centre), -1);

  Access::SetFirstFrameOnly(*viewer, true);
  out = RenderLayer(*viewer, 1000, 300, 0);
  int left = LeftmostText(out, centre);
  EXPECT_GT(left, 40);   // centred: room on both sides of the 85 characters
  EXPECT_LT(left, 200);

  // In a window narrower than the text it is wrapped: every line inside the
  // window, several lines around the centre.
  out = RenderLayer(*viewer, 420, 300, 0);
  int minX = 420, maxX = -1, minY = 300, maxY = -1;
  // Rows 40 to 259 and every column are scanned for text pixels, and their bounds collected.
  for (int y = 40; y < 260; ++y)
    for (int x = 0; x < 420; ++x)
      if (IsText(out, x, y)) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
  EXPECT_GE(minX, 5);
  EXPECT_LE(maxX, 415);
  EXPECT_GT(maxY - minY, 40);  // more than two lines of a 12-point font
  // The wrapped block spans the window's middle row, 150.
  EXPECT_LT(minY, 150);
  EXPECT_GT(maxY, 150);

  Access::Alignment(*viewer) = {10, 10, 20, 20};
  out = RenderLayer(*viewer, 1000, 300, 0);
  // Once a region is set, the band holds no text again.
  EXPECT_EQ(LeftmostText(out, centre), -1);
}

TEST_F(ViewerPaint, PaintEventDrawsTheShownWindow) {
  LoadGrey(300, 200);
  LayerSettings& s = Access::Settings(*viewer);
  s.showDiskOutline = true;
  s.edgePointCount = 1;
  s.edgePoints[0] = {100, 50};
  // The frame is shown, and events are pumped after SetZoom and again after Update, so layout and
  // a real paint reach the screen before it is read back.
  frame->SetClientSize(400, 300);
  frame->Show();
  viewer->SetZoom(2.0f, 0, 0);
  PumpEvents(100);
  viewer->Update();
  PumpEvents(100);

  // What the window shows: read back from the screen.
  const wxSize size = viewer->GetClientSize();
  wxBitmap shown(size.x, size.y, 24);
  {
    wxClientDC window(viewer);
    wxMemoryDC copy(shown);
    // Blitting from a client DC copies what the window now shows, not a fresh render.
    copy.Blit(0, 0, size.x, size.y, &window, 0, 0);
  }
  wxImage pixels = shown.ConvertToImage();
  // The edge point (100, 50) at zoom 2: an X of red around (200, 100), on grey.
  EXPECT_EQ(pixels.GetRed(200, 100), 255);
  EXPECT_EQ(pixels.GetGreen(200, 100), 0);
  EXPECT_EQ(pixels.GetRed(210, 110), 255);
  // 30 pixels below the centre is past an arm's end at zoom 2, so it is plain grey.
  EXPECT_EQ(pixels.GetRed(200, 130), kGrey);

  // A full picture with every overlay, saved for a look when asked.
  if (const char* path = getenv("QV_SAVE_RENDER")) {
    wxImage picture(320, 240);
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        int dx = x - 160, dy = y - 120;
        // A bright disk of radius 80 centred at (160, 120), at 200, on a dark 40 background.
        unsigned char v = dx * dx + dy * dy < 80 * 80 ? 200 : 40;
        picture.SetRGB(x, y, v, v, v);
      }
    Access::SetImage(*viewer, picture);
    s.zoom = 1.5f;
    s.showEarth = true;
    s.edgePointCount = 3;
    s.edgePoints[0] = {80, 120};
    s.edgePoints[1] = {160, 40};
    s.edgePoints[2] = {240, 120};
    s.disk = {160, 120, 80};
    Access::SetPan(*viewer, 30, 20);
    Access::Roi(*viewer) = {20, 150, 80, 60};
    Access::Alignment(*viewer) = {200, 20, 90, 50};
    Access::SetTexts(*viewer, "Mon Jan  1 10:00:00 2024", "Refractor 80/480", "capture.ser");
    // Debug level 1, so the debug line is drawn too.
    RenderLayer(*viewer, 800, 500, 1).SaveFile(path, wxBITMAP_TYPE_PNG);
  }
}
