/*
 * Tests how LoadSettings maps the INI file onto Preferences and LayerSettings and how SaveSettings
 * writes them back. It covers the defaults for a missing file, the reading of loose input forms,
 * the normalised text written, and which keys are written at all. Most checks go through Run, one
 * load and save with a fresh IniFile, so calling it twice shows whether the written text stays the
 * same. kDefaultFile is the whole text a missing file turns into.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/common/text.h"
#include "core/settings/settings_keys.h"
#include "support/temp_folder.h"
#include "support/default_ini.h"

namespace {


class SettingsKeys : public ::testing::Test {
 protected:
  TempFolder folder;
  std::string path = folder.File("Quorvane.ini");

  // One program run: read the settings, close at once, write them back.
  std::string Run(Preferences* prefsOut = nullptr, LayerSettings* layerOut = nullptr) {
    // A new IniFile each time, so every run reads what the previous run left on disk.
    IniFile ini(path.c_str());
    Preferences prefs;
    LayerSettings layer;
    LoadSettings(ini, prefs, layer);
    // The folder argument is the preferences' own folder and the layer is given, so every key is
    // written as it was read.
    SaveSettings(ini, prefs, prefs.FolderToWatch, &layer);
    // EXPECT, not ASSERT, because gtest's ASSERT macros cannot be used in a function that returns
    // a value.
    EXPECT_EQ(ini.Save(), 0);
    if (prefsOut) *prefsOut = prefs;
    if (layerOut) *layerOut = layer;
    return ReadFile(path);
  }
};

TEST_F(SettingsKeys, NoFileGivesTheDefaultsInWritingOrder) {
  Preferences prefs;
  LayerSettings layer;
  // The first run creates the file from nothing and must already produce the default layout.
  EXPECT_EQ(Run(&prefs, &layer), kDefaultFile);
  EXPECT_EQ(Run(), kDefaultFile);  // and nothing changes run after run

  EXPECT_EQ(prefs.SleepInterval, 1);
  EXPECT_EQ(prefs.AnimationInterval, 100);
  EXPECT_STREQ(prefs.AnimationFileType, "gif");
  EXPECT_STREQ(prefs.WhichFrames, "First 100 frames");
  EXPECT_STREQ(prefs.NumberOfFrames, "Best frame");
  EXPECT_TRUE(prefs.DeleteFilesAfterProcessing);
  // Percentages are held as fractions: 0.7 here, and a stored 53 reads as 0.53 below.
  EXPECT_FLOAT_EQ(prefs.EdgeDetectionPercentage_BrightDisk, 0.7f);
  EXPECT_FLOAT_EQ(prefs.RACorrectionMultiplier, 1.0f);
  EXPECT_EQ(layer.red, 0.0f);
  EXPECT_EQ(layer.sharpenStrength, 0.0f);
  EXPECT_EQ(layer.gamma, 0.0f);
  EXPECT_EQ(layer.contrast, 0.0f);
  EXPECT_FLOAT_EQ(layer.zoom, 0.5f);  // no zoom stored: the reset-view level
  EXPECT_FALSE(layer.showDiskOutline || layer.blackoutDisk || layer.showEarth);
}

TEST_F(SettingsKeys, ValuesAreReadConvertedAndWrittenBackStably) {
  WriteFile(path,
            "; my settings\n"
            "[GENERAL]\n"
            "EdgeDetectionPercentage_DimDisk=53\n"
            "EdgeDetectionPercentage_BrightDisk=59\n"
            "DiskPointDistanceFraction=25\n"
            "SleepInterval=3s\n"
            "[CAPTURE]\n"
            "DeleteFilesAfterProcessing=Yes\n"
            "[PROM]\n"
            "Gamma=none\n"
            "Contrast=+3\n"
            "ShowDiskOutline=YES\n"
            "[DISPLAY]\n"
            "Zoom=150%\n"
            "[EQUIPMENT]\n"
            "Choice2=\t\tC8 + ASI174\t\t2032\t7.4\t3.75\n"
            "Choice4=Only a name\n");
  Preferences prefs;
  LayerSettings layer;
  // The input uses loose forms: 3s reads as 3, Yes and YES as true, none as a gamma of -1, +3 as a
  // contrast of 3 and 150% as a zoom of 1.5. It also has equipment lines with leading tabs or
  // missing numbers.
  std::string first = Run(&prefs, &layer);

  EXPECT_FLOAT_EQ(prefs.EdgeDetectionPercentage_DimDisk, 0.53f);
  EXPECT_FLOAT_EQ(prefs.DiskPointDistanceFraction, 0.25f);
  EXPECT_EQ(prefs.SleepInterval, 3);
  EXPECT_TRUE(prefs.DeleteFilesAfterProcessing);
  EXPECT_EQ(layer.gamma, -1.0f);
  EXPECT_EQ(layer.contrast, 3.0f);
  EXPECT_TRUE(layer.showDiskOutline);
  EXPECT_FLOAT_EQ(layer.zoom, 1.5f);
  EXPECT_STREQ(prefs.Equipment[1].description, "C8 + ASI174");
  EXPECT_FLOAT_EQ(prefs.Equipment[1].focalLength, 2032.0f);
  EXPECT_FLOAT_EQ(prefs.Equipment[1].sensorWidth, 7.4f);
  EXPECT_FLOAT_EQ(prefs.Equipment[1].pixelSize, 3.75f);
  EXPECT_STREQ(prefs.Equipment[3].description, "Only a name");
  EXPECT_EQ(prefs.Equipment[3].focalLength, 0.0f);

  // The written text is normalised: true for the flag, None, 3+ for contrast and yes for the
  // outline. Focal length is written as a whole number and the two sizes with one decimal, so 3.75
  // becomes 3.8. The comment and section header before the first key survive.
  for (const char* line :
       {"; my settings\n[GENERAL]\n", "EdgeDetectionPercentage_DimDisk=53\n",
        "EdgeDetectionPercentage_BrightDisk=59\n", "DiskPointDistanceFraction=25\n",
        "DeleteFilesAfterProcessing=true\n", "Gamma=None\n", "Contrast=3+\n",
        "ShowDiskOutline=yes\n", "Zoom=150%\n", "Choice1=\n",
        "Choice2=C8 + ASI174\t2032\t7.4\t3.8\n", "Choice4=Only a name\t0\t0.0\t0.0\n"}) {
    EXPECT_NE(first.find(line), std::string::npos) << line;
  }
  // Once normalised, later runs write the same bytes, though 3.75 was turned into 3.8.
  EXPECT_EQ(Run(), first);
  EXPECT_EQ(Run(), first);
}

TEST_F(SettingsKeys, SecondRunWritesTheSameBytes) {
  // Text before any section, an unknown section and odd values; each file must give the same
  // output from its second run on.
  const char* files[] = {
      "[CAPTURE]\nDeleteFilesAfterProcessing=1\n[PROM]\nGamma=NoNe\nContrast=+4\n",
      "[GENERAL]\nEdgeDetectionPercentage_DimDisk=59\nSleepInterval=-2\n[DISPLAY]\nZoom=75%\n",
      "stray text\n[EQUIPMENT]\nChoice5=Refractor\t600\t4.8\t2.9\n[OTHER]\nKeep=me\n",
  };
  for (const char* file : files) {
    WriteFile(path, file);
    std::string first = Run();
    EXPECT_EQ(Run(), first) << file;
  }
}

// Each whole percentage from -5 to 200 goes percent → fraction → percent three times and must keep
// its exact digits.
TEST_F(SettingsKeys, EveryWholePercentageSurvivesRunAfterRun) {
  for (int percent = -5; percent <= 200; ++percent) {
    std::string value = std::to_string(percent);
    WriteFile(path, "[GENERAL]\nEdgeDetectionPercentage_DimDisk=" + value + "\n");
    std::string expected = "EdgeDetectionPercentage_DimDisk=" + value + "\n";
    for (int run = 0; run < 3; ++run) {
      ASSERT_NE(Run().find(expected), std::string::npos) << percent << " run " << run;
    }
  }
}

TEST_F(SettingsKeys, ConversionsOfSingleValues) {
  struct Case {
    const char* section;
    const char* key;
    const char* stored;
    const char* written;
  };
  // Traced cases. For DeleteFilesAfterProcessing, 1 reads as false while TRUE reads as true.
  // BlackoutDisk is written as yes or no, and true gives no. A negative gamma is written None, and
  // a contrast of 2.5 writes an empty value. Zoom 0% and -20% give 50%, 53% gives 50% and 1000%
  // stops at 250%. Overflowing integers stop at 2147483647, and 0x10 is not read as hex. 12.5
  // percent rounds up to 13, while gamma 1.25 goes to 1.2. A run of tabs in an equipment line acts
  // as one separator, so the 2 lands in the sensor width.
  const Case cases[] = {
      {"CAPTURE", "DeleteFilesAfterProcessing", "1", "false"},
      {"CAPTURE", "DeleteFilesAfterProcessing", "TRUE", "true"},
      {"CAPTURE", "DeleteFilesAfterProcessing", "", "false"},
      {"PROM", "BlackoutDisk", "true", "no"},
      {"PROM", "Gamma", "NONE", "None"},
      {"PROM", "Gamma", "-0.5", "None"},
      {"PROM", "Gamma", "1.25x", "1.2"},  // an exact half goes to even, as with printf
      {"PROM", "Contrast", "4+", "4+"},
      {"PROM", "Contrast", "2.5", ""},
      {"PROM", "Contrast", "None", "None"},
      {"DISPLAY", "Zoom", "0%", "50%"},
      {"DISPLAY", "Zoom", "-20%", "50%"},
      {"DISPLAY", "Zoom", "53%", "50%"},
      {"DISPLAY", "Zoom", "1000%", "250%"},
      {"DISPLAY", "Zoom", "10%", "10%"},
      {"STACKING", "ContrastThreshold", "abc", "0"},
      {"STACKING", "ContrastThreshold", "99999999999", "2147483647"},
      {"AUTO-GUIDING", "RACorrectionMultiplier", ".5", "0.50"},
      {"AUTO-GUIDING", "Interval", "1e999", "inf"},
      {"AUTO-GUIDING", "Interval", "0x10", "0.0"},
      {"GENERAL", "EdgeDetectionPercentage_DimDisk", "1e30", "2147483647"},
      {"GENERAL", "EdgeDetectionPercentage_DimDisk", "12.5", "13"},
      {"COLOR", "Red", "nan", "0.0"},
      {"EQUIPMENT", "Choice1", "\t\t", ""},
      {"EQUIPMENT", "Choice1", "Scope\tx\t\t2", "Scope\t0\t2.0\t0.0"},
  };
  for (const Case& c : cases) {
    // A file holding only that one key; every other key gets its default.
    WriteFile(path, std::string("[") + c.section + "]\n" + c.key + "=" + c.stored + "\n");
    std::string expected = std::string(c.key) + "=" + c.written + "\n";
    // Only the written line is checked, not the rest of the file.
    EXPECT_NE(Run().find(expected), std::string::npos) << c.key << "=" << c.stored;
  }
}

TEST_F(SettingsKeys, FolderFieldAndMissingLayerDecideWhatIsWritten) {
  WriteFile(path, "[GENERAL]\nFolderToWatch=/old\n[PROM]\nGamma=2.5\n");
  IniFile ini(path.c_str());
  Preferences prefs;
  LayerSettings layer;
  LoadSettings(ini, prefs, layer);
  EXPECT_STREQ(prefs.FolderToWatch, "/old");

  // A tab in a description would split the equipment fields, so it must be written as a space.
  CopyText(prefs.Equipment[0].description, "Tab\tin name");
  // The folder argument is written in place of prefs.FolderToWatch. A null layer leaves the layer
  // keys in the file as found and adds no layer section.
  SaveSettings(ini, prefs, "/typed/in/field", nullptr);
  ASSERT_EQ(ini.Save(), 0);
  std::string text = ReadFile(path);
  EXPECT_NE(text.find("FolderToWatch=/typed/in/field\n"), std::string::npos);
  EXPECT_NE(text.find("Gamma=2.5\n"), std::string::npos);   // layer keys untouched
  EXPECT_EQ(text.find("[COLOR]"), std::string::npos);       // and none added
  EXPECT_NE(text.find("Choice1=Tab in name\t0\t0.0\t0.0\n"), std::string::npos);
}

}  // namespace

namespace {

class AlignmentPointKeys : public ::testing::Test {
 protected:
  TempFolder folder;
  std::string path = folder.File("Quorvane.ini");
};

}  // namespace

// Size, spacing and search are written only when the file had them or they were set. A present 0
// stays, a set 32 adds only the size, and big reads as 0 yet is still written because the key was
// there.
TEST_F(AlignmentPointKeys, AreReadAndWrittenOnlyWhenPresentOrSet) {
  struct Case {
    const char* name;
    const char* file;  // as found
    int size, spacing, search;  // as read
    int setSize;                // set before writing; -1: left as read
    std::vector<std::string> written, absent;
  } cases[] = {
      {"a classic file", "", 0, 0, 0, -1, {}, {"AlignmentPoint"}},
      {"all three", "[STACKING]\nAlignmentPointSize=24\nAlignmentPointSpacing=12\nAlignmentPointSearch=5\n", 24, 12, 5,
       -1, {"AlignmentPointSize=24\n", "AlignmentPointSpacing=12\n", "AlignmentPointSearch=5\n"}, {}},
      {"present at automatic stays", "[STACKING]\nAlignmentPointSearch=0\n", 0, 0, 0, -1,
       {"AlignmentPointSearch=0\n"}, {"AlignmentPointSize", "AlignmentPointSpacing"}},
      {"set in the window", "", 0, 0, 0, 32, {"AlignmentPointSize=32\n"}, {"AlignmentPointSpacing"}},
      {"not a number", "[STACKING]\nAlignmentPointSize=big\n", 0, 0, 0, -1, {"AlignmentPointSize=0\n"}, {}},
  };
  for (const Case& c : cases) {
    WriteFile(path, c.file);
    IniFile ini(path.c_str());
    Preferences prefs;
    LayerSettings layer;
    LoadSettings(ini, prefs, layer);
    EXPECT_EQ(prefs.AlignmentPointSize, c.size) << c.name;
    EXPECT_EQ(prefs.AlignmentPointSpacing, c.spacing) << c.name;
    EXPECT_EQ(prefs.AlignmentPointSearch, c.search) << c.name;
    if (c.setSize >= 0) prefs.AlignmentPointSize = c.setSize;
    SaveSettings(ini, prefs, prefs.FolderToWatch, &layer);
    ASSERT_EQ(ini.Save(), 0);
    const std::string text = ReadFile(path);
    for (const std::string& line : c.written) EXPECT_NE(text.find(line), std::string::npos) << c.name << ": " << line;
    for (const std::string& key : c.absent) EXPECT_EQ(text.find(key), std::string::npos) << c.name << ": " << key;
    if (c.setSize < 0 && c.file[0] == '\0') {
      EXPECT_EQ("\n" + text, kDefaultFile) << c.name;  // the classic layout (an empty file has no blank line)
    }
  }
}

// The guiding defaults (mount ASCOM.Simulator.Telescope, MaxCorrection 0, minimum score 0.5, zero
// calibration) must not be written to a file that lacked them.
TEST_F(AlignmentPointKeys, GuidingKeysAreWrittenOnlyWhenSetAndReadBackExactly) {
  // A classic file gets none of them.
  WriteFile(path, "");
  {
    IniFile ini(path.c_str());
    Preferences prefs;
    LayerSettings layer;
    LoadSettings(ini, prefs, layer);
    EXPECT_STREQ(prefs.Mount, "ASCOM.Simulator.Telescope");
    EXPECT_EQ(prefs.MaxCorrection, 0.0f);
    EXPECT_EQ(prefs.MinimumMatchScore, 0.5f);
    EXPECT_EQ(prefs.CalibrationRAX, 0.0);
    SaveSettings(ini, prefs, prefs.FolderToWatch, &layer);
    ASSERT_EQ(ini.Save(), 0);
    const std::string text = ReadFile(path);
    for (const char* key : {"Mount", "MaxCorrection", "MinimumMatchScore", "CalibrationRA", "CalibrationDec"})
      EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
  // A calibration and a mount, as the window keeps them, read back the same.
  IniFile ini(path.c_str());
  Preferences prefs;
  LayerSettings layer;
  LoadSettings(ini, prefs, layer);
  CopyText(prefs.Mount, "indi://localhost/Telescope Simulator");
  // Calibration values are written with six decimals, so -0.5 appears as -0.500000 and 13.987654
  // reads back exactly; CalibrationDecX stays 0 and is left out.
  prefs.CalibrationRAX = 13.987654;
  prefs.CalibrationRAY = -0.5;
  prefs.CalibrationDecY = 1.000001;
  SaveSettings(ini, prefs, prefs.FolderToWatch, &layer);
  ASSERT_EQ(ini.Save(), 0);
  const std::string text = ReadFile(path);
  for (const char* line : {"Mount=indi://localhost/Telescope Simulator\n", "CalibrationRAX=13.987654\n",
                           "CalibrationRAY=-0.500000\n", "CalibrationDecY=1.000001\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.find("CalibrationDecX"), std::string::npos);
  // A new IniFile rereads the file just saved.
  IniFile again(path.c_str());
  Preferences read;
  LoadSettings(again, read, layer);
  EXPECT_STREQ(read.Mount, prefs.Mount);
  EXPECT_DOUBLE_EQ(read.CalibrationRAX, 13.987654);
  EXPECT_DOUBLE_EQ(read.CalibrationRAY, -0.5);
  EXPECT_DOUBLE_EQ(read.CalibrationDecY, 1.000001);
}
