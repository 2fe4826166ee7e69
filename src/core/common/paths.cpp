#include "core/common/paths.h"

#include <cstring>
#include <string>

#include "core/common/text.h"

void DeriveApplicationDirectory(const char* executablePath, char separator, char* out,
                                size_t capacity) {
  std::string path = executablePath ? executablePath : "";
  size_t at = path.find("vc_mswud");
  if (at == std::string::npos) at = path.find("vc_mswu");
  if (at != std::string::npos) path.resize(at);
  size_t last = path.rfind(separator);
  if (last != std::string::npos) path.resize(last);
  CopyText(out, capacity, path.c_str());
}
