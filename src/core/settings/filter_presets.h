#pragma once
// The presets of the sharpen and denoise filters ("Filters.xml") and the
// colour presets of the INI file.
//
// Presets file: only the document element is used. A category is the
// document element itself or one of its direct children named "Sharpen" or
// "Denoise" (ignoring case; the first match counts). Every child element of a
// category is a preset with the attributes "name" and "kernel_dimension"; a
// sharpen preset also has "divisor" and one child per kernel cell with "x"
// (column), "y" (row) and "value".
//
// Colour presets: the values "Preset1".."Preset5" of section "COLOR", each a
// name and three decimal numbers (red, green, blue) separated by blanks.

#include <string>
#include <vector>

#include "core/settings/ini_file.h"
#include "core/settings/xml_document.h"

constexpr const char* kSharpenCategory = "Sharpen";
constexpr const char* kDenoiseCategory = "Denoise";

// A sharpen preset as the convolution takes it. values[y][x] is the weight of
// the pixel x-r columns right and y-r rows down of the centre (r = (N-1)/2),
// before the layer's sharpen strength is applied; only the N x N cells at the
// top left are used, the others are 0.
struct SharpenPreset {
  int dimension;     // N, "kernel_dimension": 3 or 5
  float divisor;     // "divisor"; 0 when missing
  float values[5][5];
};

// Fills out from a sharpen preset element. Cells the preset leaves out are 0;
// cells with x or y outside 0..N-1 are ignored; a later cell with the same x
// and y replaces an earlier one. Returns false (out still filled as far as it
// goes) when preset is null or its dimension is neither 3 nor 5.
bool ReadSharpenPreset(const XmlElement* preset, SharpenPreset& out);

// The preset of category whose "name" equals name ignoring case, or null when
// the document, the category or the preset is missing.
const XmlElement* FindFilterPreset(const XmlDocument& doc, const char* category, const char* name);

// The names of the presets of a category in document order (presets without
// a "name" are left out, since they cannot be chosen).
std::vector<std::string> FilterPresetNames(const XmlDocument& doc, const char* category);
inline std::vector<std::string> SharpenPresetNames(const XmlDocument& doc) {
  return FilterPresetNames(doc, kSharpenCategory);
}
inline std::vector<std::string> DenoisePresetNames(const XmlDocument& doc) {
  return FilterPresetNames(doc, kDenoiseCategory);
}

// The names of the colour presets, in key order: the text up to the first
// blank of every value that is not empty and holds a blank.
std::vector<std::string> ColourPresetNames(IniFile& ini);

// The gains of the first colour preset whose value begins with selectedName
// (ignoring case, over the length of selectedName): the second, third and
// fourth blank-separated pieces as red, green and blue; a missing piece
// leaves that output as it was. Without a match all three are 0.5 and the
// result is false.
bool FindColourPreset(IniFile& ini, const char* selectedName, float& red, float& green,
                      float& blue);
