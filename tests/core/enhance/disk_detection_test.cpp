/*
 * Tests disk detection on synthetic RGB images, from the three-point circle fit and its integer
 * truncation, through the edge-point search and its retry, up to DetectDiskCircle writing into
 * LayerSettings. The helpers paint uniform disks into row-major images of 3 interleaved bytes per
 * pixel on a black background. TraceLog sends a Reporter's log lines into a vector, so tests can
 * compare exact trace text. For FindDiskCircle, the tests pass the start brightness, the dim
 * fraction, the bright fraction and the distance fraction, in that order.
 */
#include "core/enhance/disk_detection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Image = std::vector<uint8_t>;

// The byte offset is 3 × (y × width + x), with the row product widened to size_t. Callers must
// pass in-range coordinates.
void SetPixel(Image& image, int width, int x, int y, int r, int g, int b) {
  uint8_t* p = &image[3 * (static_cast<size_t>(y) * width + x)];
  p[0] = static_cast<uint8_t>(r);
  p[1] = static_cast<uint8_t>(g);
  p[2] = static_cast<uint8_t>(b);
}

// Paints a uniform disk of the given colour.
void FillDisk(Image& image, int width, int height, int cx, int cy, int radius, int r, int g,
              int b) {
  // The test is strict, so pixels at exactly the radius stay black. With radius 40 around (100,
  // 100), pixel (100, 60) has squared distance 1600, which is not below 1600, so it is the first
  // dark pixel above the centre.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius)
        SetPixel(image, width, x, y, r, g, b);
}

// A uniform disk of the given colour on black.
Image DiskImage(int width, int height, int cx, int cy, int radius, int r, int g, int b) {
  // Zero-filled, so every pixel outside the disk has channel sum 0.
  Image image(3 * static_cast<size_t>(width) * height, 0);
  FillDisk(image, width, height, cx, cy, radius, r, g, b);
  return image;
}

// The log lambda captures this, so a TraceLog must be used where it was built; a copy would still
// push into the original's vector.
struct TraceLog {
  std::vector<std::string> lines;
  Reporter reporter;
  explicit TraceLog(int level) {
    reporter.debugLevel = level;
    reporter.log = [this](const std::string& line) { lines.push_back(line); };
  }
  // Counts whole-line exact matches only; the bool comparison adds 0 or 1.
  int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : lines) n += line == text;
    return n;
  }
};

}  // namespace

// The second case is a right angle at the origin, so the hypotenuse from (8, 0) to (0, 6) is a
// diameter: the centre is (4, 3) and the radius is 5.
TEST(CircleThroughPoints, KnownCircles) {
  struct Case { float x1, y1, x2, y2, x3, y3, cx, cy, r; };
  const Case cases[] = {
      {15, 10, 10, 15, 5, 10, 10, 10, 5},
      {0, 0, 8, 0, 0, 6, 4, 3, 5},
      {103, 50, 50, 103, 50, -3, 50, 50, 53},
  };
  for (const Case& c : cases) {
    float cx, cy, r;
    ASSERT_TRUE(CircleThroughPoints(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, cx, cy, r));
    EXPECT_FLOAT_EQ(cx, c.cx);
    EXPECT_FLOAT_EQ(cy, c.cy);
    EXPECT_FLOAT_EQ(r, c.r);
  }
}

// The cases are a diagonal line, a vertical line, two coincident points and three identical
// points. The outputs start at 1 to show that failure writes zeros.
TEST(CircleThroughPoints, CollinearOrCoincidentPointsHaveNoCircle) {
  const float cases[][6] = {{0, 0, 5, 5, 10, 10}, {1, 7, 1, 9, 1, 30}, {3, 4, 3, 4, 9, 2},
                            {5, 5, 5, 5, 5, 5}};
  for (const auto& p : cases) {
    float cx = 1, cy = 1, r = 1;
    EXPECT_FALSE(CircleThroughPoints(p[0], p[1], p[2], p[3], p[4], p[5], cx, cy, r));
    EXPECT_EQ(cx, 0.0f);
    EXPECT_EQ(cy, 0.0f);
    EXPECT_EQ(r, 0.0f);
  }
}

// The fitted float circle is truncated toward zero: centre (3.5, 1.5) with radius 3.807 becomes x
// 3, y 1, radius 3.
TEST(FitDiskCircle, TruncatesAndRefusesCirclesBeyondInts) {
  EdgePoint points[3] = {{15, 10}, {10, 15}, {5, 10}};
  DiskCircle disk;
  ASSERT_TRUE(FitDiskCircle(points, disk));
  EXPECT_EQ(disk.x, 10);
  EXPECT_EQ(disk.y, 10);
  EXPECT_EQ(disk.radius, 5);

  EdgePoint uneven[3] = {{0, 0}, {7, 0}, {0, 3}};  // centre (3.5, 1.5), radius 3.807
  ASSERT_TRUE(FitDiskCircle(uneven, disk));
  EXPECT_EQ(disk.x, 3);
  EXPECT_EQ(disk.y, 1);
  EXPECT_EQ(disk.radius, 3);

  // Nearly collinear points far apart: the circle does not fit into ints.
  EdgePoint flat[3] = {{-2000000000, 0}, {0, 1}, {2000000000, 0}};
  // The centre of this circle lies near y = −2 × 10^18 and its radius is of that size, far beyond
  // int.
  EXPECT_FALSE(FitDiskCircle(flat, disk));
  EXPECT_EQ(disk.radius, 0);

  EdgePoint line[3] = {{0, 0}, {1, 1}, {2, 2}};
  // Seeded with nonzero values to show that a failed fit resets the circle.
  disk = DiskCircle{1, 2, 3};
  EXPECT_FALSE(FitDiskCircle(line, disk));
  EXPECT_EQ(disk.x, 0);
  EXPECT_EQ(disk.radius, 0);
}

TEST(FindDiskCircle, DarkOrFrameFillingImagesFail) {
  struct Case { const char* name; int w, h, value; };
  // Channel sum 30 is far below any start threshold; the uniform 250 image has no darker pixel to
  // end a walk; 3 × 3 is the smallest frame tried.
  const Case cases[] = {{"dark", 200, 100, 10}, {"full frame", 200, 100, 250}, {"tiny", 3, 3, 250}};
  for (const Case& c : cases) {
    Image image(3 * c.w * c.h, static_cast<uint8_t>(c.value));
    // Seeded with 7 to show that failure resets the count to 0.
    int count = 7;
    EdgePoint points[3];
    EXPECT_FALSE(FindDiskCircle(image.data(), c.w, c.h, 0.5f, 0.2f, 0.7f, 0.2f, count, points,
                                Reporter()))
        << c.name;
    EXPECT_EQ(count, 0) << c.name;
  }
}

TEST(FindDiskCircle, FindsTheFirstPixelBelowTheThreshold) {
  // Disk of radius 40 around (100, 100): the walk up from the centre stops
  // at the first dark pixel, y = 60.
  Image image = DiskImage(200, 200, 100, 100, 40, 255, 255, 255);
  int count = 0;
  EdgePoint points[3];
  // Pure white gives brightness 765 / 765 = 1, above the 0.75 start level. The nearest pair of
  // points, up and right, is about 56 pixels apart, above 200 × 0.2 = 40.
  ASSERT_TRUE(FindDiskCircle(image.data(), 200, 200, 0.75f, 0.2f, 0.7f, 0.2f, count, points,
                             Reporter()));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(points[0].x, 100);
  EXPECT_EQ(points[0].y, 60);   // up
  EXPECT_EQ(points[1].y, 140);  // down
  EXPECT_EQ(points[2].x, 140);  // right
  EXPECT_EQ(points[2].y, 100);
}

TEST(FindDiskCircle, BrightnessAbove600UsesTheBrightFraction) {
  // A disk of radius 20 inside a grey ring (channel sum 450) of radius 40.
  // Dim fraction 0.5 gives threshold 300 (the walk crosses the ring), bright
  // fraction 0.9 gives 540 (the walk stops at the ring).
  struct Case { int red; int expectedTopY; };
  // The centre sum m is red + 400. For red 200, m = 600 takes the dim fraction: 0.5 × 600 = 300,
  // below the ring's 450, so the walk goes on to the black sky at y = 60. For red 201, m = 601
  // takes the bright fraction: 0.9 × 601 ≈ 541, above 450, so the walk stops at the ring at y =
  // 80.
  const Case cases[] = {{200, 60}, {201, 80}};  // m = 600 and m = 601
  for (const Case& c : cases) {
    Image image = DiskImage(200, 200, 100, 100, 40, 150, 150, 150);
    FillDisk(image, 200, 200, 100, 100, 20, c.red, 200, 200);
    int count = 0;
    EdgePoint points[3];
    ASSERT_TRUE(FindDiskCircle(image.data(), 200, 200, 0.5f, 0.5f, 0.9f, 0.0f, count, points,
                               Reporter()));
    EXPECT_EQ(points[0].y, c.expectedTopY) << "red " << c.red;
  }
}

// The minimum distance limit is 200 × 0.1 = 20. The first three points have a minimum spacing of
// 4, so they are rejected. The arm ends (49, 100), (49, 49) and (151, 49) have a minimum spacing
// of 51, so they are kept.
TEST(FindDiskCircle, PointsTooCloseAreDroppedAndTheNextThreeTested) {
  // A 5 × 5 bright square at (100, 100) with long arms to the left, up-left
  // and up-right: directions 0, 1, 2 find points 3 pixels from the start,
  // directions 3, 4, 5 find the arm ends.
  const int w = 200, h = 200;
  Image image(3 * w * h, 0);
  for (int y = 98; y <= 102; ++y)
    for (int x = 98; x <= 102; ++x) SetPixel(image, w, x, y, 255, 255, 255);
  for (int t = 1; t <= 50; ++t) {
    SetPixel(image, w, 100 - t, 100, 255, 255, 255);
    SetPixel(image, w, 100 - t, 100 - t, 255, 255, 255);
    SetPixel(image, w, 100 + t, 100 - t, 255, 255, 255);
  }
  TraceLog trace(2);
  int count = 0;
  EdgePoint points[3];
  ASSERT_TRUE(FindDiskCircle(image.data(), w, h, 0.75f, 0.2f, 0.7f, 0.1f, count, points,
                             trace.reporter));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(points[0].x, 49);
  EXPECT_EQ(points[0].y, 100);
  EXPECT_EQ(points[1].x, 49);
  EXPECT_EQ(points[1].y, 49);
  EXPECT_EQ(points[2].x, 151);
  EXPECT_EQ(points[2].y, 49);
  const std::vector<std::string> expected = {
      "FindDiskCircle\n\tDisk point distance percentage = 10",
      "Starting center index 0, 0.50, 0.50",
      "FindDiskCircle: direction index=0, 0 degrees",
      "\tFound a point on disk edge",
      "FindDiskCircle: direction index=1, 180 degrees",
      "\tFound a point on disk edge",
      "FindDiskCircle: direction index=2, 90 degrees",
      "\tFound a point on disk edge",
      "Points are too close together -  4 < 20 so keep looking",
      "FindDiskCircle: direction index=3, 270 degrees",
      "\tFound a point on disk edge",
      "FindDiskCircle: direction index=4, 315 degrees",
      "\tFound a point on disk edge",
      "FindDiskCircle: direction index=5, 45 degrees",
      "\tFound a point on disk edge",
      "Minimum distance between points -  51 > 20",
  };
  EXPECT_EQ(trace.lines, expected);
}

// Each channel is 10, so the start brightness is 30 / 765 ≈ 0.04. Only level 2 produces trace
// lines; levels 0, 1 and 3 stay silent.
TEST(FindDiskCircle, TraceOnlyAtDebugLevelTwo) {
  Image dark(3 * 100 * 100, 10);
  for (int level : {0, 1, 2, 3}) {
    TraceLog trace(level);
    int count = 0;
    EdgePoint points[3];
    FindDiskCircle(dark.data(), 100, 100, 0.75f, 0.2f, 0.7f, 0.25f, count, points, trace.reporter);
    if (level != 2) {
      EXPECT_TRUE(trace.lines.empty()) << level;
      continue;
    }
    ASSERT_EQ(trace.lines.size(), 11u);
    EXPECT_EQ(trace.lines[0], "FindDiskCircle\n\tDisk point distance percentage = 25");
    EXPECT_EQ(trace.lines[1], "Starting center index 0, 0.50, 0.50");
    EXPECT_EQ(trace.lines[2], "Starting point is not bright enough 0.04 < 0.75");
    // Start points are given as fractions of the width and height.
    EXPECT_EQ(trace.lines[5], "Starting center index 2, 0.85, 0.25");
  }
}

TEST(FindDiskCircleWithRetry, SecondSearchOnlyWhenTheLoweredFractionIsNotNegative) {
  Image dark(3 * 100 * 100, 10);
  struct Case { float fraction; int searches; };
  // The next test shows 0.10 lowered to 5 per cent. So 0.04 would become negative and gets no
  // second search, while 0.05 becomes exactly zero and is still searched.
  const Case cases[] = {{0.04f, 1}, {0.2f, 2}, {0.05f, 2}};
  for (const Case& c : cases) {
    TraceLog trace(2);
    int count = 0;
    EdgePoint points[3];
    EXPECT_FALSE(FindDiskCircleWithRetry(dark.data(), 100, 100, 0.75f, 0.2f, 0.7f, c.fraction,
                                         count, points, trace.reporter));
    int searches = 0;
    // rfind with position 0 is a starts-with test; each search logs one header line that begins
    // "FindDiskCircle\n".
    for (const std::string& line : trace.lines) searches += line.rfind("FindDiskCircle\n", 0) == 0;
    EXPECT_EQ(searches, c.searches) << c.fraction;
  }
}

TEST(FindDiskCircleWithRetry, SmallDiskFoundWithTheLoweredFraction) {
  // Disk of radius 12 on a 200-pixel-wide image: no three successive edge
  // points lie 200 × 0.10 = 20 pixels apart, the first three lie 16 apart.
  Image image = DiskImage(200, 200, 100, 100, 12, 255, 255, 255);
  int count = 0;
  EdgePoint points[3];
  TraceLog trace(2);
  EXPECT_FALSE(FindDiskCircle(image.data(), 200, 200, 0.75f, 0.2f, 0.7f, 0.1f, count, points,
                              Reporter()));
  EXPECT_TRUE(FindDiskCircleWithRetry(image.data(), 200, 200, 0.75f, 0.2f, 0.7f, 0.1f, count,
                                      points, trace.reporter));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(trace.Count("FindDiskCircle\n\tDisk point distance percentage = 5"), 1);
  EXPECT_EQ(trace.Count("Minimum distance between points -  16 > 10"), 1);
}

// DetectDiskCircle takes no start brightness. It clears the point count and the circle on failure,
// and logs its failure line even at debug level 0.
TEST(DetectDiskCircle, FailureClearsTheCircleAndLogsAtEveryLevel) {
  Image dark(3 * 100 * 100, 10);
  LayerSettings settings;
  settings.edgePointCount = 3;
  settings.disk = DiskCircle{5, 6, 7};
  TraceLog trace(0);
  EXPECT_FALSE(DetectDiskCircle(dark.data(), 100, 100, 0.2f, 0.7f, 0.2f, settings, trace.reporter));
  EXPECT_EQ(settings.edgePointCount, 0);
  EXPECT_EQ(settings.disk.x, 0);
  EXPECT_EQ(settings.disk.y, 0);
  EXPECT_EQ(settings.disk.radius, 0);
  EXPECT_EQ(trace.lines, std::vector<std::string>{"Unable to find disk circle!"});
}

TEST(DetectDiskCircle, DimDiskFoundWithTheLowerStartBrightness) {
  // Channel sum 450: 450 / 765 = 0.59 fails 0.75 but passes 0.5.
  Image image = DiskImage(300, 300, 150, 150, 100, 150, 150, 150);
  LayerSettings settings;
  TraceLog trace(0);
  ASSERT_TRUE(DetectDiskCircle(image.data(), 300, 300, 0.2f, 0.7f, 0.2f, settings, trace.reporter));
  EXPECT_TRUE(trace.lines.empty());
  EXPECT_EQ(settings.edgePointCount, 3);
  EXPECT_NEAR(settings.disk.x, 150, 1);
  EXPECT_NEAR(settings.disk.y, 150, 1);
  EXPECT_NEAR(settings.disk.radius, 100, 1);
}
