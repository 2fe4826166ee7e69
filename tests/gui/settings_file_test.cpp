// The main window reads "Quorvane.ini" and "Filters.xml" when it is built and
// writes the settings back when it goes.
#include <gtest/gtest.h>
#include <wx/combobox.h>

#include "gui/common/message.h"
#include "gui/app/my_frame.h"
#include "gui/canvas/canvas.h"
#include "gui/common/drop_down_list.h"
#include "gui_test_support.h"
#include "support/default_ini.h"

namespace {

// One program run: build the main window, close it at once.
void RunOnce(std::vector<wxString>* messages = nullptr) {
  // Each message is recorded only when a vector was passed, and each is answered with wxOK, so the
  // run goes on without a user.
  SetMessageSink([messages](const wxString& text, long) {
    if (messages) messages->push_back(text);
    return wxOK;
  });
  MyFrame* frame = new MyFrame();
  frame->Destroy();
  // For a top-level window, Destroy only schedules deletion; pumping events lets it happen, so the
  // settings are written before the caller reads the file.
  PumpEvents();
  // Cleared so that no later message reaches a vector that may already be gone.
  SetMessageSink(nullptr);
}

}  // namespace

TEST(SettingsFile, EmptyFolderGivesTheDefaultFileAndRunsChangeNothing) {
  ScopedWorkFolder folder;
  RunOnce();
  // With no ini in the folder, one run writes the default contents, and two more runs must leave
  // them byte for byte the same.
  EXPECT_EQ(folder.Read("Quorvane.ini"), kDefaultFile);
  RunOnce();
  RunOnce();
  EXPECT_EQ(folder.Read("Quorvane.ini"), kDefaultFile);
}

TEST(SettingsFile, HandWrittenValuesSurviveRunAfterRun) {
  ScopedWorkFolder folder;
  folder.Write("Quorvane.ini",
               "; my telescope\n[GENERAL]\nEdgeDetectionPercentage_DimDisk=53\n"
               "EdgeDetectionPercentage_BrightDisk=59\n[CAPTURE]\nDeleteFilesAfterProcessing=Yes\n"
               "[PROM]\nGamma=none\n[DISPLAY]\nZoom=150%\n");
  RunOnce();
  std::string first = folder.Read("Quorvane.ini");
  // rfind with position 0 is a starts-with test: the hand-written comment must still lead the
  // file, followed by its section.
  EXPECT_EQ(first.rfind("; my telescope\n[GENERAL]\n", 0), 0u);
  // Values come back normalised: "Yes" is written as "true" and "none" as "None", while the
  // numbers and "150%" keep their text.
  for (const char* line : {"EdgeDetectionPercentage_DimDisk=53\n", "EdgeDetectionPercentage_BrightDisk=59\n",
                           "DeleteFilesAfterProcessing=true\n", "Gamma=None\n", "Zoom=150%\n"})
    EXPECT_NE(first.find(line), std::string::npos) << line;
  RunOnce();
  // A second run over the file just written must change nothing.
  EXPECT_EQ(folder.Read("Quorvane.ini"), first);

  // "1" is not a yes for the delete flag.
  folder.Write("Quorvane.ini", "[CAPTURE]\nDeleteFilesAfterProcessing=1\n");
  RunOnce();
  EXPECT_NE(folder.Read("Quorvane.ini").find("DeleteFilesAfterProcessing=false\n"), std::string::npos);
}

TEST(SettingsFile, LayerKeysComeFromThePromsLayer) {
  ScopedWorkFolder folder;
  MyFrame* frame = new MyFrame();
  // The two viewers get different values, and the file must hold viewer 0's pair: contrast 3 is
  // written as "3+", followed by gamma 0.4.
  frame->GetViewer(0)->SetContrastGamma(3, 0.4f);
  frame->GetViewer(1)->SetContrastGamma(1, 0.9f);
  frame->Destroy();
  PumpEvents();
  std::string ini = folder.Read("Quorvane.ini");
  EXPECT_NE(ini.find("Contrast=3+\nGamma=0.4\n"), std::string::npos) << ini;
}

TEST(SettingsFile, MissingOrBrokenFiltersFileIsReportedAndTheProgramGoesOn) {
  // The empty string means no Filters.xml is written at all; the other is a document cut off
  // mid-tag.
  for (const char* content : {"", "<filters><Sharpen><p name=\"a\"></filters"}) {
    ScopedWorkFolder folder(false);
    if (*content) folder.Write("Filters.xml", content);
    std::vector<wxString> messages;
    SetMessageSink([&messages](const wxString& text, long) {
      messages.push_back(text);
      return wxOK;
    });
    MyFrame* frame = new MyFrame();
    // Cleared before the ASSERTs, because a failing ASSERT leaves the loop body early and would
    // leave the sink holding this local vector.
    SetMessageSink(nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Unable to load filters!");
    DropDownList* sharpen = dynamic_cast<DropDownList*>(frame->FindWindow(ID_SHARPEN_ALGORITHM));
    ASSERT_NE(sharpen, nullptr);
    // With no filters loaded, the sharpen list must still offer the single entry "None".
    EXPECT_EQ(sharpen->GetCount(), 1u);
    EXPECT_EQ(sharpen->GetString(0), "None");
    frame->Destroy();
    PumpEvents();
  }
}
