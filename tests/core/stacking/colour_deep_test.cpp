// Colour and deep SER videos: sample depths from 8 to 16 bits, Bayer and
// RGB videos against scenes whose right answer is known, and long videos.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/common/report.h"
#include "core/stacking/colour_samples.h"
#include "core/stacking/ser_reader.h"
#include "core/stacking/stacking_job.h"
#include "stacking_fixture.h"

using namespace stackingtest;
using sertest::Frame;
using sertest::SerHeader;
using sertest::TempFile;

namespace {

// The colour of a scene at (x, y), channel c (0 red, 1 green, 2 blue).
using Scene = std::function<int(int x, int y, int c)>;

// A frame of the scene as a video of the ColorID holds it: a Bayer mosaic
// (the pattern's colour at each pixel), or three samples a pixel in the
// order RGB or BGR.
Frame Capture(int colorId, int w, int h, const Scene& scene) {
  SampleFormat format;
  std::string problem;
  EXPECT_TRUE(SampleFormatFor(colorId, 8, &format, &problem)) << problem;
  Frame frame;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (format.layout == ColourLayout::Bayer) {
        frame.push_back(uint16_t(scene(x, y, format.ColourAt(x, y))));
      } else if (format.layout == ColourLayout::Rgb) {
        for (int p = 0; p < 3; ++p) frame.push_back(uint16_t(scene(x, y, format.pattern[0] == 'B' ? 2 - p : p)));
      } else {
        frame.push_back(uint16_t(scene(x, y, 0)));
      }
    }
  return frame;
}

SerHeader ColourHeader(int colorId, int w, int h, int depth, int frames) {
  SerHeader header = Header(w, h, depth, frames);
  header.colorId = colorId;
  return header;
}

long MaxResidentKilobytes() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

// 40,000 frames, more than a 16-bit count can hold: every frame is stacked
// and the memory taken does not grow with the frames (the video, 41 MB, is
// never held).
TEST(LongVideo, FortyThousandFramesStackWholeInBoundedMemory) {
  constexpr int kFrames = 40000, kW = 32, kH = 32;
  TempFile file("forty_thousand.ser");
  {
    std::vector<uint8_t> bytes = sertest::MakeHeader(Header(kW, kH, 8, kFrames));
    bytes.reserve(bytes.size() + size_t(kFrames) * kW * kH);
    for (int k = 0; k < kFrames; ++k)
      for (int p = 0; p < kW * kH; ++p) bytes.push_back(uint8_t((k * 7 + p) % 256));
    ASSERT_TRUE(sertest::WriteBytes(file.path(), bytes));
  }
  const long before = MaxResidentKilobytes();
  SER_Reader reader;
  ASSERT_TRUE(reader.Open(file.c_str())) << reader.ErrorText();
  EXPECT_EQ(reader.FrameCount(), kFrames);
  StackingInput input;
  input.settings = MakePreferences("All frames", 0);
  input.alignmentRegion = Region(0, 0, 0, 0);
  std::vector<uint8_t> output(reader.FrameSize());
  Recorder recorder;
  ASSERT_EQ(RunStackingJob(reader, input, output.data(), recorder.MakeReporter()), kFrames);
  EXPECT_TRUE(recorder.HasLine("Stacked all 40000 frames"));
  for (int p = 0; p < kW * kH; ++p) {
    uint64_t sum = 0;
    for (int k = 0; k < kFrames; ++k) sum += uint64_t((k * 7 + p) % 256);
    ASSERT_EQ(output[size_t(p) * 3], uint8_t(sum / kFrames)) << p;
  }
  EXPECT_LT(MaxResidentKilobytes() - before, 16 * 1024);
}

// Depths 8 to 16: a ramp over the whole range of the depth is shown over
// the whole range (sample >> (depth - 8)), in the first frame and in a
// stack, and comes out of the 16-bit result scaled to 16 bits.
TEST(DeepVideo, EveryDepthIsShownScaledByItsDepth) {
  const int kW = 64, kH = 2;
  for (int depth : {8, 10, 12, 14, 16}) {
    const int top = (1 << depth) - 1;
    Frame ramp(size_t(kW) * kH);
    for (int p = 0; p < kW * kH; ++p) ramp[size_t(p)] = uint16_t((p % kW) * top / (kW - 1));
    TempFile file("depth" + std::to_string(depth) + ".ser");
    ASSERT_TRUE(sertest::WriteSer(file.path(), Header(kW, kH, depth, 2), {ramp, ramp}));
    for (const char* mode : {"First frame only", "All frames"}) {
      SER_Reader reader;
      ASSERT_TRUE(reader.Open(file.c_str())) << depth << ": " << reader.ErrorText();
      StackingInput input;
      input.settings = MakePreferences(mode, 0);
      input.alignmentRegion = Region(0, 0, 0, 0);
      std::vector<uint8_t> output(reader.FrameSize());
      Recorder recorder;
      ASSERT_GT(RunStackingJob(reader, input, output.data(), recorder.MakeReporter()), 0) << depth;
      DeepImage deep;
      ASSERT_TRUE(reader.DeepResult(deep));
      ASSERT_EQ(deep.channels, 1);
      for (int p = 0; p < kW * kH; ++p) {
        const uint32_t v = ramp[size_t(p)];
        ASSERT_EQ(output[size_t(p) * 3], uint8_t(v >> (depth - 8))) << depth << " " << mode << " pixel " << p;
        ASSERT_EQ(output[size_t(p) * 3 + 2], output[size_t(p) * 3]);
        const uint32_t expected16 = depth == 8 ? v * 257 : v << (16 - depth);
        ASSERT_EQ(deep.samples[size_t(p)], expected16) << depth << " " << mode << " pixel " << p;
      }
      EXPECT_EQ(output[size_t(kW - 1) * 3], 255) << depth;  // the top of the range is white
    }
  }
}

// Every colour layout against two scenes with a known answer: a uniform
// colour (exact everywhere, edges included) and colour ramps (exact inside,
// where the demosaic is exact for linear scenes), in the first frame and in
// a stack of two frames whose second is shifted by one pixel (an odd shift
// puts a Bayer frame on the sums with another pattern).
TEST(ColourVideo, EveryLayoutGivesTheSceneItsColours) {
  const int kW = 32, kH = 24;
  const Scene uniform = [](int, int, int c) { return c == 0 ? 200 : c == 1 ? 100 : 40; };
  const Scene ramps = [](int x, int y, int c) {
    return c == 0 ? 10 + 4 * x + 2 * y : c == 1 ? 200 - x + y : 50 + x + 3 * y;
  };
  struct Layout {
    int colorId;
    const char* name;
  } layouts[] = {{8, "RGGB"}, {9, "GRBG"}, {10, "GBRG"}, {11, "BGGR"}, {100, "RGB"}, {101, "BGR"}};
  for (const Layout& layout : layouts) {
    for (const Scene* scene : {&uniform, &ramps}) {
      const bool linear = scene == &ramps;
      const Frame first = Capture(layout.colorId, kW, kH, *scene);
      const Frame moved = Capture(layout.colorId, kW, kH, [&](int x, int y, int c) { return (*scene)(x - 1, y, c); });
      TempFile file(std::string("colour_") + layout.name + ".ser");
      ASSERT_TRUE(sertest::WriteSer(file.path(), ColourHeader(layout.colorId, kW, kH, 8, 2), {first, moved}));
      for (const char* mode : {"First frame only", "All frames"}) {
        const bool stack = std::string(mode) == "All frames";
        if (stack && !linear) continue;  // a uniform scene gives nothing to align on
        SER_Reader reader;
        ASSERT_TRUE(reader.Open(file.c_str())) << layout.name << ": " << reader.ErrorText();
        EXPECT_TRUE(reader.IsColour());
        StackingInput input;
        input.settings = MakePreferences(mode, 1);
        input.alignmentRegion = Region(6, 4, 20, 16);
        std::vector<uint8_t> output(reader.FrameSize());
        Recorder recorder;
        ASSERT_GT(RunStackingJob(reader, input, output.data(), recorder.MakeReporter()), 0) << layout.name;
        if (stack) {
          EXPECT_TRUE(recorder.HasLine("Frame 0001:0001, x offset = -1, y offset = 0, align score = 100 percent"))
              << layout.name << (linear ? " ramps" : " uniform");
        }
        const int border = linear ? 3 : 0;
        for (int y = border; y < kH - border; ++y)
          for (int x = border; x < kW - border - 1; ++x)
            for (int c = 0; c < 3; ++c)
              ASSERT_EQ(output[(size_t(y) * kW + size_t(x)) * 3 + size_t(c)], (*scene)(x, y, c))
                  << layout.name << " " << mode << (linear ? " ramps" : " uniform") << " at " << x << "," << y
                  << " channel " << c;
      }
    }
  }
}

// A 12-bit and a 16-bit Bayer video: the colours scaled by the depth, and
// the 16-bit result with three channels.
TEST(ColourVideo, DeepBayerIsScaledByItsDepth) {
  struct Case {
    int depth;
    int red, green, blue;        // samples
    uint8_t shown[3];            // displayed
    uint16_t sixteen[3];         // in the 16-bit result
  } cases[] = {
      {12, 4000, 2048, 160, {250, 128, 10}, {64000, 32768, 2560}},
      {16, 65535, 4660, 256, {255, 18, 1}, {65535, 4660, 256}},
  };
  for (const Case& c : cases) {
    const Scene scene = [&](int, int, int channel) { return channel == 0 ? c.red : channel == 1 ? c.green : c.blue; };
    TempFile file("deep_bayer.ser");
    SampleFormat format;
    std::string problem;
    ASSERT_TRUE(SampleFormatFor(11, c.depth, &format, &problem));
    Frame frame;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) frame.push_back(uint16_t(scene(x, y, format.ColourAt(x, y))));
    ASSERT_TRUE(sertest::WriteSer(file.path(), ColourHeader(11, 8, 8, c.depth, 1), {frame}));
    SER_Reader reader;
    ASSERT_TRUE(reader.Open(file.c_str())) << reader.ErrorText();
    std::vector<uint8_t> rgb(reader.FrameSize());
    ASSERT_EQ(reader.ReadNextFrame(rgb.data()), 0);
    DeepImage deep;
    ASSERT_TRUE(reader.DeepResult(deep));
    ASSERT_EQ(deep.channels, 3);
    for (size_t p = 0; p < 64; ++p)
      for (int ch = 0; ch < 3; ++ch) {
        ASSERT_EQ(rgb[p * 3 + size_t(ch)], c.shown[ch]) << c.depth << " pixel " << p << " channel " << ch;
        ASSERT_EQ(deep.samples[p * 3 + size_t(ch)], c.sixteen[ch]) << c.depth << " pixel " << p << " channel " << ch;
      }
  }
}

// The demosaic keeps an edge sharp where bilinear interpolation would blur
// it: a dark-to-bright step of a grey scene, RGGB, is exact two pixels
// away from the step, and its colour fringes stay under a third of the
// step (bilinear interpolation makes them half of it).
TEST(ColourVideo, DemosaicKeepsAGreyEdgeWithoutStrongFringes) {
  const int kW = 16, kH = 8;
  const Scene step = [](int x, int, int) { return x < 8 ? 20 : 220; };
  TempFile file("edge.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), ColourHeader(8, kW, kH, 8, 1), {Capture(8, kW, kH, step)}));
  SER_Reader reader;
  ASSERT_TRUE(reader.Open(file.c_str()));
  std::vector<uint8_t> rgb(reader.FrameSize());
  ASSERT_EQ(reader.ReadNextFrame(rgb.data()), 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = &rgb[(size_t(y) * kW + size_t(x)) * 3];
      if (x <= 5 || x >= 10) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(p[c], step(x, y, c)) << x << "," << y << " channel " << c;
      }
      EXPECT_LT(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}), 200 / 3) << x << "," << y;
    }
}

// "Multi-point" on a colour video: the points are laid on its luminance, and
// the colour stack takes the detail of the luminance so stacked. On frames
// moved by whole pixels, without seeing, it keeps the colours of the
// whole-frame stack exactly and its levels nearly, in a 12-bit video. The
// first frame has the most contrast, so that both runs lay the others on it
// (frames the scores cannot tell apart are ranked by their sharpness).
// The luminance of a Bayer mosaic against its definition, the kernel
// [1 2 1; 2 4 2; 1 2 1] over the mosaic mirrored at the frame's edges: of a
// whole frame, of a band whose rows come from the middle of the file, and
// of some columns only, in 8 and 16 bits.
TEST(ColourVideo, BayerLuminanceIsTheKernelOverTheMosaic) {
  const int w = 37, h = 23;
  for (int depth : {8, 12}) {
    SampleFormat format;
    std::string problem;
    ASSERT_TRUE(SampleFormatFor(8, depth, &format, &problem)) << problem;
    std::vector<uint8_t> raw(size_t(w) * h * size_t(format.fileBytes));
    uint32_t seed = 7;
    for (size_t k = 0; k < size_t(w) * h; ++k) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t v = (seed >> 8) % (1u << depth);
      if (format.fileBytes == 1) {
        raw[k] = uint8_t(v);
      } else {
        raw[2 * k] = uint8_t(v), raw[2 * k + 1] = uint8_t(v >> 8);
      }
    }
    auto sample = [&](int64_t x, int64_t y) {
      return FileSample(raw.data(), format.fileBytes, size_t(MirrorIndex(y, h) * w + MirrorIndex(x, w)));
    };
    const struct {
      int r0, r1, c0, c1;
    } parts[] = {{0, h - 1, 0, w}, {6, 14, 0, w}, {0, h - 1, 5, 21}, {h - 1, h - 1, 30, w}};
    for (const auto& part : parts) {
      for (int outBytes : {1, 2}) {
        // the file's rows the band needs, from the first of them
        const int64_t first = std::max(part.r0 - 1, 0), last = std::min(part.r1 + 1, h - 1);
        const size_t rowBytes = size_t(w) * size_t(format.fileBytes);
        const int n = part.c1 - part.c0;
        std::vector<uint8_t> out(size_t(part.r1 - part.r0 + 1) * size_t(n) * size_t(outBytes));
        LuminanceRows(format, raw.data() + size_t(first) * rowBytes, first, last - first + 1, w, h, part.r0, part.r1,
                      part.c0, part.c1, outBytes, out.data());
        for (int y = part.r0; y <= part.r1; ++y)
          for (int x = part.c0; x < part.c1; ++x) {
            uint32_t sum = 0;
            for (int j = -1; j <= 1; ++j)
              for (int i = -1; i <= 1; ++i) sum += uint32_t((2 - std::abs(i)) * (2 - std::abs(j))) * sample(x + i, y + j);
            const size_t k = size_t(y - part.r0) * size_t(n) + size_t(x - part.c0);
            if (outBytes == 1) {
              const int shift = depth - 8 + 4;
              const uint32_t expected = std::min<uint32_t>((sum + (1u << (shift - 1))) >> shift, 255);
              ASSERT_EQ(out[k], expected) << "depth " << depth << " at " << x << "," << y;
            } else {
              const uint32_t expected = std::min<uint32_t>(sum << (12 - depth), 0xFFFF);  // depths up to 12
              ASSERT_EQ(uint32_t(out[2 * k] | out[2 * k + 1] << 8), expected)
                  << "depth " << depth << " at " << x << "," << y << " (16-bit)";
            }
          }
      }
    }
  }
}

TEST(ColourVideo, MultiPointStacksTheLuminanceAndKeepsTheColours) {
  const int kW = 160, kH = 128;
  sertest::SyntheticSun sun(kW, kH, 3);
  const double tint[3] = {1.0, 0.7, 0.4};
  std::vector<Frame> frames;
  for (int f = 0; f < 8; ++f) {
    const int dx = f % 3 - 1, dy = f % 2;
    const double level = f == 0 ? 4095 : 3900;
    frames.push_back(Capture(8, kW, kH, [&](int x, int y, int c) {
      return int(std::lround(level * tint[c] * sun.Brightness(x - dx, y - dy)));
    }));
  }
  TempFile file("multi_point_colour.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), ColourHeader(8, kW, kH, 12, 8), frames));
  std::vector<uint8_t> outputs[2];
  const char* algorithms[2] = {"Features in ROI", "Multi-point"};
  for (int a = 0; a < 2; ++a) {
    SER_Reader reader;
    ASSERT_TRUE(reader.Open(file.c_str())) << reader.ErrorText();
    StackingInput input;
    input.settings = MakePreferences("All frames", 1);
    CopyText(input.settings.AlignmentAlgorithm, algorithms[a]);
    input.alignmentRegion = Region(30, 30, 100, 68);
    outputs[a].resize(reader.FrameSize());
    Recorder recorder;
    ASSERT_EQ(RunStackingJob(reader, input, outputs[a].data(), recorder.MakeReporter()), 8) << algorithms[a];
    if (a == 1) {
      ASSERT_EQ(recorder.LinesStartingWith("Multi-point alignment: ").size(), 1u);
      EXPECT_EQ(recorder.LinesStartingWith("Multi-point alignment: no structure").size(), 0u);
      EXPECT_EQ(recorder.LinesStartingWith("Multi-point alignment: a single").size(), 0u);
    }
  }
  // The colours (differences between channels) are the whole-frame
  // stack's; the levels differ only where the points' finer alignment moved
  // the detail.
  double levelDifference = 0;
  int colourDifference = 0, pixels = 0;
  for (int y = 12; y < kH - 12; ++y)
    for (int x = 12; x < kW - 12; ++x) {
      const uint8_t* p0 = &outputs[0][(size_t(y) * kW + size_t(x)) * 3];
      const uint8_t* p1 = &outputs[1][(size_t(y) * kW + size_t(x)) * 3];
      if (std::min({p0[0], p0[1], p0[2], p1[0], p1[1], p1[2]}) == 0) continue;  // clipped at black
      for (int c = 0; c < 2; ++c)
        colourDifference = std::max(colourDifference, std::abs((p1[c] - p1[c + 1]) - (p0[c] - p0[c + 1])));
      levelDifference += std::abs((p1[0] + 2 * p1[1] + p1[2]) - (p0[0] + 2 * p0[1] + p0[2])) / 4.0;
      ++pixels;
    }
  ASSERT_GT(pixels, 1000);
  EXPECT_LE(colourDifference, 2);
  EXPECT_LT(levelDifference / pixels, 1.5);
  const size_t centre = (size_t(kH / 2) * kW + size_t(kW / 2)) * 3;
  EXPECT_GT(outputs[1][centre], outputs[1][centre + 1] + 20);  // still warm: red over green over blue
  EXPECT_GT(outputs[1][centre + 1], outputs[1][centre + 2] + 20);
}
