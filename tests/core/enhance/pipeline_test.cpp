/*
 * Runs ProcessLayerImage on a synthetic prominence image, using the disk found by
 * DetectDiskCircle, and checks it byte for byte against reference::Process. It also checks that
 * repeated runs give the same image, that skipped filters leave the raw bytes and that blackout
 * only clears the disk. The fixture builds the image, detects the disk into settings and sizes a
 * work buffer for the median. Each run writes into a fresh output buffer.
 */
#include "core/enhance/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/common/text.h"
#include "core/enhance/disk_detection.h"
#include "core/enhance/enhance_reference.h"
#include "core/enhance/tone.h"

namespace {

using Image = std::vector<uint8_t>;

const int kWidth = 640, kHeight = 480;
// Matches the disk drawn by ProminenceImage; detection must land within 1 pixel of it.
const int kCx = 350, kCy = 230, kRadius = 150;

// Unit-gain 5 × 5 sharpen: centre 33, every other cell −1, divisor 9.
SharpenPreset Sharpen5() {
  SharpenPreset preset{};
  preset.dimension = 5;
  preset.divisor = 9.0f;
  for (auto& row : preset.values)
    for (float& v : row) v = -1.0f;
  preset.values[2][2] = 33.0f;
  return preset;
}

LayerSettings ProminenceSettings() {
  LayerSettings settings;
  CopyText(settings.sharpenFilter, "Sharpen 5x5");
  CopyText(settings.denoiseFilter, "Median");
  settings.sharpenStrength = 1.0f;
  settings.contrast = 2.0f;
  settings.gamma = 0.5f;
  settings.red = 0.3f;
  settings.green = 0.5f;
  settings.blue = 0.7f;
  return settings;
}

class ProminenceImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    raw = ProminenceImage(kWidth, kHeight, kCx, kCy, kRadius, 42);
    settings = ProminenceSettings();
    Reporter quiet;
    // Writes the detected disk into settings, so contrast, gamma and blackout later use the found
    // circle, not the drawn one.
    detected = DetectDiskCircle(raw.data(), kWidth, kHeight, 0.2f, 0.7f, 0.2f, settings, quiet);
    work.resize(raw.size());
  }
  Image Process(const LayerSettings& s, const SharpenPreset* preset, bool median) {
    // Prefilled with 0xAB so any byte the chain fails to write stands out against the reference.
    Image processed(raw.size(), 0xAB);
    ProcessLayerImage(raw.data(), processed.data(), kWidth, kHeight, s, preset, median,
                      work.data());
    return processed;
  }
  Image raw, work;
  LayerSettings settings;
  bool detected = false;
};

}  // namespace

TEST_F(ProminenceImageTest, DetectionFindsTheDiskWithinOnePixel) {
  ASSERT_TRUE(detected);
  EXPECT_EQ(settings.edgePointCount, 3);
  EXPECT_NEAR(settings.disk.x, kCx, 1);
  EXPECT_NEAR(settings.disk.y, kCy, 1);
  EXPECT_NEAR(settings.disk.radius, kRadius, 1);
}

TEST_F(ProminenceImageTest, ChainMatchesTheStepByStepLoops) {
  const SharpenPreset preset = Sharpen5();
  Image expected;
  reference::Process(raw, expected, kWidth, kHeight, settings, &preset, true);
  EXPECT_EQ(Process(settings, &preset, true), expected);

  SharpenPreset three = preset;
  three.dimension = 3;
  // The 3 × 3 kernel reads cells [0..2][0..2], including the 33 in cell [2][2]. A negative gamma
  // makes the gamma step skip.
  three.values[1][1] = 9.0f;
  LayerSettings other = settings;
  other.contrast = 4.0f;
  other.gamma = -1.0f;
  other.sharpenStrength = 0.7f;
  reference::Process(raw, expected, kWidth, kHeight, other, &three, false);
  EXPECT_EQ(Process(other, &three, false), expected);
}

TEST_F(ProminenceImageTest, SameParametersAgainOrChangedAndBackGiveTheSameImage) {
  const SharpenPreset preset = Sharpen5();
  const Image first = Process(settings, &preset, true);
  EXPECT_EQ(Process(settings, &preset, true), first);

  LayerSettings changed = settings;
  changed.contrast = 4.0f;
  changed.gamma = 0.2f;
  changed.red = 0.9f;
  changed.sharpenStrength = 1.5f;
  SharpenPreset other = preset;
  other.values[0][0] = 3.0f;
  const Image different = Process(changed, &other, false);
  EXPECT_NE(different, first);
  EXPECT_EQ(Process(settings, &preset, true), first);

  // Setting this environment variable saves the result and the raw image as PPM files for viewing.
  if (const char* path = std::getenv("QV_ENHANCE_PPM")) {
    ASSERT_TRUE(WritePpm(path, first, kWidth, kHeight));
    std::string rawPath = std::string(path) + ".raw.ppm";
    ASSERT_TRUE(WritePpm(rawPath.c_str(), raw, kWidth, kHeight));
  }
}

TEST_F(ProminenceImageTest, SkippedFiltersLeaveTheRawImage) {
  LayerSettings plain;
  plain.disk = settings.disk;
  SharpenPreset four = Sharpen5();
  four.dimension = 4;
  EXPECT_EQ(Process(plain, nullptr, false), raw);
  EXPECT_EQ(Process(plain, &four, false), raw);
  Image processed(raw.size(), 0);
  // With no work buffer the median is skipped, even though it was requested.
  ProcessLayerImage(raw.data(), processed.data(), kWidth, kHeight, plain, nullptr, true, nullptr);
  EXPECT_EQ(processed, raw);  // no work buffer: no median
}

TEST_F(ProminenceImageTest, BlackoutComesLastAndOnlyWhenSet) {
  LayerSettings blackout = settings;
  blackout.blackoutDisk = true;
  const SharpenPreset preset = Sharpen5();
  const Image normal = Process(settings, &preset, true);
  const Image black = Process(blackout, &preset, true);
  const int cx = settings.disk.x, cy = settings.disk.y, r = settings.disk.radius;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      long long d2 = 1LL * (x - cx) * (x - cx) + 1LL * (y - cy) * (y - cy);
      size_t i = 3 * (static_cast<size_t>(y) * kWidth + x);
      // Pixels more than 6 inside the radius must be black, and pixels from 2 inside the radius
      // outward must match the normal result; the band between them is not checked.
      if (d2 < 1LL * (r - 6) * (r - 6)) {
        ASSERT_EQ(black[i] + black[i + 1] + black[i + 2], 0) << x << "," << y;
      } else if (d2 >= 1LL * (r - 2) * (r - 2)) {
        ASSERT_TRUE(std::equal(&black[i], &black[i] + 3, &normal[i])) << x << "," << y;
      }
    }
}
