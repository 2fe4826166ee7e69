// The animation window in a real main window: starting it, frames from
// processed images, offsets, deleting and stepping, and saving as GIF and
// animated PNG into a snapshot folder whose name a shell would misread.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/slider.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/common/text.h"
#include "gui/animation/animation_dialog.h"
#include "gui/app/my_frame.h"
#include "gui/canvas/canvas.h"
#include "gui/common/message.h"
#include "gui_test_support.h"
#include "viewer_access.h"

namespace fs = std::filesystem;
using Access = ImageViewerTestAccess;

namespace {

uint32_t Be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}

// The frame count and the frame delays (numerator, denominator) of an animated PNG.
struct ApngInfo {
  uint32_t frames = 0;
  std::vector<std::pair<int, int>> delays;
};
ApngInfo ReadApng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ApngInfo info;
  for (size_t at = 8; at + 8 <= s.size();) {
    const uint32_t length = Be32(s, at);
    const std::string type = s.substr(at + 4, 4);
    if (type == "acTL") info.frames = Be32(s, at + 8);
    if (type == "fcTL") {
      const size_t d = at + 8 + 20;
      info.delays.push_back({(uint8_t(s[d]) << 8) | uint8_t(s[d + 1]), (uint8_t(s[d + 2]) << 8) | uint8_t(s[d + 3])});
    }
    at += 12 + length;
  }
  return info;
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) pclose(pipe);
  return out;
}

class Animation : public WindowFixture {
 protected:
  void SetUp() override { OpenWindow("\n[GENERAL]\nClippedMarginWidth=0\nAnimationInterval=250\n"); }
  ImageViewer* Proms() { return frame->GetViewerOfKind(LayerKind::Proms); }
  // A processed image whose grey level tells it apart.
  void NewImage(unsigned char level) {
    wxImage image(200, 160);
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 200; ++x) image.SetRGB(x, y, level, (x * 3) & 255, (y * 5) & 255);
    Proms()->ProcessNewImage(image, frame->GetPreferences(), InputFile());
  }
  void Click(wxWindow* window, int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(window->FindWindow(id));
    window->FindWindow(id)->GetEventHandler()->ProcessEvent(event);
  }
  // Picks an entry of a drop-down list as the user would.
  void Choose(wxWindow* window, int id, int selection) {
    wxChoice* choice = dynamic_cast<wxChoice*>(window->FindWindow(id));
    choice->SetSelection(selection);
    wxCommandEvent event(wxEVT_CHOICE, id);
    event.SetEventObject(choice);
    event.SetInt(selection);
    choice->GetEventHandler()->ProcessEvent(event);
  }
  void Key(wxWindow* window, int code, bool shift = false) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.SetEventObject(window);
    event.m_keyCode = code;
    event.m_uniChar = WXK_NONE;
    event.SetShiftDown(shift);
    window->GetEventHandler()->ProcessEvent(event);
  }
  void Char(wxWindow* window, int c) {
    wxKeyEvent event(wxEVT_CHAR);
    event.SetEventObject(window);
    event.m_keyCode = c;
    event.m_uniChar = c;
    window->GetEventHandler()->ProcessEvent(event);
  }
  void Mouse(wxWindow* window, wxEventType type, int x, int y, bool left, bool right = false) {
    wxMouseEvent event(type);
    event.SetEventObject(window);
    event.SetPosition(wxPoint(x, y));
    event.SetLeftDown(left);
    event.SetRightDown(right);
    window->GetEventHandler()->ProcessEvent(event);
  }
  // Waits for an animated PNG being written on its worker.
  bool WaitSaved(AnimationDialog* dialog, int seconds = 60) {
    for (int i = 0; i < seconds * 100 && dialog->IsSaving(); ++i) PumpEvents(10);
    return !dialog->IsSaving();
  }
  AnimationDialog* Start() {
    Click(frame, ID_ANIMATION_START);
    return frame->GetAnimationDialog();
  }
  // A first picture (value 10) with a ROI and an alignment region on it, at
  // zoom 1, and the window started.
  AnimationDialog* StartOnRegions() {
    NewImage(10);
    Access::Roi(*Proms()) = {20, 10, 100, 60};
    Access::Alignment(*Proms()) = {0, 0, 40, 40};
    Proms()->SetZoom(1.0f, 0, 0);
    return Start();
  }

};

}  // namespace

TEST_F(Animation, StartNeedsARoiAndAnAlignmentRegion) {
  NewImage(100);
  EXPECT_EQ(Start(), nullptr);
  EXPECT_EQ(messages.back(), "Please define a region of interest first!");
  // A region of negative size (as drags up or to the left once made) is no region.
  Access::Alignment(*Proms()) = {0, 0, 40, 40};
  Access::Roi(*Proms()) = {120, 60, -100, -50};
  EXPECT_EQ(Start(), nullptr);
  EXPECT_EQ(messages.back(), "Please define a region of interest first!");
  Access::Alignment(*Proms()) = {};
  Access::Roi(*Proms()) = {20, 10, 101, 50};
  EXPECT_EQ(Start(), nullptr);
  EXPECT_EQ(messages.back(), "Please define an alignment region first!");
  EXPECT_TRUE(frame->FindWindow(ID_ANIMATION_START)->IsEnabled());
  Access::Alignment(*Proms()) = {0, 0, 40, 40};
  Proms()->SetZoom(0.75f, 0, 0);
  AnimationDialog* dialog = Start();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(frame->FindWindow(ID_ANIMATION_START)->IsEnabled());
  EXPECT_TRUE(Proms()->IsAnimationActive());
  EXPECT_EQ(dialog->GetFrame(0).GetSize(), wxSize(101, 50));  // at full resolution, whatever the zoom
  ASSERT_TRUE(dialog->SetResolution(FrameResolution::DisplayZoom));
  EXPECT_EQ(dialog->GetFrame(0).GetSize(), wxSize(75, 37));
  EXPECT_EQ(dialog->GetLabelText(), "1 of 1");
  EXPECT_TRUE(dialog->GetTitle().StartsWith("Animation: "));
  EXPECT_EQ(dialog->GetAnimationName().size(), std::string("2026-03-05_14-07-09").size());
  dialog->Close();
  PumpEvents();
  EXPECT_EQ(frame->GetAnimationDialog(), nullptr);
  EXPECT_FALSE(Proms()->IsAnimationActive());
  EXPECT_TRUE(frame->FindWindow(ID_ANIMATION_START)->IsEnabled());
  // A ROI wholly off the image records blank frames of its size, without a fault.
  Access::Roi(*Proms()) = {500, 400, 30, 20};
  Proms()->SetZoom(1.0f, 0, 0);
  dialog = Start();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetFrame(0).GetSize(), wxSize(30, 20));
  dialog->Close();
  PumpEvents();
}

TEST_F(Animation, FramesOffsetsDeletingAndStepping) {
  AnimationDialog* dialog = StartOnRegions();
  ASSERT_NE(dialog, nullptr);
  SingleImageFrameDisplay* canvas = dialog->GetDisplay();
  // Frame 0 moved: the first added frame still starts at (0, 0).
  Key(canvas, WXK_RIGHT, true);
  EXPECT_EQ(dialog->GetOffset(0).dx, 10);
  NewImage(20);  // every processed image adds a frame
  EXPECT_EQ(dialog->GetCount(), 2);
  EXPECT_EQ(dialog->GetOffset(1).dx, 0);
  EXPECT_EQ(dialog->GetFrame(1).GetRed(5, 5), 20);
  // The newest frame moved by (+3, -2): the next one starts there.
  for (int i = 0; i < 3; ++i) Key(canvas, WXK_RIGHT);
  for (int i = 0; i < 2; ++i) Key(canvas, WXK_UP);
  NewImage(30);
  EXPECT_EQ(dialog->GetOffset(2).dx, 3);
  EXPECT_EQ(dialog->GetOffset(2).dy, -2);
  // A right-button drag moves nothing; a left drag moves; a double click resets.
  Mouse(canvas, wxEVT_MOTION, 40, 40, false, true);
  Mouse(canvas, wxEVT_MOTION, 50, 45, false, true);
  EXPECT_EQ(dialog->GetOffset(2).dx, 3);
  Mouse(canvas, wxEVT_LEFT_DOWN, 40, 40, true);
  Mouse(canvas, wxEVT_MOTION, 45, 42, true);
  Mouse(canvas, wxEVT_LEFT_UP, 45, 42, false);
  EXPECT_EQ(dialog->GetOffset(2).dx, 8);
  EXPECT_EQ(dialog->GetOffset(2).dy, 0);
  // Deleting the newest frame: the next one starts at (0, 0) again.
  EXPECT_EQ(dialog->GetCurrent(), 2);
  Click(dialog, ID_ANIMATION_DELETE);
  EXPECT_EQ(dialog->GetLabelText(), "2 of 2");
  NewImage(40);
  EXPECT_EQ(dialog->GetOffset(2).dx, 0);
  Mouse(canvas, wxEVT_LEFT_DCLICK, 10, 10, true);
  EXPECT_EQ(dialog->GetOffset(2).dx, 0);
  // Stepping stops at both ends; deleting the first frame shows the next.
  Char(canvas, '.');
  EXPECT_EQ(dialog->GetCurrent(), 2);
  Char(canvas, ',');
  Char(canvas, ',');
  Char(canvas, ',');
  EXPECT_EQ(dialog->GetCurrent(), 0);
  Click(dialog, ID_ANIMATION_DELETE);
  EXPECT_EQ(dialog->GetLabelText(), "1 of 2");
  EXPECT_EQ(dialog->GetFrame(0).GetRed(5, 5), 20);
  Click(dialog, ID_ANIMATION_DELETE);
  Click(dialog, ID_ANIMATION_DELETE);
  EXPECT_EQ(messages.back(), "Sorry, can't delete since there is only one frame!");
  EXPECT_EQ(dialog->GetCount(), 1);
}

TEST_F(Animation, SavedAsGifAndAnimatedPngIntoAFolderAShellWouldMisread) {
  const std::string shots = folder.File("-shots 'it's\" ; $(touch pwned) x");
  fs::create_directory(shots);
  CopyText(frame->GetPreferences().SnapshotFolder, shots.c_str());
  AnimationDialog* dialog = StartOnRegions();
  ASSERT_NE(dialog, nullptr);
  NewImage(80);
  NewImage(160);
  Key(dialog->GetDisplay(), WXK_LEFT);  // the last frame nudged one pixel
  for (const char* type : {"APNG", "apng"}) {  // capitals take the GIF path
    CopyText(frame->GetPreferences().AnimationFileType, type);
    Click(dialog, ID_ANIMATION_SAVE);
    EXPECT_TRUE(dialog->IsSaving()) << type << ": written on a worker, the window goes on";
    ASSERT_TRUE(WaitSaved(dialog));
    EXPECT_EQ(messages.back(), "Your animation was saved to your SNAPSHOT folder!") << type;
  }
  const std::string base = shots + "/" + dialog->GetAnimationName();
  ASSERT_TRUE(fs::exists(base + ".gif"));
  ASSERT_TRUE(fs::exists(base + ".png"));
  EXPECT_FALSE(fs::exists(folder.File("pwned")));
  // Read back by an independent decoder: three frames, 99 x 60, 25 centiseconds each.
  setenv("QV_ANIMATION", (base + ".gif").c_str(), 1);
  EXPECT_EQ(Shell("identify -format '%T %w %h\\n' \"$QV_ANIMATION\""), "25 99 60\n25 99 60\n25 99 60\n");
  const ApngInfo apng = ReadApng(base + ".png");
  EXPECT_EQ(apng.frames, 3u);
  ASSERT_EQ(apng.delays.size(), 3u);
  for (const auto& d : apng.delays) EXPECT_EQ(double(d.first) / d.second, 0.25);
  // Nothing temporary is left behind.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(shots)) {
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 2);
  // Frames moved apart until they share nothing are not saved.
  for (int i = 0; i < 15; ++i) Key(dialog->GetDisplay(), WXK_LEFT, true);
  CopyText(frame->GetPreferences().AnimationFileType, "gif");
  Click(dialog, ID_ANIMATION_SAVE);
  EXPECT_EQ(messages.back(), "Unable to save animation!");
}

TEST_F(Animation, AnAnimatedPngIsWrittenOnAWorkerWhileTheWatcherGoesOnAndASecondSaveWaits) {
  // An apngasm that takes its time, first on the PATH.
  const std::string bin = folder.File("slow-bin");
  fs::create_directory(bin);
  {
    std::ofstream tool(bin + "/apngasm");
    tool << "#!/bin/sh\nsleep 3\nexec /usr/bin/apngasm \"$@\"\n";
  }
  fs::permissions(bin + "/apngasm", fs::perms::owner_all);
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  const std::string shots = folder.File("shots"), captures = folder.File("captures");
  fs::create_directory(shots);
  fs::create_directory(captures);
  CopyText(frame->GetPreferences().SnapshotFolder, shots.c_str());
  CopyText(frame->GetPreferences().AnimationFileType, "apng");
  CopyText(frame->GetPreferences().FileExtension, "png");
  frame->SetWatchFolder(captures);
  AnimationDialog* dialog = StartOnRegions();
  ASSERT_NE(dialog, nullptr);
  NewImage(80);
  Click(dialog, ID_ANIMATION_SAVE);
  EXPECT_TRUE(dialog->IsSaving());
  EXPECT_FALSE(dialog->FindWindow(ID_ANIMATION_SAVE)->IsEnabled());
  const size_t before = messages.size();
  dialog->SaveAnimation();  // a second save is refused while the first runs
  ASSERT_EQ(messages.size(), before + 1);
  EXPECT_EQ(messages.back(), "The animation is still being saved: wait until it is done.");
  // The watcher takes a capture meanwhile.
  frame->ToggleRunning();
  wxSleep(1);
  wxImage capture(200, 160);
  ASSERT_TRUE(capture.SaveFile(captures + "/sun.png", wxBITMAP_TYPE_PNG));
  for (int i = 0; i < 200 && folder.Read("Quorvane.log").find("Loading '" + captures + "/sun.png'") == std::string::npos;
       ++i)
    PumpEvents(10);
  EXPECT_NE(folder.Read("Quorvane.log").find("Loading '" + captures + "/sun.png'"), std::string::npos);
  EXPECT_TRUE(dialog->IsSaving());
  ASSERT_TRUE(WaitSaved(dialog));
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(messages.back(), "Your animation was saved to your SNAPSHOT folder!");
  EXPECT_EQ(ReadApng(shots + "/" + dialog->GetAnimationName() + ".png").frames, 2u);  // the frames at the save
  EXPECT_TRUE(dialog->FindWindow(ID_ANIMATION_SAVE)->IsEnabled());
}

TEST_F(Animation, AnAnimatedPngCutShortByAFullDiskIsNotSavedAndTheMessageSaysWhereAndWhy) {
  // A small file system filled nearly to the brim (mounting needs root).
  const std::string full = folder.File("full");
  fs::create_directory(full);
  if (Shell("mount -t tmpfs -o size=64k tmpfs '" + full + "' 2>&1 && echo mounted").find("mounted") ==
      std::string::npos)
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  Shell("dd if=/dev/zero of='" + full + "/filler' bs=1k count=58 2>/dev/null");
  CopyText(frame->GetPreferences().SnapshotFolder, full.c_str());
  CopyText(frame->GetPreferences().AnimationFileType, "apng");
  AnimationDialog* dialog = StartOnRegions();
  ASSERT_NE(dialog, nullptr);
  for (int level = 20; level < 200; level += 20) NewImage((unsigned char)level);
  Click(dialog, ID_ANIMATION_SAVE);
  const bool saved = WaitSaved(dialog);
  const std::string target = full + "/" + dialog->GetAnimationName() + ".png";
  const bool leftOver = fs::exists(target) || fs::exists(target + ".part.png");
  const std::string message = messages.empty() ? std::string() : messages.back().ToStdString();
  dialog->Close();  // its frames were not saved: asked, and answered "Yes"
  PumpEvents();
  Shell("umount '" + full + "'");
  ASSERT_TRUE(saved);
  EXPECT_FALSE(leftOver);
  EXPECT_EQ(message.rfind("Error creating animated png file!\nUnable to write '" + target + "': ", 0), 0u) << message;
}

TEST_F(Animation, AOneFrameAnimatedPngSaysItIsAStillImage) {
  const std::string shots = folder.File("shots");
  fs::create_directory(shots);
  CopyText(frame->GetPreferences().SnapshotFolder, shots.c_str());
  CopyText(frame->GetPreferences().AnimationFileType, "apng");
  AnimationDialog* dialog = StartOnRegions();
  ASSERT_NE(dialog, nullptr);
  Click(dialog, ID_ANIMATION_SAVE);
  ASSERT_TRUE(WaitSaved(dialog));
  const std::string target = shots + "/" + dialog->GetAnimationName() + ".png";
  EXPECT_EQ(messages.back(), "Your animation was saved to your SNAPSHOT folder!\n'" + target +
                                 "' holds the one frame as a still PNG image (an animation needs two frames or more)");
  EXPECT_TRUE(fs::exists(target));
}

// Closing the animation window or the main window with frames not saved
// asks first; "No" keeps both; a save, or "Yes", lets them close.
TEST_F(Animation, ClosingWithUnsavedFramesAsksFirst) {
  AnimationDialog* dialog = StartOnRegions();
  ASSERT_NE(dialog, nullptr);
  messages.clear();
  dialog->Close();  // the first picture alone: nothing to lose
  PumpEvents();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(frame->GetAnimationDialog(), nullptr);

  dialog = Start();
  ASSERT_NE(dialog, nullptr);
  NewImage(40);
  NewImage(80);
  ASSERT_EQ(dialog->GetCount(), 3);
  wxSlider* slider = dynamic_cast<wxSlider*>(dialog->FindWindow(ID_ANIMATION_SLIDER));
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->GetValue(), slider->GetMax());  // the last frame at the end of the track
  answer = wxNO;
  dialog->Close();
  PumpEvents();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "The animation's 3 frames are not saved. Close it anyway?");
  EXPECT_EQ(frame->GetAnimationDialog(), dialog);
  frame->Close();
  PumpEvents();
  EXPECT_EQ(messages.size(), 2u);
  ASSERT_EQ(frame->GetAnimationDialog(), dialog);  // the main window stayed too

  const std::string shots = folder.File("shots");
  std::filesystem::create_directory(shots);
  CopyText(frame->GetPreferences().SnapshotFolder, shots.c_str());
  CopyText(frame->GetPreferences().AnimationFileType, "gif");
  Click(dialog, ID_ANIMATION_SAVE);  // a GIF
  ASSERT_TRUE(WaitSaved(dialog));
  EXPECT_FALSE(dialog->HasUnsavedFrames());
  messages.clear();
  dialog->Close();
  PumpEvents();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(frame->GetAnimationDialog(), nullptr);
}

// Frames are cut from the processed picture itself at full resolution (the
// default), or at the size the layer shows it; the choice holds for the
// whole animation once a second frame is in, and both kinds are saved at
// their size as GIF and animated PNG (where apngasm shows a frame added
// twice once, for twice as long).
TEST_F(Animation, FramesAtFullResolutionOrAtTheDisplayZoomAreSavedAtTheirSize) {
  const std::string shots = folder.File("shots");
  fs::create_directory(shots);
  CopyText(frame->GetPreferences().SnapshotFolder, shots.c_str());
  NewImage(0);
  Access::Roi(*Proms()) = {20, 10, 100, 60};
  Access::Alignment(*Proms()) = {0, 0, 40, 40};
  Proms()->SetZoom(0.5f, 0, 0);
  const struct {
    int selection;
    FrameResolution resolution;
    wxSize size;
    const char* text;
  } cases[] = {{0, FrameResolution::Full, wxSize(100, 60), "Full resolution (100 x 60)"},
               {1, FrameResolution::DisplayZoom, wxSize(50, 30), "Display zoom 50% (50 x 30)"}};
  for (const auto& c : cases) {
    CopyText(frame->GetPreferences().AnimationFileType, "apng");  // frames in their own colours
    NewImage(10);
    AnimationDialog* dialog = Start();
    ASSERT_NE(dialog, nullptr);
    wxChoice* choice = dynamic_cast<wxChoice*>(dialog->FindWindow(ID_ANIMATION_RESOLUTION));
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->GetSelection(), 0);
    EXPECT_EQ(choice->GetString(c.selection), c.text);
    Choose(dialog, ID_ANIMATION_RESOLUTION, c.selection);
    EXPECT_EQ(dialog->GetResolution(), c.resolution);
    NewImage(120);
    ASSERT_EQ(dialog->GetCount(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(dialog->GetFrame(i).GetSize(), c.size) << c.text;
    if (c.resolution == FrameResolution::Full) {
      // The picture's own pixel (25, 15), not a resampled one.
      const wxImage& picture = dialog->GetFrame(1);
      EXPECT_EQ(picture.GetRed(5, 5), 120);
      EXPECT_EQ(picture.GetGreen(5, 5), 75);
      EXPECT_EQ(picture.GetBlue(5, 5), 75);
    }
    // The frames have one size: the choice is closed now.
    EXPECT_FALSE(choice->IsEnabled());
    Choose(dialog, ID_ANIMATION_RESOLUTION, 1 - c.selection);
    EXPECT_EQ(dialog->GetResolution(), c.resolution);
    EXPECT_EQ(choice->GetSelection(), c.selection);
    Click(dialog, ID_ANIMATION_ADD);
    EXPECT_EQ(dialog->GetFrame(2).GetSize(), c.size);
    const std::string base = shots + "/" + dialog->GetAnimationName();
    for (const char* type : {"gif", "apng"}) {
      CopyText(frame->GetPreferences().AnimationFileType, type);
      Click(dialog, ID_ANIMATION_SAVE);
      ASSERT_TRUE(WaitSaved(dialog));
      EXPECT_EQ(messages.back(), "Your animation was saved to your SNAPSHOT folder!") << messages.back();
    }
    const std::string size = std::to_string(c.size.x) + " " + std::to_string(c.size.y) + "\n";
    setenv("QV_ANIMATION", (base + ".gif").c_str(), 1);
    EXPECT_EQ(Shell("identify -format '%w %h\\n' \"$QV_ANIMATION\""), size + size + size);
    setenv("QV_ANIMATION", (base + ".png").c_str(), 1);
    EXPECT_EQ(Shell("identify -format '%w %h\\n' \"$QV_ANIMATION\""), size);
    const ApngInfo apng = ReadApng(base + ".png");
    EXPECT_EQ(apng.frames, 2u);
    ASSERT_EQ(apng.delays.size(), 2u);
    EXPECT_EQ(double(apng.delays[0].first) / apng.delays[0].second, 0.25);
    EXPECT_EQ(double(apng.delays[1].first) / apng.delays[1].second, 0.5);
    dialog->Close();
    PumpEvents();
    ASSERT_EQ(frame->GetAnimationDialog(), nullptr);
    fs::remove(base + ".gif");
    fs::remove(base + ".png");
  }
}

// Play shows the frames one after another on a timer at the animation
// interval, the first after the last, while frames come and go; Stop, a
// nudge and closing the window end it.
TEST_F(Animation, PlayLoopsTheFramesOnItsTimerAndStopOrClosingEndsIt) {
  frame->GetPreferences().AnimationInterval = 150;
  AnimationDialog* dialog = StartOnRegions();
  ASSERT_NE(dialog, nullptr);
  NewImage(20);
  NewImage(30);
  ASSERT_EQ(dialog->GetCurrent(), 2);
  wxButton* play = dynamic_cast<wxButton*>(dialog->FindWindow(ID_ANIMATION_PLAY));
  wxSlider* slider = dynamic_cast<wxSlider*>(dialog->FindWindow(ID_ANIMATION_SLIDER));
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->GetLabel(), "Play");
  Click(dialog, ID_ANIMATION_PLAY);
  EXPECT_TRUE(dialog->IsPlaying());
  EXPECT_EQ(play->GetLabel(), "Stop");
  std::vector<int> seen = {dialog->GetCurrent()};
  for (int i = 0; i < 300 && seen.size() < 5; ++i) {
    PumpEvents(10);
    if (dialog->GetCurrent() == seen.back()) continue;
    seen.push_back(dialog->GetCurrent());
    EXPECT_EQ(slider->GetValue(), dialog->GetCurrent());
    EXPECT_EQ(dialog->GetLabelText(), wxString::Format("%d of 3", dialog->GetCurrent() + 1));
  }
  EXPECT_EQ(seen, (std::vector<int>{2, 0, 1, 2, 0}));

  // Frames added and deleted while it plays.
  NewImage(40);
  PumpEvents(400);
  EXPECT_EQ(dialog->GetCount(), 4);
  while (dialog->GetCount() > 1) {
    Click(dialog, ID_ANIMATION_DELETE);
    PumpEvents(200);
    EXPECT_LT(dialog->GetCurrent(), dialog->GetCount());
  }
  EXPECT_TRUE(dialog->IsPlaying());
  NewImage(50);
  NewImage(60);
  PumpEvents(400);
  EXPECT_LT(dialog->GetCurrent(), 3);

  Click(dialog, ID_ANIMATION_PLAY);
  EXPECT_FALSE(dialog->IsPlaying());
  EXPECT_EQ(play->GetLabel(), "Play");
  const int stopped = dialog->GetCurrent();
  PumpEvents(500);
  EXPECT_EQ(dialog->GetCurrent(), stopped);
  // Taking hold of the frame stops it: a nudge moves the frame on show.
  Click(dialog, ID_ANIMATION_PLAY);
  const int nudged = dialog->GetCurrent();
  const int before = dialog->GetOffset(nudged).dx;
  Key(dialog->GetDisplay(), WXK_LEFT);
  EXPECT_FALSE(dialog->IsPlaying());
  EXPECT_EQ(dialog->GetOffset(nudged).dx, before - 1);
  PumpEvents(400);
  EXPECT_EQ(dialog->GetCurrent(), nudged);

  Click(dialog, ID_ANIMATION_PLAY);
  ASSERT_TRUE(dialog->IsPlaying());
  dialog->Close();  // asks about the frames not saved; "Yes"
  EXPECT_FALSE(dialog->IsPlaying());
  PumpEvents(400);
  EXPECT_EQ(frame->GetAnimationDialog(), nullptr);
}

// On a 1366 x 768 laptop screen the window stands beside the picture, wholly
// on the screen; full-resolution frames larger than the room there are shown
// reduced (and dragged in frame pixels).
TEST_F(Animation, TheWindowStandsBesideThePictureOnA1366By768Screen) {
  const wxRect screen = wxDisplay(0u).GetClientArea();
  if (screen.width < 1366 || screen.height < 768) GTEST_SKIP() << "needs a screen of 1366 x 768";
  frame->SetSize(wxSize(std::min(frame->GetSize().x, 1366 - 50), 768 - 50 - 10));
  PumpEvents(200);
  const wxRect laptop = wxRect(0, 0, 1366, 768).Intersect(screen);
  wxImage image(1200, 900);
  Proms()->ProcessNewImage(image, frame->GetPreferences(), InputFile());
  Access::Roi(*Proms()) = {100, 50, 1000, 800};
  Access::Alignment(*Proms()) = {500, 400, 100, 100};
  Proms()->SetZoom(0.5f, 0, 0);
  AnimationDialog* dialog = Start();
  ASSERT_NE(dialog, nullptr);
  PumpEvents(200);
  const wxRect picture = frame->FindWindowByName("notebook")->GetScreenRect();
  EXPECT_GT(picture.width, 500);
  for (int selection : {0, 1}) {
    Choose(dialog, ID_ANIMATION_RESOLUTION, selection);
    PumpEvents(200);
    EXPECT_EQ(dialog->GetFrame(0).GetSize(), selection == 0 ? wxSize(1000, 800) : wxSize(500, 400));
    const wxRect window = dialog->GetScreenRect();
    EXPECT_FALSE(window.Intersects(picture)) << selection << ": window at " << window.x << "," << window.y << " "
                                             << window.width << "x" << window.height << ", picture right edge "
                                             << picture.GetRight();
    EXPECT_TRUE(laptop.Contains(window)) << selection;
  }
  Choose(dialog, ID_ANIMATION_RESOLUTION, 0);
  SingleImageFrameDisplay* canvas = dialog->GetDisplay();
  const float scale = canvas->GetViewScale();
  EXPECT_LT(scale, 0.5f);
  EXPECT_LE(canvas->GetSize().x, int(1000 * scale) + 1);
  Mouse(canvas, wxEVT_LEFT_DOWN, 40, 40, true);
  Mouse(canvas, wxEVT_MOTION, 60, 40, true);
  Mouse(canvas, wxEVT_LEFT_UP, 60, 40, false);
  EXPECT_EQ(dialog->GetOffset(0).dx, std::lround(20 / scale));
  dialog->Close();
  PumpEvents();
}

// The frames held in memory are bounded: past the budget a new frame is
// not added, the window and the log say so once, and deleting a frame
// makes room again.
TEST_F(Animation, FramesBeyondTheMemoryBudgetAreRefusedAndSaid) {
  CopyText(frame->GetPreferences().AnimationFileType, "apng");  // frames in their own colours
  AnimationDialog* dialog = StartOnRegions();  // frames of 100 x 60: 18000 bytes each
  ASSERT_NE(dialog, nullptr);
  dialog->SetFrameBudget(3 * 18000 + 17999);
  NewImage(20);
  NewImage(30);
  EXPECT_EQ(dialog->GetCount(), 3);
  EXPECT_EQ(dialog->GetMemoryNote(), "");
  NewImage(40);
  Click(dialog, ID_ANIMATION_ADD);
  EXPECT_EQ(dialog->GetCount(), 3);
  EXPECT_EQ(dialog->GetLabelText(), "3 of 3");
  const std::string said = "Frame not added: 3 frames of 100 x 60 fill the 0 MB kept for an animation. "
                           "Save it and start another.";
  EXPECT_EQ(dialog->GetMemoryNote(), said);
  const std::string log = folder.Read("Quorvane.log");
  EXPECT_NE(log.find(said), std::string::npos);
  EXPECT_EQ(log.find(said), log.rfind(said));  // said once
  Click(dialog, ID_ANIMATION_DELETE);
  EXPECT_EQ(dialog->GetMemoryNote(), "");
  NewImage(50);
  EXPECT_EQ(dialog->GetCount(), 3);
  EXPECT_EQ(dialog->GetFrame(2).GetRed(5, 5), 50);
}
