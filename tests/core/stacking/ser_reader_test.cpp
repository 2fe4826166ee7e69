/*
 * Checks how SER files are recognised, opened, read and cropped by SER_Reader, using temporary
 * files built with the sertest helpers. Open is tested on malformed headers, on headers that claim
 * more frames or memory than the file or the limit allows, and on very large fields. Reading tests
 * cover frame order, end of file, Rewind, 16-bit samples and cut-short data. A final test stacks
 * one frame lying more than 4 GB into a sparse file.
 */
#include "core/stacking/ser_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "stacking_fixture.h"

using namespace stackingtest;
using sertest::Frame;
using sertest::SerHeader;
using sertest::TempFile;

// The match is on ".ser" anywhere in the path, directory names included, and upper case does not
// match. Bare "ser" without the dot, the empty string and null are all refused.
TEST(IsSerFile, MatchesDotSerAnywhereCaseSensitive) {
  struct Case {
    const char* path;
    bool expected;
  } cases[] = {
      {"/data/sun.ser", true},       {"/data/sun.SER", false},       {"/data/sun.ser.bak", true},
      {"/my.ser.d/image.png", true}, {"/data/sun.png", false},       {"ser", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSerFile(c.path), c.expected) << c.path;
  EXPECT_FALSE(IsSerFile(nullptr));
}

TEST(SerReaderOpen, RefusesMalformedFilesWithTheirMessage) {
  SerHeader good = Header(4, 3, 8, 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // Builds a valid header with one field changed and adds 12 bytes of frame data, so that only the
  // changed field can cause the refusal.
  auto with = [&](auto change) {
    SerHeader h = good;
    change(h);
    std::vector<uint8_t> bytes = sertest::MakeHeader(h);
    bytes.resize(bytes.size() + 12, 7);
    return bytes;
  };
  std::vector<uint8_t> shortHeader = sertest::MakeHeader(good);
  // Cutting the header to 100 bytes leaves it shorter than a full header.
  shortHeader.resize(100);
  // Colour IDs 16 and 19 are refused by name, and 12 as unknown. In depth17_bayer the comma
  // operator sets both the depth and colour ID 8.
  Case cases[] = {
      {"short_header", shortHeader, "Not a valid SER file."},
      {"empty", {}, "Not a valid SER file."},
      {"wrong_id", with([](SerHeader& h) { h.fileId = "LUCAM-RECORDEX"; }), "Not a valid SER file."},
      {"cyym", with([](SerHeader& h) { h.colorId = 16; }),
       "Colour pattern CYYM is not supported: only RGGB, GRBG, GBRG, BGGR, RGB and BGR are."},
      {"myyc", with([](SerHeader& h) { h.colorId = 19; }),
       "Colour pattern MYYC is not supported: only RGGB, GRBG, GBRG, BGGR, RGB and BGR are."},
      {"unknown_colour", with([](SerHeader& h) { h.colorId = 12; }),
       "Unknown colour pattern (ColorID 12): only monochrome, RGGB, GRBG, GBRG, BGGR, RGB and BGR are supported."},
      {"depth7", with([](SerHeader& h) { h.depth = 7; }),
       "Only 8 to 16-bit files are supported (this one declares 7 bits)."},
      {"depth17_bayer", with([](SerHeader& h) { h.depth = 17, h.colorId = 8; }),
       "Only 8 to 16-bit files are supported (this one declares 17 bits)."},
      {"zero_width", with([](SerHeader& h) { h.width = 0; }), "Not a valid SER file."},
      {"zero_height", with([](SerHeader& h) { h.height = 0; }), "Not a valid SER file."},
      {"negative_width", with([](SerHeader& h) { h.width = -640; }), "Not a valid SER file."},
      {"negative_frames", with([](SerHeader& h) { h.frameCount = -1; }), "Not a valid SER file."},
  };
  // Every refusal must leave the reader closed and without a sample buffer, not half open.
  for (const Case& c : cases) {
    TempFile file(std::string(c.name) + ".ser");
    ASSERT_TRUE(sertest::WriteBytes(file.path(), c.bytes));
    SER_Reader reader;
    EXPECT_FALSE(reader.Open(file.c_str())) << c.name;
    EXPECT_EQ(reader.ErrorText(), c.message) << c.name;
    EXPECT_FALSE(reader.IsOpen()) << c.name;
    EXPECT_EQ(reader.SampleBuffer(), nullptr) << c.name;
  }
}

TEST(SerReaderOpen, MissingFileNamesThePath) {
  SER_Reader reader;
  EXPECT_FALSE(reader.Open("/nonexistent/dir/video.ser"));
  // The error quotes the path exactly as it was given.
  EXPECT_EQ(reader.ErrorText(), "Unable to open '/nonexistent/dir/video.ser'");
}

TEST(SerReaderOpen, ReadsFullHeaderValuesAndIgnoresEndianFlag) {
  // 40000 frames declared: the count must not be read as a 16-bit number.
  SerHeader h = Header(70000, 1, 16, 40000);
  h.littleEndian = 0;
  TempFile file("big_header.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), h, {}));
  SER_Reader reader;
  ASSERT_TRUE(reader.Open(file.c_str())) << reader.ErrorText();
  // Width 70000 would also be wrong if it were read as 16 bits.
  EXPECT_EQ(reader.Width(), 70000);
  EXPECT_EQ(reader.Height(), 1);
  EXPECT_EQ(reader.ClaimedFrameCount(), 40000);
  EXPECT_EQ(reader.FrameCount(), 0);  // the file holds none of them
  EXPECT_EQ(reader.BytesPerSample(), 2);
  // FrameSize counts RGB output bytes (70000 x 3), while frames in the file step by 140000 bytes
  // (70000 pixels x 2 bytes), so both strides are checked.
  EXPECT_EQ(reader.FrameSize(), size_t(70000) * 3);
  EXPECT_EQ(reader.FrameOffset(39999), 178u + uint64_t(39999) * 140000);
  reader.Close();
  EXPECT_EQ(reader.Width(), 70000);  // the geometry stays after closing
  EXPECT_EQ(reader.Path(), file.path());
}

TEST(SerReaderOpen, LyingHeadersAreHeldToWhatTheFileHoldsQuicklyAndInLittleMemory) {
  struct Case {
    const char* name;
    SerHeader header;
    size_t frameBytesWritten;
    bool opens;
    int frames;  // used
  } cases[] = {
      // 65536 x 65536 pixels over a file of 384 KB: no such memory is taken.
      {"huge_frame_short_file", Header(65536, 65536, 8, 1), 384 * 1024, false, 0},
      {"thirty_thousand_over_ten", Header(16, 8, 8, 30000), 10 * 16 * 8, true, 10},
      {"two_billion_over_three", Header(16, 8, 16, 2000000000), 3 * 16 * 8 * 2, true, 3},
      {"last_frame_cut_short", Header(16, 8, 8, 5), 2 * 16 * 8 + 7, true, 3},
      {"header_only", Header(16, 8, 8, 200), 0, true, 0},
  };
  // The frames counted are those that begin inside the file. Two full 128-byte frames plus 7 bytes
  // count as 3, and 768 bytes of 256-byte 16-bit frames also count as 3. ClaimedFrameCount still
  // reports the header's figure.
  for (const Case& c : cases) {
    TempFile file(std::string(c.name) + ".ser");
    std::vector<uint8_t> bytes = sertest::MakeHeader(c.header);
    bytes.resize(bytes.size() + c.frameBytesWritten, 9);
    ASSERT_TRUE(sertest::WriteBytes(file.path(), bytes));
    SER_Reader reader;
    ASSERT_EQ(reader.Open(file.c_str()), c.opens) << c.name;
    if (!c.opens) {
      // Only the start of the message is checked, because the part naming the allowed memory
      // depends on the machine.
      EXPECT_EQ(reader.ErrorText().rfind("Frames of 65536 x 65536 pixels need 28.0 GB of memory", 0), 0u)
          << c.name << ": " << reader.ErrorText();
      continue;
    }
    EXPECT_EQ(reader.FrameCount(), c.frames) << c.name;
    EXPECT_EQ(reader.ClaimedFrameCount(), c.header.frameCount) << c.name;
  }
}

TEST(SerReaderOpen, AJobTooLargeForTheMemoryLimitIsRefused) {
  TempFile file("limit.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(100, 100, 8, 1), {Flat(100, 100, 5)}));
  SER_Reader reader;
  // 100 x 100 x 7 = 70000 bytes. One byte below that is refused, and exactly 70000 opens. Both
  // figures print as 68 KB because 70000 / 1024 is 68.4 and is rounded down.
  reader.SetMemoryLimit(100 * 100 * 7 - 1);  // sums and RGB result need 7 bytes a pixel
  EXPECT_FALSE(reader.Open(file.c_str()));
  EXPECT_EQ(reader.ErrorText(), "Frames of 100 x 100 pixels need 68 KB of memory to stack; 68 KB may be used");
  reader.SetMemoryLimit(100 * 100 * 7);
  EXPECT_TRUE(reader.Open(file.c_str()));
}

TEST(SerReaderOpen, AnOversizedHeaderSaysHowMuchMemoryItWouldNeed) {
  struct Case { int width, height; uint64_t limit; const char* message; };
  // 20000 x 10000 x 7 bytes is 1.3 GB and 65536 x 65536 x 7 is exactly 28.0 GB. Limits of 2^30, 3
  // x 2^29 and 100 x 2^20 bytes print as 1.0 GB, 1.5 GB and 100 MB. The INT_MAX case needs more
  // than 2^64 bytes, so its figure must not come from a 64-bit byte count that wraps.
  const Case cases[] = {
      {20000, 10000, uint64_t(1) << 30,
       "Frames of 20000 x 10000 pixels need 1.3 GB of memory to stack; 1.0 GB may be used"},
      {65536, 65536, uint64_t(3) << 29,
       "Frames of 65536 x 65536 pixels need 28.0 GB of memory to stack; 1.5 GB may be used"},
      {INT_MAX, INT_MAX, uint64_t(100) << 20,
       "Frames of 2147483647 x 2147483647 pixels need 30064771044.0 GB of memory to stack; 100 MB may be used"},
  };
  for (const Case& c : cases) {
    TempFile file("oversized.ser");
    // A header alone, with zero frames, is enough to trigger the memory refusal.
    ASSERT_TRUE(sertest::WriteSer(file.path(), Header(c.width, c.height, 8, 0), {}));
    SER_Reader reader;
    reader.SetMemoryLimit(c.limit);
    EXPECT_FALSE(reader.Open(file.c_str())) << c.width;
    EXPECT_EQ(reader.ErrorText(), c.message);
  }
  // Without a limit set, half the machine's memory may be taken.
  TempFile file("huge.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(INT_MAX, INT_MAX, 8, 0), {}));
  SER_Reader reader;
  EXPECT_FALSE(reader.Open(file.c_str()));
  EXPECT_EQ(reader.ErrorText().rfind("Frames of 2147483647 x 2147483647 pixels need 30064771044.0 GB", 0), 0u)
      << reader.ErrorText();
}

TEST(SerReaderOpen, FileWithoutFramesOpensAndHasNoFrame) {
  TempFile file("empty.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(8, 8, 8, 0), {}));
  SER_Reader reader;
  ASSERT_TRUE(reader.Open(file.c_str()));
  EXPECT_EQ(reader.FrameCount(), 0);
  std::vector<uint8_t> rgb(reader.FrameSize());
  // A return of 1 means no frame was delivered, and the error text says why.
  EXPECT_EQ(reader.ReadNextFrame(rgb.data()), 1);
  EXPECT_EQ(reader.ErrorText(), "No more frames.");
}

TEST(SerReaderReadNextFrame, DeliversFramesInOrderThenFailsAndRewinds) {
  const int w = 3, h = 2;
  std::vector<Frame> frames = {Flat(w, h, 10), Flat(w, h, 20), Flat(w, h, 30)};
  // Making one pixel of frame 1 different shows that pixels keep their order, not just a flat
  // value.
  frames[1][4] = 99;
  TempFile file("three.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(w, h, 8, 3), frames));
  SER_Reader reader;
  ASSERT_TRUE(reader.Open(file.c_str()));
  std::vector<uint8_t> rgb(reader.FrameSize());
  // The second round shows that Rewind lets the same frames be read again from the first.
  for (int round = 0; round < 2; ++round) {
    for (int f = 0; f < 3; ++f) {
      ASSERT_EQ(reader.ReadNextFrame(rgb.data()), 0);
      EXPECT_EQ(reader.FrameIndex(), f);
      for (int k = 0; k < w * h; ++k) {
        // Each 8-bit sample fills all three RGB bytes, and SampleBuffer keeps the raw samples.
        for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[3 * k + c], frames[f][k]) << "frame " << f << " pixel " << k;
        EXPECT_EQ(reader.SampleBuffer()[k], frames[f][k]);
      }
    }
    EXPECT_EQ(reader.ReadNextFrame(rgb.data()), 1);
    EXPECT_EQ(reader.ErrorText(), "No more frames.");
    reader.Rewind();
    EXPECT_EQ(reader.FrameIndex(), -1);
    // Rewind sets FrameIndex back to -1 and clears the sample buffer.
    for (int k = 0; k < w * h; ++k) EXPECT_EQ(reader.SampleBuffer()[k], 0u);
  }
}

TEST(SerReaderReadNextFrame, SixteenBitSampleShowsItsHighByte) {
  Frame frame = {0x1234, 0x00FF, 0xFF00, 0xABCD};
  TempFile file("sixteen.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(2, 2, 16, 1), {frame}));
  SER_Reader reader;
  ASSERT_TRUE(reader.Open(file.c_str()));
  std::vector<uint8_t> rgb(reader.FrameSize());
  ASSERT_EQ(reader.ReadNextFrame(rgb.data()), 0);
  // The output keeps the high byte (0x00FF gives 0x00, 0xFF00 gives 0xFF), and SampleBuffer keeps
  // the full 16-bit value.
  const uint8_t expected[] = {0x12, 0x00, 0xFF, 0xAB};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(rgb[3 * k], expected[k]);
    EXPECT_EQ(rgb[3 * k + 1], expected[k]);
    EXPECT_EQ(rgb[3 * k + 2], expected[k]);
    EXPECT_EQ(reader.SampleBuffer()[k], frame[k]);
  }
}

TEST(SerReaderReadNextFrame, MissingSamplesOfAShortFileReadAsZero) {
  // Frame 1 is cut after 2 samples and half of the third (16-bit).
  std::vector<Frame> frames = {Flat(2, 2, 0x4000), Flat(2, 2, 0x8000)};
  TempFile file("short.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(2, 2, 16, 3), frames, 178 + 8 + 5));
  SER_Reader reader;
  ASSERT_TRUE(reader.Open(file.c_str()));
  // Filling with 0x55 shows that the missing samples are written as zero rather than left alone.
  std::vector<uint8_t> rgb(reader.FrameSize(), 0x55);
  ASSERT_EQ(reader.ReadNextFrame(rgb.data()), 0);
  ASSERT_EQ(reader.ReadNextFrame(rgb.data()), 0);
  // 0x8000 has high byte 0x80. The third sample has only its low byte in the file, and it still
  // reads wholly as 0.
  const uint8_t expected[] = {0x80, 0x80, 0, 0};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(rgb[3 * k], expected[k]) << k;
  EXPECT_EQ(reader.SampleBuffer()[2], 0u);
  // Frame 2 lies wholly past the end: not a frame.
  EXPECT_EQ(reader.FrameCount(), 2);
  EXPECT_EQ(reader.ReadNextFrame(rgb.data()), 1);
}

TEST(SerReaderCropRegion, CopiesTheRegionAndLeavesPixelsOutsideTheFrameBlack) {
  TempFile file("crop.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(4, 3, 8, 1), {Flat(4, 3, 0)}));
  SER_Reader reader;
  ASSERT_TRUE(reader.Open(file.c_str()));
  std::vector<uint8_t> rgb(4 * 3 * 3);
  // Each pixel's three bytes hold its index plus one, so on a 4-wide image pixel (x,y) holds 4y +
  // x + 1.
  for (size_t k = 0; k < rgb.size(); ++k) rgb[k] = uint8_t(k / 3 + 1);  // pixel number + 1
  ASSERT_EQ(reader.CropRegion(rgb.data(), Region(1, 1, 2, 2), 4), 0);
  // Region (1,1,2,2) covers pixels 5, 6, 9 and 10, which hold 6, 7, 10 and 11.
  const uint8_t inside[] = {6, 7, 10, 11};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(reader.AlignmentMask()[3 * k + 2], inside[k]);
  ASSERT_EQ(reader.CropRegion(rgb.data(), Region(3, 2, 2, 2), 4), 0);
  // Region (3,2,2,2) keeps only pixel 11, which holds 12. The three parts outside the 4x3 frame
  // are zero.
  const uint8_t edge[] = {12, 0, 0, 0};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(reader.AlignmentMask()[3 * k], edge[k]);
  EXPECT_EQ(reader.MaskWidth(), 2);
  reader.Close();
  // Close releases the alignment mask.
  EXPECT_EQ(reader.AlignmentMask(), nullptr);
}

TEST(SerReaderStackFrames, ReadsFramesBeyondFourGigabytes) {
  // A sparse file of 4200 frames of 1 MB: only the last frame holds data,
  // at an offset past 2^32.
  const int w = 1024, h = 1024, n = 4200;
  TempFile file("large.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(w, h, 8, n), {}));
  // 178 + 4199 x 1048576 bytes, which is past 2^32, so any 32-bit offset would land on the wrong
  // data.
  const uint64_t last = 178 + uint64_t(n - 1) * w * h;
  ASSERT_GT(last, uint64_t(1) << 32);
  Frame pattern(size_t(w) * h);
  // k x 31 mod 251 gives bytes that vary from pixel to pixel, so a misplaced read cannot match by
  // chance.
  for (size_t k = 0; k < pattern.size(); ++k) pattern[k] = uint16_t(k * 31 % 251);
  std::vector<uint8_t> bytes = sertest::EncodeFrame(pattern, 8);
  FILE* f = std::fopen(file.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fseeko(f, off_t(last), SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);

  SER_Reader reader;
  ASSERT_TRUE(reader.Open(file.c_str()));
  EXPECT_EQ(reader.FrameOffset(n - 1), last);
  std::vector<uint8_t> out(reader.FrameSize());
  const int user[] = {n - 1};
  Recorder recorder;
  // A single user-picked frame is stacked with an empty region and no bestIndex pointer. Because
  // one frame is neither averaged nor shifted, the output equals the pattern.
  EXPECT_EQ(reader.StackFrames(MakePreferences(), out.data(), 10, Region(-1, -1, 0, 0), nullptr, 1, user,
                               recorder.MakeReporter()),
            1);
  for (size_t k = 0; k < pattern.size(); ++k) ASSERT_EQ(out[3 * k], pattern[k]) << k;
}
