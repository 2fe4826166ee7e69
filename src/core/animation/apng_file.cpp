/*
 * CheckAnimatedPng walks the PNG chunks in one pass, checking structure and CRCs while counting
 * acTL's declared frames, the fcTL chunks and their summed delays, then compares those with what
 * was asked for. CheckAnimatedPngFile reads a whole file into memory for it. AssembleAnimatedPng
 * runs apngasm into a temporary name and checks the result with the same interval apngasm was
 * given. It then renames the file and removes the frame files and their folder.
 */
#include "core/animation/apng_file.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/animation/animation_frames.h"
#include "core/common/child_process.h"
#include "core/common/paths.h"
#include "core/common/text.h"

namespace {

const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

}  // namespace

bool CheckAnimatedPng(const uint8_t* data, size_t size, int frames, int intervalMs, std::string& error) {
  if (size < sizeof kSignature || memcmp(data, kSignature, sizeof kSignature) != 0)
    return error = "it is not a PNG file", false;
  size_t at = sizeof kSignature;
  bool first = true, ended = false;
  int64_t declared = -1, controls = 0;
  double shownMs = 0;  // the frames' delays together
  // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes besides
  // its data.
  while (at < size) {
    if (ended) return error = "it holds data after its IEND chunk", false;
    if (size - at < 12) return error = "it is cut short (no IEND chunk)", false;
    const uint64_t length = Be32(data + at);
    // Comparing against size - at - 12 rather than adding to at keeps a huge length from wrapping
    // around.
    if (length > size - at - 12) return error = "it is cut short (no IEND chunk)", false;
    const uint8_t* type = data + at + 4;
    // The CRC covers the type and the data, hence length + 4 bytes from type.
    const uint32_t crc = uint32_t(crc32(crc32(0L, Z_NULL, 0), type, uInt(length + 4)));
    if (crc != Be32(data + at + 8 + length)) return error = "a chunk is damaged (its CRC differs)", false;
    if (first && memcmp(type, "IHDR", 4) != 0) return error = "it does not begin with IHDR", false;
    first = false;
    if (memcmp(type, "acTL", 4) == 0 && length >= 8) declared = Be32(type + 4);
    if (memcmp(type, "fcTL", 4) == 0) {
      ++controls;
      // delay_num and delay_den at bytes 20 to 23; a denominator of 0 means 100.
      if (length >= 24) {
        const uint32_t den = Be16(type + 4 + 22);
        shownMs += 1000.0 * Be16(type + 4 + 20) / (den ? den : 100);
      }
    }
    if (memcmp(type, "IEND", 4) == 0) ended = true;
    at += 12 + length;
  }
  if (!ended) return error = "it is cut short (no IEND chunk)", false;
  // A file with neither acTL nor fcTL is the still image apngasm writes for one frame.
  const bool still = declared < 0 && controls == 0;
  // Merged example: 10 frames at 100 ms call for 1000 ms, so 4 fcTL chunks whose delays sum to
  // within 5 ms of that pass.
  const bool merged = declared == controls && controls >= 1 && controls < frames &&
                      std::fabs(shownMs - double(frames) * intervalMs) < 0.5 * frames;
  if (still ? frames != 1 : (declared != controls || (controls != frames && !merged)))
    return error = Format("it holds %lld frames instead of %d", (long long)(still ? 1 : controls), frames), false;
  return true;
}

bool CheckAnimatedPngFile(const std::string& path, int frames, int intervalMs, std::string& error) {
  std::vector<uint8_t> data;
  const FileRead read = ReadWholeFile(path, data);
  if (read == FileRead::Unopened) return error = "it was not written", false;
  if (read != FileRead::Done) return error = "it cannot be read back", false;
  return CheckAnimatedPng(data.data(), data.size(), frames, intervalMs, error);
}

bool AssembleAnimatedPng(const std::string& program, const std::string& folder, int frames, const std::string& path,
                         int intervalMs, std::string& error) {
  const std::string temporary = path + ".part.png";
  int exitCode = -1;
  std::string reason;
  bool ok = RunProgram(ApngasmArguments(program, temporary, intervalMs), folder, exitCode, reason);
  if (ok && exitCode != 0) {
    reason = "apngasm ended with exit code " + std::to_string(exitCode);
    ok = false;
  }
  // This is the same floor of 1 ms that ApngasmArguments applies, so the delays are compared with
  // what apngasm was told.
  if (ok) ok = CheckAnimatedPngFile(temporary, frames, std::max(intervalMs, 1), reason);
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    reason = Format("it could not be renamed: %s", strerror(errno));
    ok = false;
  }
  // Cleanup runs whether or not anything failed; rmdir only succeeds once the folder is empty.
  for (int i = 1; i <= frames; ++i) unlink((folder + "/Frame" + std::to_string(i) + ".png").c_str());
  rmdir(folder.c_str());
  if (!ok) {
    unlink(temporary.c_str());
    error = "Unable to write '" + path + "': " + reason;
  }
  return ok;
}
