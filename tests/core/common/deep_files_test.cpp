// 16-bit files: FITS written and read back, FITS inputs of every sample
// type from hand-made headers, malformed FITS refused with a message, and
// the 16-bit PNG.

#include "core/common/deep_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/image_files.h"

namespace {

// The process id keeps concurrent runs apart in the shared /tmp folder.
std::string TempPath(const std::string& name) {
  return "/tmp/quorvane_deep_" + std::to_string(getpid()) + "_" + name;
}

// A FITS file: the cards (80 characters each, END added), padded to 2880
// bytes, then the data bytes, padded too unless told.
std::string Fits(const std::vector<std::string>& cards, const std::string& data, bool pad = true) {
  std::string text;
  // Each card is padded with blanks or cut to exactly 80 characters.
  for (const std::string& card : cards) text += (card + std::string(80, ' ')).substr(0, 80);
  text += "END" + std::string(77, ' ');
  // Rounds the header up to a multiple of 2880 with blanks: six cards of 80 bytes, 480 in all,
  // become 2880.
  text.resize((text.size() + 2879) / 2880 * 2880, ' ');
  text += data;
  // Data is padded with zero bytes; pad false leaves the data short, as the cut-short case needs.
  if (pad) text.resize((text.size() + 2879) / 2880 * 2880, '\0');
  return text;
}

// Puts the key in 8 columns, then "= ", then the value right-aligned to column 30; a value over 20
// characters is not cut, and the min keeps the unsigned blank count from wrapping.
std::string Card(const char* key, const std::string& value) {
  std::string card = std::string(key) + std::string(8, ' ');
  card = card.substr(0, 8) + "= " + std::string(20 - std::min<size_t>(20, value.size()), ' ') + value;
  return card;
}

// Big-endian bytes of the values, each of the given width.
template <typename T>
std::string BigEndian(const std::vector<T>& values) {
  std::string out;
  for (T v : values) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    // Bytes go out from the last in memory to the first, which on a little-endian host gives the
    // big-endian order of FITS data.
    for (size_t i = sizeof(T); i-- > 0;) out.push_back(char(bytes[i]));
  }
  return out;
}

// frames 7 and captureTime are the values the NCOMBINE and DATE-OBS header checks look for.
DeepImage Image(int width, int height, int channels) {
  DeepImage image;
  image.width = width, image.height = height, image.channels = channels, image.frames = 7;
  image.captureTime = 1773916200;
  // k * 2621 mod 65536 spreads the samples over the whole 16-bit range, so a lost high or low byte
  // would change them.
  for (int k = 0; k < width * height * channels; ++k) image.samples.push_back(uint16_t(k * 2621 % 65536));
  return image;
}

}  // namespace

// Runs for grey and three-channel images and also reads the first 2880-byte header block to find
// the cards written from frames and captureTime.
TEST(DeepFiles, FitsWrittenIsReadBackUnchangedWithItsHeader) {
  for (int channels : {1, 3}) {
    const DeepImage image = Image(7, 5, channels);
    const std::string path = TempPath("round.fits");
    std::string error;
    ASSERT_TRUE(WriteDeepImageFile(path, image, error)) << error;
    DeepImage back;
    ASSERT_TRUE(ReadFitsFile(path, back, error)) << error;
    EXPECT_EQ(back.width, 7);
    EXPECT_EQ(back.height, 5);
    EXPECT_EQ(back.channels, channels);
    EXPECT_EQ(back.samples, image.samples);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(file);
    char header[2880] = {};
    ASSERT_EQ(std::fread(header, 1, sizeof header, file), sizeof header);
    std::fclose(file);
    const std::string text(header, sizeof header);
    EXPECT_NE(text.find("DATE-OBS= '2026-03-19T10:30:00'"), std::string::npos);
    EXPECT_NE(text.find("NCOMBINE=                    7"), std::string::npos);
    std::remove(path.c_str());
  }
}

// Each sample type of the format, with its scaling to 16 bits; rows are
// stored bottom first.
TEST(DeepFiles, FitsInputsOfEverySampleTypeBecomeSixteenBits) {
  // Expected samples are listed top row first while the data is stored bottom first: the 2 x 2
  // bytes 00 01 FE FF hold the bottom row 0, 1 and the top row 254, 255, which times 257 give
  // 254*257, 65535, 0, 257.
  struct Case {
    const char* what;
    std::string file;
    int channels;
    std::vector<uint16_t> expected;  // top row first
  } cases[] = {
      {"8-bit", Fits({Card("SIMPLE", "T"), Card("BITPIX", "8"), Card("NAXIS", "2"), Card("NAXIS1", "2"),
                      Card("NAXIS2", "2")},
                     std::string("\x00\x01\xFE\xFF", 4)),
       1, {254 * 257, 65535, 0, 257}},
      {"16-bit unsigned by BZERO",
       Fits({Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "2"), Card("NAXIS1", "2"), Card("NAXIS2", "1"),
             Card("BZERO", "32768")},
            BigEndian<int16_t>({-32768, 32767})),
       1, {0, 65535}},
      {"16-bit scaled, negative held at 0",
       Fits({Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "2"), Card("NAXIS1", "3"), Card("NAXIS2", "1"),
             Card("BSCALE", "2"), Card("BZERO", "10")},
            BigEndian<int16_t>({-20, 100, 500})),
       1, {0, 210, 1010}},
      {"32-bit beyond 16 bits, scaled to fit",
       Fits({Card("SIMPLE", "T"), Card("BITPIX", "32"), Card("NAXIS", "2"), Card("NAXIS1", "2"), Card("NAXIS2", "1")},
            BigEndian<int32_t>({131070, 65535})),
       1, {65535, 32768}},
      {"float within 0..1, three planes",
       Fits({Card("SIMPLE", "T"), Card("BITPIX", "-32"), Card("NAXIS", "3"), Card("NAXIS1", "1"), Card("NAXIS2", "1"),
             Card("NAXIS3", "3")},
            BigEndian<float>({1.0f, 0.5f, 0.0f})),
       3, {65535, 32768, 0}},
  };
  // BZERO 32768 maps -32768 and 32767 to 0 and 65535; BSCALE 2 with BZERO 10 maps -20, 100, 500 to
  // -30 held at 0, 210 and 1010; the 32-bit largest value 131070 becomes 65535 and 65535 becomes
  // 32768; floats 0..1 map to 0..65535.
  for (const Case& c : cases) {
    DeepImage image;
    std::string error;
    ASSERT_TRUE(ReadFitsMemory(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size(), image, error))
        << c.what << ": " << error;
    EXPECT_EQ(image.channels, c.channels) << c.what;
    EXPECT_EQ(image.samples, c.expected) << c.what;
  }
}

TEST(DeepFiles, MalformedFitsIsRefusedWithItsReason) {
  // The cut-short case has 3000 data bytes where 100 x 100 16-bit samples need 20000; the huge
  // case asks for 100000 x 100000 bytes and is refused before any data is read.
  const std::vector<std::string> grey16 = {Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "2"),
                                           Card("NAXIS1", "100"), Card("NAXIS2", "100")};
  struct Case {
    const char* what;
    std::string file;
    const char* message;
  } cases[] = {
      {"not FITS", "hello", "Not a FITS image: "},
      {"data cut short", Fits(grey16, std::string(3000, '\0'), false), "The image data is cut short"},
      {"64-bit samples",
       Fits({Card("SIMPLE", "T"), Card("BITPIX", "-64"), Card("NAXIS", "2"), Card("NAXIS1", "1"), Card("NAXIS2", "1")},
            std::string(8, '\0')),
       "Only 8, 16 and 32-bit integer and 32-bit float FITS images are supported (BITPIX -64)"},
      {"four planes",
       Fits({Card("SIMPLE", "T"), Card("BITPIX", "8"), Card("NAXIS", "3"), Card("NAXIS1", "1"), Card("NAXIS2", "1"),
             Card("NAXIS3", "4")},
            std::string(4, '\0')),
       "Only single FITS images of one plane (grey) or three (red, green, blue) are supported"},
      {"a cube of frames",
       Fits({Card("SIMPLE", "T"), Card("BITPIX", "8"), Card("NAXIS", "4"), Card("NAXIS1", "1"), Card("NAXIS2", "1"),
             Card("NAXIS3", "1"), Card("NAXIS4", "2")},
            std::string(2, '\0')),
       "Only single FITS images of one plane (grey) or three (red, green, blue) are supported"},
      {"huge", Fits({Card("SIMPLE", "T"), Card("BITPIX", "8"), Card("NAXIS", "2"), Card("NAXIS1", "100000"),
                     Card("NAXIS2", "100000")},
                    ""),
       "Out of memory"},
  };
  for (const Case& c : cases) {
    DeepImage image;
    std::string error;
    EXPECT_FALSE(ReadFitsMemory(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size(), image, error))
        << c.what;
    // Only the start of the error is compared, so details after the listed prefix may vary.
    EXPECT_EQ(error.compare(0, std::strlen(c.message), c.message), 0) << c.what << ": " << error;
    // A refused file leaves the image empty.
    EXPECT_TRUE(image.Empty()) << c.what;
  }
  DeepImage image;
  std::string error;
  EXPECT_FALSE(ReadFitsFile("/nonexistent/sun[1].fits", image, error));
  // A failed open puts the path, quoted, in the message prefix.
  EXPECT_EQ(error.rfind("Unable to read the FITS image '/nonexistent/sun[1].fits': ", 0), 0u) << error;
}

TEST(DeepFiles, SixteenBitPngKeepsItsSamples) {
  const DeepImage image = Image(4, 3, 3);
  const std::string path = TempPath("deep.png");
  std::string error;
  ASSERT_TRUE(WriteDeepImageFile(path, image, error)) << error;
  RgbImage back;  // this reader keeps the high byte of a 16-bit sample
  ASSERT_TRUE(ReadImageFile(path, back, error)) << error;
  ASSERT_EQ(back.rgb.size(), image.samples.size());
  // Each 16-bit sample written must come back as its high byte.
  for (size_t k = 0; k < image.samples.size(); ++k) EXPECT_EQ(back.rgb[k], image.samples[k] >> 8) << k;
  std::remove(path.c_str());
  // An unwritable folder fails with a message naming the path.
  EXPECT_FALSE(WriteDeepImageFile("/nonexistent/x.fits", image, error));
  EXPECT_EQ(error.rfind("Unable to write '/nonexistent/x.fits'", 0), 0u) << error;
}
