// Working on a layer by hand and the main window's commands, in a real main
// window: mouse and keys on a layer, dropped files, snapshots, the region,
// disk and layer commands, the user's manual.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dnd.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/common/text.h"
#include "gui/app/my_frame.h"
#include "gui/canvas/canvas.h"
#include "gui/common/drop_down_list.h"
#include "gui/common/message.h"
#include "frame_access.h"
#include "gui/app/my_app.h"
#include "gui_test_support.h"
#include "viewer_access.h"

namespace fs = std::filesystem;
using Access = ImageViewerTestAccess;

namespace {

class Interaction : public WindowFixture {
 protected:
  void Open(const std::string& ini = "\n[GENERAL]\nClippedMarginWidth=0\n") {
    OpenWindow(ini);
    frame->SetSize(1100, 700);
    PumpEvents();
  }
  ImageViewer* Layer(LayerKind kind) { return frame->GetViewerOfKind(kind); }
  // A grey image of width x height as the layer's raw, processed and shown image.
  void GiveImage(ImageViewer* viewer, int width, int height, unsigned char value = 60) {
    wxImage image(width, height);
    memset(image.GetData(), value, size_t(width) * height * 3);
    viewer->ProcessNewImage(image, frame->GetPreferences(), InputFile());
  }
  // A mouse event as the toolkit delivers it, with the given buttons held and keys down.
  void Mouse(ImageViewer* viewer, wxEventType type, int x, int y, const char* keys = "", bool left = false,
             bool middle = false, int wheel = 0) {
    wxMouseEvent event(type);
    event.SetEventObject(viewer);
    event.SetPosition(wxPoint(x, y));
    event.SetAltDown(strchr(keys, 'a') != nullptr);
    event.SetShiftDown(strchr(keys, 's') != nullptr);
    event.SetControlDown(strchr(keys, 'c') != nullptr);
    event.SetLeftDown(left);
    event.SetMiddleDown(middle);
    event.m_wheelRotation = wheel;
    event.m_wheelDelta = 120;
    viewer->GetEventHandler()->ProcessEvent(event);
  }
  void Char(ImageViewer* viewer, int key) {
    wxKeyEvent event(wxEVT_CHAR);
    event.SetEventObject(viewer);
    event.m_keyCode = key;
    event.m_uniChar = key;
    viewer->GetEventHandler()->ProcessEvent(event);
  }
  void ClickLink(int id) {
    wxGenericHyperlinkCtrl* link = dynamic_cast<wxGenericHyperlinkCtrl*>(frame->FindWindow(id));
    ASSERT_NE(link, nullptr) << id;
    wxHyperlinkEvent event(link, id, "");
    link->GetEventHandler()->ProcessEvent(event);
  }
  void ClickButton(int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(frame->FindWindow(id));
    frame->FindWindow(id)->GetEventHandler()->ProcessEvent(event);
  }
  void SelectPage(int page) {
    frame->GetNotebook()->ChangeSelection(page);
    wxBookCtrlEvent event(wxEVT_NOTEBOOK_PAGE_CHANGED, frame->GetNotebook()->GetId(), page);
    event.SetEventObject(frame->GetNotebook());
    frame->GetNotebook()->GetEventHandler()->ProcessEvent(event);
  }
  wxString Zoom() { return dynamic_cast<DropDownList*>(frame->FindWindow(ID_ZOOM))->GetValue(); }
  std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().string());
    return names;
  }

};

}  // namespace

TEST_F(Interaction, AltRightClicksPlaceEdgePointsAndTheFourthMovesTheNearest) {
  Open();
  ImageViewer* v = Layer(LayerKind::Proms);
  GiveImage(v, 400, 300);
  v->SetZoom(1.0f, 0, 0);
  Access::Settings(*v).edgePointCount = 0;
  Access::Settings(*v).disk = DiskCircle{};
  Mouse(v, wxEVT_RIGHT_DOWN, 100, 150, "a");
  Mouse(v, wxEVT_RIGHT_DOWN, 200, 50, "a");
  EXPECT_EQ(v->GetSettings().edgePointCount, 2);
  EXPECT_EQ(v->GetSettings().disk.radius, 0);
  // The middle button places a point as Alt + right does.
  Mouse(v, wxEVT_MIDDLE_DOWN, 300, 150, "", false, true);
  Mouse(v, wxEVT_MIDDLE_UP, 300, 150);
  ASSERT_EQ(v->GetSettings().edgePointCount, 3);
  EXPECT_EQ(v->GetSettings().disk.x, 200);
  EXPECT_EQ(v->GetSettings().disk.y, 150);
  EXPECT_EQ(v->GetSettings().disk.radius, 100);
  // A fourth point replaces the nearest one, (300, 150), and the circle is fitted again.
  Mouse(v, wxEVT_RIGHT_DOWN, 280, 150, "a");
  EXPECT_EQ(v->GetSettings().edgePoints[2].x, 280);
  EXPECT_EQ(v->GetSettings().edgePoints[0].x, 100);
  EXPECT_EQ(v->GetSettings().disk.x, 190);
  // A right click without Alt places nothing.
  Mouse(v, wxEVT_RIGHT_DOWN, 10, 10);
  EXPECT_EQ(v->GetSettings().edgePoints[0].x, 100);
}

TEST_F(Interaction, RubberBandsMakeTheRoiClampedAtTheImageAndTheAlignmentRegion) {
  Open();
  ImageViewer* v = Layer(LayerKind::Proms);
  GiveImage(v, 200, 150);
  v->SetZoom(1.0f, 20, 10);  // the image's top-left pixel at window (20, 10)
  // Shift + drag from left of the image to beyond its right edge.
  Mouse(v, wxEVT_LEFT_DOWN, 5, 30, "s", true);
  Mouse(v, wxEVT_MOTION, 150, 90, "s", true);
  Mouse(v, wxEVT_MOTION, 400, 120, "s", true);
  Mouse(v, wxEVT_LEFT_UP, 400, 120, "s");
  const ImageRegion& roi = v->GetRoi();
  EXPECT_EQ(roi.x, 0);
  EXPECT_EQ(roi.y, 20);
  EXPECT_EQ(roi.width, 199);  // ends at width - 1
  EXPECT_EQ(roi.height, 90);
  // Alt + drag, and a middle drag, draw the alignment region.
  for (bool middle : {false, true}) {
    ImageRegion region;
    v->ClearAlignmentRegion(false);
    Mouse(v, middle ? wxEVT_MIDDLE_DOWN : wxEVT_LEFT_DOWN, 40, 30, middle ? "" : "a", !middle, middle);
    Mouse(v, wxEVT_MOTION, 99, 70, middle ? "" : "a", !middle, middle);
    Mouse(v, middle ? wxEVT_MIDDLE_UP : wxEVT_LEFT_UP, 99, 70);
    ASSERT_TRUE(v->GetAlignmentRegion(region)) << middle;
    EXPECT_EQ(region.x, 20);
    EXPECT_EQ(region.y, 20);
    EXPECT_EQ(region.width, 60);  // the band's end is one pixel right of the pointer
    EXPECT_EQ(region.height, 40);
  }
  // While an animation records the layer, Shift + drag pans instead.
  v->SetAnimationActive(true);
  Mouse(v, wxEVT_LEFT_DOWN, 50, 50, "s", true);
  Mouse(v, wxEVT_MOTION, 60, 55, "s", true);
  Mouse(v, wxEVT_LEFT_UP, 60, 55, "s");
  EXPECT_EQ(v->GetRoi().width, 199);
  int x, y;
  v->GetPan(x, y);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 15);
}

TEST_F(Interaction, ABackwardsDragMakesTheSameRegionAndAnEmptyOneIsRefusedOnTheStatusLine) {
  Open();
  ImageViewer* v = Layer(LayerKind::Proms);
  GiveImage(v, 200, 150);
  v->SetZoom(0.5f, 0, 0);  // at 50% a drag up and to the left is natural
  // Shift + drag up and to the left: the ROI it covers.
  Mouse(v, wxEVT_LEFT_DOWN, 60, 50, "s", true);
  Mouse(v, wxEVT_MOTION, 19, 10, "s", true);
  Mouse(v, wxEVT_LEFT_UP, 19, 10, "s");
  const ImageRegion& roi = v->GetRoi();
  EXPECT_EQ(roi.x, 40);
  EXPECT_EQ(roi.y, 20);
  EXPECT_EQ(roi.width, 80);
  EXPECT_EQ(roi.height, 80);
  // Alt + drag up and to the right: the alignment region.
  Mouse(v, wxEVT_LEFT_DOWN, 10, 60, "a", true);
  Mouse(v, wxEVT_MOTION, 29, 20, "a", true);
  Mouse(v, wxEVT_LEFT_UP, 29, 20);
  ImageRegion region;
  ASSERT_TRUE(v->GetAlignmentRegion(region));
  EXPECT_EQ(region.x, 20);
  EXPECT_EQ(region.y, 40);
  EXPECT_EQ(region.width, 40);
  EXPECT_EQ(region.height, 80);
  // A drag wholly beyond the image's right edge holds nothing: refused, the regions stay.
  for (const char* keys : {"s", "a"}) {
    frame->SetStatus("");
    Mouse(v, wxEVT_LEFT_DOWN, 300, 20, keys, true);
    Mouse(v, wxEVT_MOTION, 260, 60, keys, true);
    Mouse(v, wxEVT_LEFT_UP, 260, 60, keys);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), keys[0] == 's' ? kEmptyRoiText : kEmptyAlignmentRegionText);
  }
  EXPECT_EQ(v->GetRoi().width, 80);
  ASSERT_TRUE(v->GetAlignmentRegion(region));
  EXPECT_EQ(region.width, 40);
}

TEST_F(Interaction, ControlDragMovesTheDiskAndReprocessesOnlyWithContrast) {
  Open();
  ImageViewer* v = Layer(LayerKind::Proms);
  GiveImage(v, 400, 300);
  v->SetZoom(1.0f, 0, 0);
  LayerSettings& s = Access::Settings(*v);
  s.edgePointCount = 3;
  s.edgePoints[0] = {100, 150};
  s.edgePoints[1] = {200, 50};
  s.edgePoints[2] = {300, 150};
  s.disk = {200, 150, 100};
  wxImage before = v->GetProcessedImage();
  Mouse(v, wxEVT_LEFT_DOWN, 10, 10, "c", true);
  Mouse(v, wxEVT_MOTION, 25, 5, "c", true);
  Mouse(v, wxEVT_LEFT_UP, 25, 5, "c");
  EXPECT_EQ(v->GetSettings().disk.x, 215);
  EXPECT_EQ(v->GetSettings().disk.y, 145);
  EXPECT_EQ(v->GetSettings().edgePoints[1].x, 215);
  EXPECT_TRUE(v->GetProcessedImage().IsSameAs(before));  // contrast "None": not processed again
  v->SetContrastGamma(2, -1);
  before = v->GetProcessedImage();
  Mouse(v, wxEVT_LEFT_DOWN, 10, 10, "c", true);
  Mouse(v, wxEVT_MOTION, 20, 10, "c", true);
  Mouse(v, wxEVT_LEFT_UP, 20, 10, "c");
  EXPECT_FALSE(v->GetProcessedImage().IsSameAs(before));
  // Without a disk circle Control + drag pans.
  v->ClearDiskCircle(false);
  Mouse(v, wxEVT_LEFT_DOWN, 10, 10, "c", true);
  Mouse(v, wxEVT_MOTION, 30, 40, "c", true);
  int x, y;
  v->GetPan(x, y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 30);
}

TEST_F(Interaction, WheelKeysAndDoubleClickStepAndResetTheZoom) {
  Open();
  ImageViewer* v = Layer(LayerKind::Proms);
  GiveImage(v, 400, 300);
  v->SetZoom(1.0f, 30, 40);
  // The wheel zooms about the pointer: image point (20, 10) stays at (50, 50).
  int x, y;
  Mouse(v, wxEVT_MOUSEWHEEL, 50, 50, "", false, false, 120);
  EXPECT_FLOAT_EQ(v->GetSettings().zoom, 1.25f);
  EXPECT_EQ(Zoom(), "125%");
  v->GetPan(x, y);
  EXPECT_EQ(x, 50 - 25);
  EXPECT_EQ(y, 38);  // 50 - 12.5, rounded
  Mouse(v, wxEVT_MOUSEWHEEL, 50, 50, "", false, false, -120);
  Mouse(v, wxEVT_MOUSEWHEEL, 50, 50, "", false, false, 0);
  EXPECT_FLOAT_EQ(v->GetSettings().zoom, 0.75f);
  v->GetPan(x, y);
  EXPECT_EQ(x, 50 - 15);
  EXPECT_NEAR(y, 50 - 7.5, 1);
  for (int i = 0; i < 20; ++i) Char(v, '+');
  EXPECT_FLOAT_EQ(v->GetSettings().zoom, 2.5f);
  Char(v, '-');
  EXPECT_EQ(Zoom(), "200%");
  v->GetPan(x, y);
  EXPECT_EQ(x, 35);  // the keys leave the pan
  Mouse(v, wxEVT_LEFT_DCLICK, 50, 50, "", true);
  v->GetPan(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_FLOAT_EQ(v->GetSettings().zoom, 0.5f);
  EXPECT_EQ(Zoom(), "50%");
}

TEST_F(Interaction, EPlacesTheEarthOnlyWithTheLeftButtonDown) {
  Open();
  ImageViewer* v = Layer(LayerKind::Proms);
  GiveImage(v, 400, 300);
  v->SetZoom(1.0f, 0, 0);
  v->SetShowEarth(true);
  wxUIActionSimulator sim;
  sim.MouseMove(v->ClientToScreen(wxPoint(120, 80)));
  PumpEvents();
  Char(v, 'e');
  int ex = 0, ey = 0;
  Access::Earth(*v, ex, ey);
  EXPECT_EQ(ex, -1);
  sim.MouseDown();
  PumpEvents();
  Char(v, 'E');
  sim.MouseUp();
  PumpEvents();
  Access::Earth(*v, ex, ey);
  EXPECT_EQ(ex, 120);
  EXPECT_EQ(ey, 80);
}

TEST_F(Interaction, OneDroppedFileLoadsAndIsKeptTwoAreRefusedAndTheCompositeRefusesAny) {
  Open();
  ImageViewer* v = Layer(LayerKind::Proms);
  const std::string path = folder.File("dropped.png");
  wxImage image(120, 90);
  memset(image.GetData(), 90, 120 * 90 * 3);
  ASSERT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
  // The event owns its array of names, as the toolkit hands it over.
  auto files = [&](int n) {
    wxString* names = new wxString[n];
    for (int i = 0; i < n; ++i) names[i] = path;
    return names;
  };
  wxDropFilesEvent two(wxEVT_DROP_FILES, 2, files(2));
  v->GetEventHandler()->ProcessEvent(two);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Please drag and drop one image at a time!");
  EXPECT_FALSE(v->GetRawImage().IsOk());
  wxDropFilesEvent one(wxEVT_DROP_FILES, 1, files(1));
  v->GetEventHandler()->ProcessEvent(one);
  EXPECT_EQ(v->GetRawImage().GetSize(), wxSize(120, 90));
  EXPECT_TRUE(fs::exists(path));  // a dropped file is never disposed of
  wxDropFilesEvent onComposite(wxEVT_DROP_FILES, 1, files(1));
  Layer(LayerKind::Composite)->GetEventHandler()->ProcessEvent(onComposite);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], "Sorry but you can't drop images on this tab.");
}

TEST_F(Interaction, SnapshotsAreTheFullImageWithShiftAndTheWindowsViewWithout) {
  Open();
  ClickButton(ID_SNAPSHOT);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Please go to Prefenences and specify a folder to save your snapshots to.");
  const std::string shots = folder.File("shots");
  fs::create_directory(shots);
  CopyText(frame->GetPreferences().SnapshotFolder, shots.c_str());
  ClickButton(ID_SNAPSHOT);
  EXPECT_EQ(messages.back(), "This tab doesn't have an image to save!");
  EXPECT_TRUE(Files(shots).empty());

  ImageViewer* v = Layer(LayerKind::Proms);
  GiveImage(v, 800, 600, 120);
  v->SetZoom(0.25f, 10, 20);
  Access::Alignment(*v) = {100, 100, 200, 120};
  wxUIActionSimulator sim;
  sim.KeyDown(WXK_SHIFT);
  PumpEvents();
  ClickButton(ID_SNAPSHOT);
  sim.KeyUp(WXK_SHIFT);
  PumpEvents();
  std::vector<std::string> written = Files(shots);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].substr(written[0].size() - 4), ".png");
  wxImage full(wxString::FromUTF8(written[0].c_str()));
  EXPECT_EQ(full.GetSize(), wxSize(800, 600));
  fs::remove(written[0]);

  ClickButton(ID_SNAPSHOT);
  written = Files(shots);
  ASSERT_EQ(written.size(), 1u);
  // "shots/2026-12-15_21-05-09.jpg": the time's colons became dashes.
  const std::string name = fs::path(written[0]).filename().string();
  EXPECT_EQ(name.size(), std::string("2026-12-15_21-05-09.jpg").size());
  EXPECT_EQ(name.find(':'), std::string::npos);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), wxString::FromUTF8("Snapshot saved to '" + written[0] + "'"));
  wxImage view(wxString::FromUTF8(written[0].c_str()));
  ASSERT_EQ(view.GetSize(), v->GetClientSize());
  // The same picture as the paint code draws for the window (JPEG: within a few levels).
  wxBitmap drawn(v->GetClientSize().x, v->GetClientSize().y, 24);
  {
    wxMemoryDC dc(drawn);
    v->Render(dc, v->GetClientSize(), 0);
  }
  wxImage expected = drawn.ConvertToImage();
  long differing = 0;
  for (int y = 0; y < view.GetHeight(); y += 3)
    for (int x = 0; x < view.GetWidth(); x += 3)
      if (std::abs(int(view.GetGreen(x, y)) - int(expected.GetGreen(x, y))) > 24) ++differing;
  EXPECT_LT(differing, 50);
  // The alignment region's green outline, thin at zoom 25 %: pan + zoom x image position.
  const int ax = 10 + 100 / 4, ay = 20 + 130 / 4;
  EXPECT_GT(int(view.GetGreen(ax, ay)) - int(view.GetRed(ax, ay)), 20);
  // Grey inside, right of the "AR" label (its size in window pixels at any zoom).
  EXPECT_LT(std::abs(int(view.GetGreen(ax + 40, ay + 10)) - int(view.GetRed(ax + 40, ay + 10))), 12);
  EXPECT_NEAR(view.GetGreen(5, v->GetClientSize().y - 5 > 200 ? 200 : 5), 0, 30);  // black beyond the image

  // A snapshot folder that cannot be written to: a message, and no file.
  CopyText(frame->GetPreferences().SnapshotFolder, folder.File("missing").c_str());
  ClickButton(ID_SNAPSHOT);
  EXPECT_NE(messages.back().Find("Unable to save the snapshot"), wxNOT_FOUND);
  EXPECT_FALSE(fs::exists(folder.File("missing")));
}

TEST_F(Interaction, RegionDiskAndLayerCommandsCheckWhatTheyNeed) {
  Open();
  ImageViewer* proms = Layer(LayerKind::Proms);
  ImageViewer* surface = Layer(LayerKind::Surface);
  GiveImage(proms, 300, 200);
  GiveImage(surface, 300, 200, 100);
  Access::Alignment(*proms) = {10, 10, 50, 50};
  ClickLink(ID_CLEAR_ALIGNMENT_REGION);
  ImageRegion region;
  EXPECT_FALSE(proms->GetAlignmentRegion(region));

  Access::Settings(*proms).disk = DiskCircle{};
  ClickLink(ID_COPY_DISK_CIRCLE);
  EXPECT_EQ(messages.back(), "You must define a disk circle on the PROM layer first!");
  ClickLink(ID_COMPOSE_LAYERS);
  EXPECT_EQ(messages.back(), "You must define a disk circle for the proms and surface!");
  LayerSettings& s = Access::Settings(*proms);
  s.edgePointCount = 3;
  s.edgePoints[0] = {100, 100};
  s.disk = {150, 100, 50};
  SelectPage(1);  // from the surface page too, the circle goes from Proms to Surface
  ClickLink(ID_COPY_DISK_CIRCLE);
  EXPECT_EQ(surface->GetSettings().disk.radius, 50);
  EXPECT_EQ(surface->GetSettings().edgePointCount, 3);
  ClickLink(ID_COMPOSE_LAYERS);
  EXPECT_TRUE(Layer(LayerKind::Composite)->GetProcessedImage().IsOk());
  SelectPage(2);
  ClickLink(ID_COPY_DISK_CIRCLE);
  EXPECT_EQ(messages.back(), "Please select either the prom or surface image.");

  SelectPage(0);
  ClickLink(ID_CLEAR_DISK_CIRCLE);
  EXPECT_EQ(proms->GetSettings().disk.radius, 0);
  Access::Roi(*proms) = {1, 2, 30, 40};
  Access::Alignment(*proms) = {10, 10, 50, 50};
  ClickButton(ID_ANIMATION_START);  // an animation of the ROI
  ASSERT_NE(frame->GetAnimationDialog(), nullptr);
  ClickLink(ID_CLEAR_ROI);
  EXPECT_EQ(messages.back(), "The ROI can't be cleared until your animation is completed!");
  EXPECT_EQ(proms->GetRoi().width, 30);
  frame->GetAnimationDialog()->Close();
  PumpEvents();
  ClickLink(ID_CLEAR_ROI);
  EXPECT_EQ(proms->GetRoi().width, 0);

  ClickLink(ID_CLEAR_IMAGES);
  EXPECT_EQ(frame->GetImageWidth(), 0);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Images cleared: the next capture may have any size");
  EXPECT_EQ(proms->GetFileName(), std::string());
  GiveImage(proms, 640, 480);  // any size is taken again
  EXPECT_EQ(frame->GetImageWidth(), 640);
}

TEST_F(Interaction, TheManualOpensWithTheDesktopsHandlerOrSaysThereIsNone) {
  Open();
  // A stand-in for xdg-open on the PATH that records its arguments.
  const std::string bin = folder.File("bin");
  fs::create_directory(bin);
  const std::string record = folder.File("opened.txt");
  const std::string manual = std::string(static_cast<MyApp*>(wxTheApp)->GetApplicationDirectory()) + "/Quorvane.pdf";
  const bool hadManual = fs::exists(manual);
  if (!hadManual) std::ofstream(manual) << "%PDF-1.4\n";
  const char* oldPath = getenv("PATH");
  const std::string path = bin + ":" + (oldPath ? oldPath : "");
  setenv("PATH", path.c_str(), 1);
  for (int exitCode : {0, 3}) {
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record << "'\nexit " << exitCode << "\n";
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    messages.clear();
    fs::remove(record);
    ClickLink(ID_USERS_MANUAL);
    for (int i = 0; i < 100 && (!fs::exists(record) || (exitCode && messages.empty())); ++i) PumpEvents(20);
    EXPECT_EQ(folder.Read("opened.txt"), manual + "\n");
    if (exitCode == 0) {
      EXPECT_TRUE(messages.empty());
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_TRUE(messages[0].StartsWith("You don't appear to have an application installed that can view pdf files.\n"));
    }
  }
  // Without the manual, the message says that it is missing (not that no viewer is there).
  const std::string aside = folder.File("aside.pdf");
  fs::copy_file(manual, aside);
  fs::remove(manual);
  messages.clear();
  ClickLink(ID_USERS_MANUAL);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], wxString::FromUTF8("The user's manual is missing:\n" + manual));
  if (hadManual) fs::copy_file(aside, manual);
  setenv("PATH", oldPath ? oldPath : "", 1);
  if (!hadManual) fs::remove(manual);
}
