// Fuzzes the SER reader and stacking on arbitrary files (monochrome, Bayer
// and RGB layouts, depths 8 to 16): Open, a few ReadNextFrame calls, Rewind,
// then StackFrames and its 16-bit result. The stacking settings come
// from the header's Observer field (bytes 42..81), so the fuzzer varies them
// together with the file.
//
// The reader rightly takes a frame's worth of memory for any size the
// machine can hold; here its memory limit is kept small, so that each input
// runs in a moment and large headers take the refusal path.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/report.h"
#include "core/common/text.h"
#include "core/settings/preferences.h"
#include "core/stacking/ser_reader.h"
#include "core/stacking/stacking_job.h"

namespace {


int16_t Int16At(const uint8_t* data, size_t size, size_t offset) {
  if (offset + 2 > size) return 0;
  return int16_t(uint16_t(data[offset]) | uint16_t(data[offset + 1]) << 8);
}

const std::string& TempPath() {
  static const std::string path = "/tmp/quorvane_fuzz_ser_" + std::to_string(getpid()) + ".ser";
  return path;
}

bool WriteInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(TempPath().c_str(), "wb");
  if (!file) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteInput(data, size)) return 0;

  SER_Reader reader;
  reader.SetMemoryLimit(uint64_t(1) << 16);  // frames up to about 9000 pixels
  if (reader.Open(TempPath().c_str())) {
    std::vector<uint8_t> rgb(reader.FrameSize());
    for (int i = 0; i < 3 && reader.ReadNextFrame(rgb.data()) == 0; ++i) {
    }
    reader.Rewind();

    // Settings from the Observer field.
    static const int kPercentages[] = {0, 5, 10, 20, 25, 100};
    static const char* const kModes[] = {"Best frame", "All frames", "Best 5%", "User selection",
                                         "First frame only", "Best 25%", "Best 10%", "nonsense"};
    Preferences p;
    CopyText(p.WhichFrames, data[std::min<size_t>(42, size - 1)] & 1 ? "First 50 frames" : "All");
    if (reader.FrameCount() > 50) CopyText(p.WhichFrames, "First 50 frames");  // keeps each run short
    CopyText(p.NumberOfFrames, kModes[data[std::min<size_t>(43, size - 1)] % 8]);
    const uint8_t algorithm = data[std::min<size_t>(44, size - 1)];
    CopyText(p.AlignmentAlgorithm, algorithm & 1 ? "Features in ROI" : algorithm & 2 ? "Multi-point" : "None");
    CopyText(p.SnapshotFolder, "/nonexistent");
    p.DebugLogLevel = data[std::min<size_t>(45, size - 1)] % 3;
    p.ContrastThreshold = Int16At(data, size, 46);
    p.ClippedMarginWidth = Int16At(data, size, 48);
    ImageRegion region;
    region.x = Int16At(data, size, 50);
    region.y = Int16At(data, size, 52);
    region.width = Int16At(data, size, 54);
    region.height = Int16At(data, size, 56);
    const int percentage = kPercentages[data[std::min<size_t>(58, size - 1)] % 6];
    int userFrames[4];
    const int userCount = data[std::min<size_t>(59, size - 1)] % 5;
    for (int i = 0; i < 4; ++i) userFrames[i] = Int16At(data, size, 60 + 2 * i);

    Reporter reporter;
    size_t logged = 0;
    reporter.log = [&](const std::string& line) { logged += line.size(); };
    reporter.status = [&](const std::string& text) { logged += text.size(); };
    StackingHooks hooks;
    hooks.savePng = [](const std::string&, const uint8_t* image, int iw, int ih) {
      // Touch the first and last byte so that a short buffer shows.
      volatile uint8_t first = image[0], last = image[size_t(iw) * size_t(ih) * 3 - 1];
      (void)first;
      (void)last;
      return true;
    };
    std::vector<uint8_t> output(reader.FrameSize());
    int best = -1;
    reader.StackFrames(p, output.data(), percentage, region, &best, userCount, userFrames, reporter, hooks);
    DeepImage deep;
    if (reader.DeepResult(deep) && !deep.samples.empty()) {
      volatile uint16_t last = deep.samples.back();  // the 16-bit result has its full size
      (void)last;
    }

    reader.Rewind();
    StackingInput input{p, region, std::vector<int>(userFrames, userFrames + userCount)};
    RunStackingJob(reader, input, output.data(), reporter, hooks);
  }
  reader.Close();
  std::remove(TempPath().c_str());
  return 0;
}
