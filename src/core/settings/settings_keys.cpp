/*
 * Loading and saving both run over the single kKeys table. Each row gives a section and key, the
 * record that holds the field (Preferences or LayerSettings) with its offset and size, how the
 * text converts, and the default text. LoadSettings resets both records and runs ReadKey on every
 * row. SaveSettings runs WriteKey on copies of the records and skips the layer rows when no layer
 * is given. FieldOf turns a row's offset into a typed reference, so a row's Conversion must match
 * its field's type. The five equipment slots share one row whose key is a printf pattern.
 */
#include "core/settings/settings_keys.h"

#include <cassert>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "core/settings/zoom.h"
#include "core/common/text.h"
#include "core/settings/number_text.h"

namespace {

// How a value is read from its text and written back.
enum class Conversion {
  Text,           // copied as is, cut to the field
  WatchedFolder,  // text, written from the main window's folder field
  Integer,        // "%d"
  Percent,        // read as a number / 100, written as "%d" of the rounded percentage
  Number1,        // leading decimal number, written "%.1f"
  Number2,        // leading decimal number, written "%.2f"
  Precise,        // leading decimal number into a double, written "%.6f"
  TrueFalse,      // true for "true" or "yes" (any case), written "true"/"false"
  YesNo,          // true for "yes" (any case), written "yes"/"no"
  Contrast,       // level 0..4, written "None", "1+".."4+"
  Gamma,          // "None" (any case) is -1, else a number; written "None" when negative
  Zoom,           // a percentage, written "%.0f%%"
  Equipment,      // the five "Choice%d" values of the equipment list
};

// Tells FieldOf which record a row's offset was taken from.
enum class Record { Prefs, Layer };

// One key of the file. offset and size locate the field inside the record named by record. For
// text fields size is the whole array, and it bounds the copy.
struct KeyRow {
  const char* section;
  const char* key;
  Conversion conversion;
  Record record;
  size_t offset;
  size_t size;
  // Text used when the key is absent. An Integer row's default goes through LeadingInteger, so it
  // must start with a plain decimal number.
  const char* defaultText;
  // A key of this program's own beyond the classic file: written only when
  // the file holds it already or its value is not the default, so that a
  // default file keeps its classic layout.
  bool optional = false;
};

// Each macro fills the record, offset and size columns from one field name, so the three columns
// cannot disagree.
#define PREF(field) Record::Prefs, offsetof(Preferences, field), sizeof(Preferences::field)
#define LAYER(field) Record::Layer, offsetof(LayerSettings, field), sizeof(LayerSettings::field)

// In writing order; a new file gets its sections in the order they first
// appear here.
const KeyRow kKeys[] = {
    {"GENERAL", "FolderToWatch", Conversion::WatchedFolder, PREF(FolderToWatch), ""},
    {"GENERAL", "SnapshotFolder", Conversion::Text, PREF(SnapshotFolder), ""},
    {"GENERAL", "SleepInterval", Conversion::Integer, PREF(SleepInterval), "1"},
    {"GENERAL", "AnimationInterval", Conversion::Integer, PREF(AnimationInterval), "100"},
    {"GENERAL", "AnimationFileType", Conversion::Text, PREF(AnimationFileType), "gif"},
    {"GENERAL", "Stack16FileType", Conversion::Text, PREF(Stack16FileType), "fits", true},
    {"GENERAL", "DebugLogLevel", Conversion::Integer, PREF(DebugLogLevel), "0"},
    {"GENERAL", "EdgeDetectionPercentage_DimDisk", Conversion::Percent,
     PREF(EdgeDetectionPercentage_DimDisk), "20"},
    {"GENERAL", "EdgeDetectionPercentage_BrightDisk", Conversion::Percent,
     PREF(EdgeDetectionPercentage_BrightDisk), "70"},
    {"GENERAL", "ClippedMarginWidth", Conversion::Integer, PREF(ClippedMarginWidth), "10"},
    {"GENERAL", "DiskPointDistanceFraction", Conversion::Percent, PREF(DiskPointDistanceFraction),
     "20"},
    {"CAPTURE", "Program", Conversion::Text, PREF(Program), ""},
    {"CAPTURE", "FileExtension", Conversion::Text, PREF(FileExtension), ""},
    {"CAPTURE", "DeleteFilesAfterProcessing", Conversion::TrueFalse,
     PREF(DeleteFilesAfterProcessing), "true"},
    {"CAPTURE", "IncompleteFileWait", Conversion::Integer, PREF(IncompleteFileWait), "60", true},
    {"STACKING", "WhichFrames", Conversion::Text, PREF(WhichFrames), "First 100 frames"},
    {"STACKING", "NumberOfFrames", Conversion::Text, PREF(NumberOfFrames), "Best frame"},
    {"STACKING", "ContrastThreshold", Conversion::Integer, PREF(ContrastThreshold), "50"},
    {"STACKING", "AlignmentAlgorithm", Conversion::Text, PREF(AlignmentAlgorithm),
     "Features in ROI"},
    {"STACKING", "QualityAlgorithm", Conversion::Text, PREF(QualityAlgorithm), "Maximum contrast"},
    {"STACKING", "AlignmentPointSize", Conversion::Integer, PREF(AlignmentPointSize), "0", true},
    {"STACKING", "AlignmentPointSpacing", Conversion::Integer, PREF(AlignmentPointSpacing), "0", true},
    {"STACKING", "AlignmentPointSearch", Conversion::Integer, PREF(AlignmentPointSearch), "0", true},
    {"EQUIPMENT", "Choice%d", Conversion::Equipment, PREF(Equipment), ""},
    {"AUTO-GUIDING", "CalibrationOffset", Conversion::Number1, PREF(CalibrationOffset), "2.0"},
    {"AUTO-GUIDING", "AdjustmentThreshold", Conversion::Integer, PREF(AdjustmentThreshold), "5"},
    {"AUTO-GUIDING", "Interval", Conversion::Number1, PREF(Interval), "2.0"},
    {"AUTO-GUIDING", "RACorrectionMultiplier", Conversion::Number2, PREF(RACorrectionMultiplier),
     "1.0"},
    {"AUTO-GUIDING", "DecCorrectionMultiplier", Conversion::Number2,
     PREF(DecCorrectionMultiplier), "1.0"},
    {"AUTO-GUIDING", "Mount", Conversion::Text, PREF(Mount), "ASCOM.Simulator.Telescope", true},
    {"AUTO-GUIDING", "MaxCorrection", Conversion::Number1, PREF(MaxCorrection), "0.0", true},
    {"AUTO-GUIDING", "MinimumMatchScore", Conversion::Number2, PREF(MinimumMatchScore), "0.50", true},
    {"AUTO-GUIDING", "CalibrationRAX", Conversion::Precise, PREF(CalibrationRAX), "0.000000", true},
    {"AUTO-GUIDING", "CalibrationRAY", Conversion::Precise, PREF(CalibrationRAY), "0.000000", true},
    {"AUTO-GUIDING", "CalibrationDecX", Conversion::Precise, PREF(CalibrationDecX), "0.000000", true},
    {"AUTO-GUIDING", "CalibrationDecY", Conversion::Precise, PREF(CalibrationDecY), "0.000000", true},
    {"COLOR", "Red", Conversion::Number1, LAYER(red), ""},
    {"COLOR", "Green", Conversion::Number1, LAYER(green), ""},
    {"COLOR", "Blue", Conversion::Number1, LAYER(blue), ""},
    {"SHARPEN", "Algorithm", Conversion::Text, LAYER(sharpenFilter), ""},
    {"SHARPEN", "Strength", Conversion::Number1, LAYER(sharpenStrength), ""},
    {"DENOISE", "Algorithm", Conversion::Text, LAYER(denoiseFilter), ""},
    {"PROM", "ShowDiskOutline", Conversion::YesNo, LAYER(showDiskOutline), ""},
    {"PROM", "BlackoutDisk", Conversion::YesNo, LAYER(blackoutDisk), ""},
    {"PROM", "Contrast", Conversion::Contrast, LAYER(contrast), ""},
    {"PROM", "Gamma", Conversion::Gamma, LAYER(gamma), ""},
    {"DISPLAY", "Zoom", Conversion::Zoom, LAYER(zoom), ""},
    {"DISPLAY", "ShowEarth", Conversion::YesNo, LAYER(showEarth), ""},
    {"DISPLAY", "ShowAlignmentPoints", Conversion::YesNo, LAYER(showAlignmentPoints), "no", true},
};

#undef PREF
#undef LAYER

// Loop bound for reading and writing Choice1 to Choice5. The assertion ties it to the array in
// Preferences so both stay in step.
constexpr int kEquipmentSlots = 5;
static_assert(sizeof(Preferences::Equipment) / sizeof(EquipmentEntry) == kEquipmentSlots,
              "five equipment slots");

// ------------------------------------------------------------ field access

template <typename T>
T& FieldOf(const KeyRow& row, Preferences& prefs, LayerSettings& layer) {
  // Text, WatchedFolder and Equipment rows carry the size of a whole array rather than of T. Every
  // other row's field must be exactly the size of the type it is read as; for example, a Precise
  // row must point at a double, not a float.
  assert(row.size == sizeof(T) || row.conversion == Conversion::Text ||
         row.conversion == Conversion::WatchedFolder || row.conversion == Conversion::Equipment);
  // The offset was taken with offsetof on the record named by row.record, so the base must be that
  // same record.
  char* base = row.record == Record::Prefs ? reinterpret_cast<char*>(&prefs)
                                            : reinterpret_cast<char*>(&layer);
  return *reinterpret_cast<T*>(base + row.offset);
}

// ------------------------------------------------------------ reading

float PercentFromText(const char* text) {
  // The text is a percentage: "20" gives 0.2f, and text with no leading number gives 0.
  return static_cast<float>(LeadingNumber(text) / 100.0);
}

// Reads one row's value from the store into its field. Integer and Equipment rows read differently
// and return early. Every other conversion first fetches the text, getting the row's default when
// the key is absent, and then converts it.
void ReadKey(IniFile& ini, const KeyRow& row, Preferences& prefs, LayerSettings& layer) {
  // Sized like a stored value, so any value the store holds fits.
  char text[sizeof(IniEntry::value)];
  if (row.conversion == Conversion::Integer) {
    FieldOf<int>(row, prefs, layer) =
        ini.GetInt(row.section, row.key, LeadingInteger(row.defaultText));
    return;
  }
  if (row.conversion == Conversion::Equipment) {
    for (int n = 1; n <= kEquipmentSlots; ++n) {
      // The row's key is a pattern, so n = 3 gives "Choice3". An absent slot reads as "", which
      // ParseEquipment leaves untouched, so the slot keeps the zeroed entry LoadSettings reset it
      // to.
      ini.GetString(row.section, Format(row.key, n).c_str(), "", text);
      ParseEquipment(text, prefs.Equipment[n - 1]);
    }
    return;
  }
  ini.GetString(row.section, row.key, row.defaultText, text);
  switch (row.conversion) {
    case Conversion::Text:
    case Conversion::WatchedFolder:
      CopyText(&FieldOf<char>(row, prefs, layer), row.size, text);
      break;
    case Conversion::Percent:
      FieldOf<float>(row, prefs, layer) = PercentFromText(text);
      break;
    case Conversion::Number1:
    case Conversion::Number2:
    // Contrast text "None" has no leading number and reads as 0, while "3+" reads as 3; this
    // matches the levels ContrastText writes.
    case Conversion::Contrast:
      FieldOf<float>(row, prefs, layer) = static_cast<float>(LeadingNumber(text));
      break;
    case Conversion::Precise:
      FieldOf<double>(row, prefs, layer) = LeadingNumber(text);
      break;
    case Conversion::TrueFalse:
      // Any other text, an empty one included, reads as false.
      FieldOf<bool>(row, prefs, layer) = EqualsNoCase(text, "true") || EqualsNoCase(text, "yes");
      break;
    case Conversion::YesNo:
      FieldOf<bool>(row, prefs, layer) = EqualsNoCase(text, "yes");
      break;
    case Conversion::Gamma:
      // "None" in any case means no gamma and is stored as -1. Anything else gives its leading
      // number, so "1.8" gives 1.8f and text with no number gives 0.
      FieldOf<float>(row, prefs, layer) =
          EqualsNoCase(text, "None") ? -1.0f : static_cast<float>(LeadingNumber(text));
      break;
    case Conversion::Zoom:
      // "150%" reads as 150 and becomes 1.5 before NormaliseZoom turns it into a usable level.
      FieldOf<float>(row, prefs, layer) = NormaliseZoom(PercentFromText(text));
      break;
    case Conversion::Integer:
    case Conversion::Equipment:
      break;  // handled above
  }
}

// ------------------------------------------------------------ writing

// "%d" of fraction x 100 rounded to the nearest whole number (halves away
// from zero), clamped to the range of int.
std::string PercentText(float fraction) {
  // Worked in double, so 0.2f (stored as about 0.2000000030) gives 20.0000003 and rounds to 20.
  // 0.125f gives 12.5 and rounds to 13.
  double percent = static_cast<double>(fraction) * 100.0;
  // NaN has no int value, so it is written as 0. The clamps below keep the cast from overflowing.
  if (std::isnan(percent)) percent = 0.0;
  percent = std::round(percent);
  if (percent > INT_MAX) percent = INT_MAX;
  if (percent < INT_MIN) percent = INT_MIN;
  return Format("%d", static_cast<int>(percent));
}

// Level 0 gives "None" and whole levels 1 to 4 give "1+" to "4+". Any other value, such as 2.5 or
// 5, gives an empty text.
std::string ContrastText(float level) {
  if (level == 0.0f) return "None";
  for (int n = 1; n <= 4; ++n) {
    if (level == static_cast<float>(n)) return Format("%d+", n);
  }
  return "";
}

// Builds the text WriteKey stores for a row, the reverse of ReadKey's conversion. A non-null
// folderToWatch overrides the folder held in the record.
std::string ValueText(const KeyRow& row, Preferences& prefs, LayerSettings& layer,
                      const char* folderToWatch) {
  switch (row.conversion) {
    case Conversion::WatchedFolder:
      if (folderToWatch) return folderToWatch;
      [[fallthrough]];
    case Conversion::Text: {
      // Reads the text field, bounded by the row's array size.
      return TextOf(&FieldOf<char>(row, prefs, layer), row.size);
    }
    case Conversion::Integer:
      return Format("%d", FieldOf<int>(row, prefs, layer));
    case Conversion::Percent:
      return PercentText(FieldOf<float>(row, prefs, layer));
    case Conversion::Number1:
      return FormatFixed(FieldOf<float>(row, prefs, layer), 1);
    case Conversion::Number2:
      return FormatFixed(FieldOf<float>(row, prefs, layer), 2);
    case Conversion::Precise:
      return FormatFixed(FieldOf<double>(row, prefs, layer), 6);
    case Conversion::TrueFalse:
      return FieldOf<bool>(row, prefs, layer) ? "true" : "false";
    case Conversion::YesNo:
      return FieldOf<bool>(row, prefs, layer) ? "yes" : "no";
    case Conversion::Contrast:
      return ContrastText(FieldOf<float>(row, prefs, layer));
    case Conversion::Gamma: {
      float gamma = FieldOf<float>(row, prefs, layer);
      return gamma < 0.0f ? "None" : FormatFixed(gamma, 1);
    }
    case Conversion::Zoom:
      // A zoom of 0.5 gives "50%", which ReadKey turns back into 0.5.
      return FormatFixed(FieldOf<float>(row, prefs, layer) * 100.0f, 0) + "%";
    case Conversion::Equipment:
      break;  // five values, written by WriteKey
  }
  return "";
}

// Stores one row's text in the store. The five equipment values are written every time, a free
// slot as an empty value.
void WriteKey(IniFile& ini, const KeyRow& row, Preferences& prefs, LayerSettings& layer,
              const char* folderToWatch) {
  if (row.conversion == Conversion::Equipment) {
    for (int n = 1; n <= kEquipmentSlots; ++n) {
      ini.SetString(row.section, Format(row.key, n).c_str(),
                    FormatEquipment(prefs.Equipment[n - 1]).c_str());
    }
    return;
  }
  const std::string value = ValueText(row, prefs, layer, folderToWatch);
  // Presence test: the "\x01" default comes back only when the key is absent. An optional key
  // still at its default is therefore skipped unless the file holds it already, while a value
  // other than the default is always written.
  if (row.optional && value == row.defaultText) {
    char present[2];
    ini.GetString(row.section, row.key, "\x01", present);
    if (present[0] == '\x01') return;
  }
  ini.SetString(row.section, row.key, value.c_str());
}

}  // namespace

// ---------------------------------------------------------------- public

void LoadSettings(IniFile& ini, Preferences& prefs, LayerSettings& layer) {
  // Resetting first matters for the equipment slots, because ParseEquipment leaves missing pieces
  // as they were. Every field a row names is overwritten by that row anyway.
  prefs = Preferences();
  layer = LayerSettings();
  for (const KeyRow& row : kKeys) ReadKey(ini, row, prefs, layer);
}

void SaveSettings(IniFile& ini, const Preferences& prefs, const char* folderToWatch,
                  const LayerSettings* promsLayer) {
  // The table reaches fields through writable records; work on copies.
  Preferences prefsCopy = prefs;
  // Without a layer this copy is only a placeholder. Its rows are skipped below, so the layer keys
  // already in the store stay as they were.
  LayerSettings layerCopy = promsLayer ? *promsLayer : LayerSettings();
  for (const KeyRow& row : kKeys) {
    if (row.record == Record::Layer && !promsLayer) continue;
    WriteKey(ini, row, prefsCopy, layerCopy, folderToWatch);
  }
}

// For example, {"Scope", 1200, 6.4, 3.8} gives "Scope\t1200\t6.4\t3.8", with real tabs between the
// pieces.
std::string FormatEquipment(const EquipmentEntry& entry) {
  if (!entry.description[0]) return "";
  std::string description = TextOf(entry.description);
  // A tab left in the description would split it into two pieces when ParseEquipment reads it
  // back.
  for (char& c : description) {
    if (c == '\t') c = ' ';
  }
  return description + "\t" + FormatFixed(entry.focalLength, 0) + "\t" +
         FormatFixed(entry.sensorWidth, 1) + "\t" + FormatFixed(entry.pixelSize, 1);
}

// For example, "\tScope\t\t1200\t6.4" sets the description to "Scope", the focal length to 1200
// and the sensor width to 6.4, and leaves the pixel size unchanged. Anything after the fourth
// piece is ignored.
void ParseEquipment(const char* value, EquipmentEntry& entry) {
  float* numbers[3] = {&entry.focalLength, &entry.sensorWidth, &entry.pixelSize};
  const char* p = value ? value : "";
  for (int piece = 0; piece < 4; ++piece) {
    while (*p == '\t') ++p;
    if (!*p) return;
    const char* end = strchr(p, '\t');
    size_t length = end ? static_cast<size_t>(end - p) : strlen(p);
    std::string token(p, length);
    if (piece == 0) {
      CopyText(entry.description, token.c_str());
    } else {
      *numbers[piece - 1] = static_cast<float>(LeadingNumber(token.c_str()));
    }
    // p now rests on the tab that ended the piece, or on the terminator. The next pass skips the
    // tabs or returns.
    p += length;
  }
}
