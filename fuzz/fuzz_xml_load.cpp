// XmlDocument::Load on arbitrary bytes as text, the preset lookups over the
// tree it leaves, and the same bytes read from a file, which must give the
// same result as the text when they hold no zero byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/settings/filter_presets.h"
#include "core/settings/xml_document.h"

static std::string TempPath() {
  const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(folder) + "/qv_fuzz_xml_" + std::to_string(getpid()) + ".xml";
}

static void UsePresets(const XmlDocument& doc) {
  for (const char* category : {kSharpenCategory, kDenoiseCategory}) {
    for (const std::string& name : FilterPresetNames(doc, category)) {
      SharpenPreset preset;
      ReadSharpenPreset(FindFilterPreset(doc, category, name.c_str()), preset);
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = TempPath();
  std::string text(reinterpret_cast<const char*>(data), size);

  XmlDocument fromText;
  int textResult = fromText.Load(nullptr, text.c_str());
  UsePresets(fromText);

  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  XmlDocument fromFile;
  int fileResult = fromFile.Load(path.c_str());
  UsePresets(fromFile);
  unlink(path.c_str());

  if (memchr(data, 0, size) == nullptr) {
    if (textResult != fileResult || strcmp(fromText.errorText, fromFile.errorText) != 0 ||
        fromText.openCount != fromFile.openCount || fromText.closeCount != fromFile.closeCount ||
        fromText.attributeCount != fromFile.attributeCount || fromText.total != fromFile.total)
      __builtin_trap();
  }
  return 0;
}
