// Writes a capture of the synthetic Sun as a 24-bit BMP, the scene moved by
// a fraction of a pixel or more, for guiding tests that make their captures
// from a mount's position: the file is written under a temporary name and
// renamed, as a capture program finishes a file. With --flat the picture is
// an empty sky (the Sun gone, or clouds).
//
//   qv_sky_capture OUT.bmp DX DY [--flat]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/ser_writer.h"

namespace {

constexpr int kWidth = 400, kHeight = 300;

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (8 * k));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s OUT.bmp DX DY [--flat]\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  const double dx = atof(argv[2]), dy = atof(argv[3]);
  const bool flat = argc > 4 && !strcmp(argv[4], "--flat");
  // A Sun larger than the frame: the frame shows a part of the disk and its limb.
  const sertest::SyntheticSun sun(kWidth * 2, kHeight * 2, 11);
  const size_t row = size_t(kWidth) * 3;  // a multiple of 4
  std::vector<uint8_t> file(54 + row * kHeight, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, uint32_t(file.size()));
  Put32(file, 10, 54);
  Put32(file, 14, 40);
  Put32(file, 18, kWidth);
  Put32(file, 22, kHeight);
  Put16(file, 26, 1);
  Put16(file, 28, 24);
  Put32(file, 34, uint32_t(row * kHeight));
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = file.data() + 54 + size_t(kHeight - 1 - y) * row;  // bottom-up
    for (int x = 0; x < kWidth; ++x) {
      const double v = flat ? 0.1 : sun.Brightness(x + kWidth * 0.15 - dx, y + kHeight * 0.5 - dy);
      p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = uint8_t(std::lround(std::min(1.0, std::max(0.0, v)) * 255));
    }
  }
  const std::string part = out + ".part";
  FILE* f = fopen(part.c_str(), "wb");
  if (!f || fwrite(file.data(), 1, file.size(), f) != file.size() || fclose(f) != 0) {
    fprintf(stderr, "cannot write %s\n", part.c_str());
    return 1;
  }
  return rename(part.c_str(), out.c_str()) == 0 ? 0 : 1;
}
