#pragma once
// The main window's record of general, capture, stacking, equipment and
// auto-guiding settings. Copied whole into every stacking job.

struct EquipmentEntry {
  char description[64] = {};  // empty: an empty slot
  float focalLength = 0;      // mm
  float sensorWidth = 0;      // mm
  float pixelSize = 0;        // micrometres
};

struct Preferences {
  char FolderToWatch[256] = {};
  char SnapshotFolder[256] = {};
  int SleepInterval = 0;                      // seconds
  char Program[32] = {};                      // capture program
  char FileExtension[8] = {};                 // without the dot
  float EdgeDetectionPercentage_DimDisk = 0;  // fraction
  float EdgeDetectionPercentage_BrightDisk = 0;
  int ClippedMarginWidth = 0;                 // pixels
  float DiskPointDistanceFraction = 0;
  int AnimationInterval = 0;                  // milliseconds
  char AnimationFileType[32] = {};
  char WhichFrames[32] = {};
  char NumberOfFrames[32] = {};
  int ContrastThreshold = 0;
  char AlignmentAlgorithm[32] = {};
  char QualityAlgorithm[32] = {};
  bool DeleteFilesAfterProcessing = false;
  int DebugLogLevel = 0;
  EquipmentEntry Equipment[5] = {};
  float CalibrationOffset = 0;
  int AdjustmentThreshold = 0;                // pixels
  float Interval = 0;                         // seconds
  float RACorrectionMultiplier = 0;
  float DecCorrectionMultiplier = 0;
  // Settings of this program beyond the classic file (written only when set).
  int IncompleteFileWait = 0;                 // seconds an incomplete capture waits before it is taken as it is
  // "Multi-point" alignment: pixels; 0 for each: chosen from the image.
  int AlignmentPointSize = 0;                 // side of an alignment point's block
  int AlignmentPointSpacing = 0;              // between neighbouring points' centres
  int AlignmentPointSearch = 0;               // largest local shift searched, each way
  // Guiding.
  char Mount[256] = {};                       // the driver id of the mount last connected
  float MaxCorrection = 0;                    // arc-seconds a correction may slew; 0: 3 x CalibrationOffset
  float MinimumMatchScore = 0;                // guide match likeness (0 to 1) below which guiding stops
  // The last calibration: how far the picture moves in pixels (x, y) per
  // second of right-ascension time and per arc-second of declination; all 0:
  // none.
  double CalibrationRAX = 0, CalibrationRAY = 0;
  double CalibrationDecX = 0, CalibrationDecY = 0;
  char Stack16FileType[8] = {};               // "Save stack (16-bit)": "fits" or "png"
};
