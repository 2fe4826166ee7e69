#pragma once
// The configuration keys of "Quorvane.ini": one table holds every section,
// key, default, conversion and written format, and both LoadSettings and
// SaveSettings walk it, so reading and writing cannot drift apart.

#include <string>

#include "core/settings/ini_file.h"
#include "core/settings/layer_settings.h"
#include "core/settings/preferences.h"

// Clears both records and fills them from the store, key by key, with the
// table's default for every absent key. The zoom is made a usable level at
// once (0 or less gives 0.5, a value off the level table the nearest level).
void LoadSettings(IniFile& ini, Preferences& prefs, LayerSettings& layer);

// Writes every key into the store (in memory; the caller saves the file).
// "FolderToWatch" is written from folderToWatch (the text of the main
// window's field), or from prefs when it is null. The layer keys come from
// promsLayer; when it is null they are left as they were.
void SaveSettings(IniFile& ini, const Preferences& prefs, const char* folderToWatch,
                  const LayerSettings* promsLayer);

// One equipment value, "%s\t%.0f\t%.1f\t%.1f" (description, focal length,
// sensor width, pixel size), or "" for a free slot (empty description). A tab
// inside the description is written as a blank so that the value reads back.
std::string FormatEquipment(const EquipmentEntry& entry);

// Fills entry from an equipment value: pieces split at tabs (runs of tabs are
// one separator, leading tabs skipped), the first the description, the next
// three decimal numbers; a missing or empty piece leaves its field as it was.
void ParseEquipment(const char* value, EquipmentEntry& entry);
