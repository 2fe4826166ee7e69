/*
 * Tests CheckAnimatedPng on PNG byte strings built in memory. Chunk frames a body with its length
 * and CRC. Animated and Timed put together an animation from a header, an acTL declaring the frame
 * count, and pairs of fcTL and data chunks. Each case gives the frame count asked for and whether
 * the check must pass, and an error message must appear exactly when it fails.
 */
#include "core/animation/apng_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// Four bytes, most significant first: Be(1) gives three zero bytes, then 1.
std::string Be(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string Chunk(const std::string& type, const std::string& body) {
  const std::string typed = type + body;
  // The CRC covers the type and the body but not the length, as PNG requires.
  const uint32_t crc = uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size())));
  return Be(uint32_t(body.size())) + typed + Be(crc);
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
const std::string kHeader = Chunk("IHDR", Be(4) + Be(4) + std::string("\x08\x03\0\0\0", 5));

std::string Animated(int declared, int controls, bool end = true) {
  std::string png = kSignature + kHeader + Chunk("acTL", Be(uint32_t(declared)) + Be(0));
  // The first frame's data goes in IDAT and later frames' data in fdAT. The fcTL bodies are all
  // zero, so these frames carry no delay.
  for (int i = 0; i < controls; ++i) png += Chunk("fcTL", std::string(26, '\0')) + Chunk(i ? "fdAT" : "IDAT", "px");
  return end ? png + Chunk("IEND", "") : png;
}

// Frames shown for the delays given (milliseconds), as apngasm writes them.
std::string Timed(const std::vector<int>& delaysMs) {
  std::string png = kSignature + kHeader + Chunk("acTL", Be(uint32_t(delaysMs.size())) + Be(0));
  for (size_t i = 0; i < delaysMs.size(); ++i) {
    // Delay numerator, then denominator, two bytes each with the high byte first; 250 ms is
    // written as 250/1000. It sits after 20 zero bytes and is followed by 2 more, making the
    // 26-byte fcTL body.
    const std::string delay = {char(delaysMs[i] >> 8), char(delaysMs[i]), char(1000 >> 8), char(1000 & 255)};
    png += Chunk("fcTL", std::string(20, '\0') + delay + std::string(2, '\0')) + Chunk(i ? "fdAT" : "IDAT", "px");
  }
  return png + Chunk("IEND", "");
}

}  // namespace

TEST(AnimatedPngCheck, OnlyAWholeFileWithTheFramesAskedForPasses) {
  const std::string still = kSignature + kHeader + Chunk("IDAT", "px") + Chunk("IEND", "");
  std::string damaged = Animated(3, 3);
  // The byte 20 from the end lies in the last fdAT chunk's type, so that chunk's CRC no longer
  // matches.
  damaged[damaged.size() - 20] ^= 1;
  struct Case {
    const char* what;
    std::string bytes;
    int frames;
    bool fine;
  } cases[] = {
      {"three frames", Animated(3, 3), 3, true},
      {"one frame as a still PNG", still, 1, true},
      {"a still PNG for three frames", still, 3, false},
      {"cut short before IEND (a full disk)", Animated(3, 3, false), 3, false},
      {"cut inside a chunk", Animated(3, 3).substr(0, 90), 3, false},
      {"empty", "", 3, false},
      {"two frames of three", Animated(2, 2), 3, false},
      {"three frames at 250 ms", Timed({250, 250, 250}), 3, true},
      {"two identical frames of three merged, shown twice as long", Timed({500, 250}), 3, true},
      {"a frame of three missing (its time with it)", Timed({250, 250}), 3, false},
      {"two frames of three, the time of four", Timed({500, 500}), 3, false},
      {"more frames than asked for", Timed({250, 250, 250, 250}), 3, false},
      {"acTL and fcTL disagree", Animated(3, 2), 3, false},
      {"a damaged chunk", damaged, 3, false},
      {"data after IEND", Animated(3, 3) + "x", 3, false},
      {"IHDR not first", kSignature + Chunk("IDAT", "px") + kHeader + Chunk("IEND", ""), 1, false},
  };
  for (const Case& c : cases) {
    std::string error;
    // 250 is the delay asked for each frame. Timed({500, 250}) passes because its total of 750 ms
    // equals three frames of 250 ms, while Timed({500, 500}) totals 1000 ms and fails.
    EXPECT_EQ(CheckAnimatedPng(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), c.frames, 250, error),
              c.fine)
        << c.what << ": " << error;
    EXPECT_EQ(error.empty(), c.fine) << c.what;
  }
}
