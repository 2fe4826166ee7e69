// IniFile::Load on arbitrary bytes, then the key table over whatever was
// read, then a check that writing the file settles: once a file has been
// written and read back twice, writing it again changes nothing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/settings/filter_presets.h"
#include "core/settings/ini_file.h"
#include "core/settings/settings_keys.h"

static std::string TempPath() {
  const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(folder) + "/qv_fuzz_ini_" + std::to_string(getpid()) + ".ini";
}

static std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Loads path, writes it back; returns the new file's text.
static std::string Rewrite(const std::string& path) {
  IniFile ini(path.c_str());
  if (ini.Load() != 0 || ini.Save() != 0) __builtin_trap();
  return ReadAll(path);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = TempPath();
  {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
  }
  {
    IniFile ini(path.c_str());
    if (ini.Load() != 0) __builtin_trap();
    Preferences prefs;
    LayerSettings layer;
    LoadSettings(ini, prefs, layer);
    float r = 0, g = 0, b = 0;
    for (const std::string& name : ColourPresetNames(ini)) FindColourPreset(ini, name.c_str(), r, g, b);
    SaveSettings(ini, prefs, nullptr, &layer);
    if (ini.Save() != 0) __builtin_trap();
  }
  Rewrite(path);
  std::string third = Rewrite(path);
  std::string fourth = Rewrite(path);
  if (third != fourth) __builtin_trap();
  unlink(path.c_str());
  return 0;
}
