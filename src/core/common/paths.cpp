/*
 * Derives the executable's folder from its path, finds where a folder chooser should open by
 * walking up to the nearest existing folder, and reads a whole file in 64 KB pieces with a size
 * limit.
 */
#include "core/common/paths.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/common/text.h"

void DeriveApplicationDirectory(const char* executablePath, char separator, char* out,
                                size_t capacity) {
  std::string path = executablePath ? executablePath : "";
  size_t at = path.find("vc_mswud");
  if (at == std::string::npos) at = path.find("vc_mswu");
  // Example: "/opt/q/vc_mswud/bin/q" is cut here to "/opt/q/", and the separator cut below leaves
  // "/opt/q"; a path without the separator stays whole.
  if (at != std::string::npos) path.resize(at);
  size_t last = path.rfind(separator);
  if (last != std::string::npos) path.resize(last);
  CopyText(out, capacity, path.c_str());
}

std::string ChooserStartFolder(const std::string& path, const std::string& fallback) {
  std::error_code error;
  if (path.empty()) return fallback;
  std::filesystem::path folder = std::filesystem::absolute(path, error);
  if (error) return fallback;
  while (!folder.empty()) {
    // An error from is_directory counts as not a folder, and the walk goes on upwards.
    if (std::filesystem::is_directory(folder, error)) return folder.string();
    // The root is its own parent, so the walk stops there.
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  return fallback;
}

FileRead ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, uint64_t maxBytes) {
  data.clear();
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return FileRead::Unopened;
  uint8_t buffer[1 << 16];
  size_t n;
  bool tooLong = false;
  while (!tooLong && (n = fread(buffer, 1, sizeof buffer, file)) > 0) {
    data.insert(data.end(), buffer, buffer + n);
    // The limit is checked after each piece, so data can hold up to 64 KB more than maxBytes when
    // TooLong comes back.
    tooLong = data.size() > maxBytes;
  }
  const bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) return FileRead::Unreadable;
  return tooLong ? FileRead::TooLong : FileRead::Done;
}
