/*
 * Reads filter presets from an XML document and colour presets from the INI store. Filter lookups
 * go through FindCategory, which asks the document element for the category by name. Colour
 * lookups read the fixed keys Preset1 to Preset5 of section COLOR, split each value at blanks and
 * parse the gains with LeadingNumber.
 */
#include "core/settings/filter_presets.h"


#include "core/common/text.h"
#include "core/settings/number_text.h"

static const char* kColourSection = "COLOR";
static constexpr int kColourPresets = 5;

bool ReadSharpenPreset(const XmlElement* preset, SharpenPreset& out) {
  // Resetting first keeps omitted cells at zero and gives a null preset an all-zero record.
  out = SharpenPreset{};
  if (!preset) return false;
  out.dimension = preset->GetAttributeInt("kernel_dimension");
  out.divisor = preset->GetAttributeFloat("divisor");
  // Accepted cells are limited to 5 by 5, the array's size, so a larger dimension cannot write
  // past values. A dimension below 1 accepts no cells.
  int n = out.dimension < 5 ? out.dimension : 5;
  for (const XmlElement* cell = preset->firstChild; cell; cell = cell->nextSibling) {
    int x = cell->GetAttributeInt("x");
    int y = cell->GetAttributeInt("y");
    // Cells out of range are skipped, and a repeated x, y pair overwrites the earlier value.
    if (x < 0 || y < 0 || x >= n || y >= n) continue;
    out.values[y][x] = cell->GetAttributeFloat("value");
  }
  // Cells are filled even for an invalid dimension, so only the result says whether out is usable.
  return out.dimension == 3 || out.dimension == 5;
}

static const XmlElement* FindCategory(const XmlDocument& doc, const char* category) {
  const XmlElement* document = doc.DocumentElement();
  return document ? document->FindChild(category, false) : nullptr;
}

const XmlElement* FindFilterPreset(const XmlDocument& doc, const char* category, const char* name) {
  const XmlElement* presets = FindCategory(doc, category);
  if (!presets || !name) return nullptr;
  for (const XmlElement* p = presets->firstChild; p; p = p->nextSibling) {
    const char* presetName = p->GetAttribute("name");
    // The first name that matches ignoring case wins; elements without a name are never returned.
    if (presetName && EqualsNoCase(presetName, name)) return p;
  }
  return nullptr;
}

std::vector<std::string> FilterPresetNames(const XmlDocument& doc, const char* category) {
  std::vector<std::string> names;
  const XmlElement* presets = FindCategory(doc, category);
  if (!presets) return names;
  for (const XmlElement* p = presets->firstChild; p; p = p->nextSibling) {
    const char* presetName = p->GetAttribute("name");
    if (presetName) names.push_back(presetName);
  }
  return names;
}

static std::string ColourPresetValue(IniFile& ini, int n) {
  // The buffer is sized like an INI value field, so nothing the store holds gets cut here.
  char value[sizeof(IniEntry::value)];
  ini.GetString(kColourSection, Format("Preset%d", n).c_str(), "", value);
  return value;
}

std::vector<std::string> ColourPresetNames(IniFile& ini) {
  std::vector<std::string> names;
  for (int n = 1; n <= kColourPresets; ++n) {
    std::string value = ColourPresetValue(ini, n);
    size_t blank = value.find(' ');
    // Values without a blank, including empty or missing keys, give no name, so the list can hold
    // fewer than five names.
    if (blank != std::string::npos) names.push_back(value.substr(0, blank));
  }
  return names;
}

// The blank-separated pieces of text (runs of blanks are one separator).
static std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = text.find_first_not_of(' ');
  while (start != std::string::npos) {
    size_t end = text.find(' ', start);
    // Passing npos as the length takes the rest of the text for the last piece.
    pieces.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    start = end == std::string::npos ? end : text.find_first_not_of(' ', end);
  }
  return pieces;
}

bool FindColourPreset(IniFile& ini, const char* selectedName, float& red, float& green,
                      float& blue) {
  const char* wanted = selectedName ? selectedName : "";
  for (int n = 1; n <= kColourPresets; ++n) {
    std::string value = ColourPresetValue(ini, n);
    if (value.empty() || !StartsWithNoCase(value.c_str(), wanted)) continue;
    std::vector<std::string> pieces = SplitAtBlanks(value);
    float* gains[3] = {&red, &green, &blue};
    // Pieces 1 to 3 feed red, green and blue, and any extra pieces are ignored. Example: "Ha 1.2
    // 0.8" sets red to 1.2 and green to 0.8 and leaves blue as it was.
    for (size_t i = 1; i < pieces.size() && i <= 3; ++i) {
      *gains[i - 1] = static_cast<float>(LeadingNumber(pieces[i].c_str()));
    }
    return true;
  }
  // This neutral gain is used only when no preset matches.
  red = green = blue = 0.5f;
  return false;
}
