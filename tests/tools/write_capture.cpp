// Writes a synthetic SER video the way a capture program does: the header
// first with a frame count of 0, then the frames in chunks with pauses, and
// the real frame count last. With --count-first the final count is in the
// header from the start (as some capture programs write it). With
// --preallocate the file is also set to its final size before any frame is
// written, and the frames then fill it in place (as a copy over a network
// share often does).
//
//   qv_write_capture OUT.ser WIDTH HEIGHT FRAMES [--depth 8|16] [--delay-ms N]
//                    [--chunk FRAMES] [--colour] [--count-first] [--preallocate]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/ser_writer.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s OUT.ser WIDTH HEIGHT FRAMES [--depth 8|16] [--delay-ms N] [--chunk N] [--colour]\n",
            argv[0]);
    return 2;
  }
  std::string out = argv[1];
  sertest::SerHeader header;
  header.width = atoi(argv[2]);
  header.height = atoi(argv[3]);
  int frames = atoi(argv[4]);
  int delayMs = 0, chunk = 10;
  bool countFirst = false, preallocate = false;
  for (int i = 5; i < argc; ++i) {
    if (!strcmp(argv[i], "--depth") && i + 1 < argc) header.depth = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--delay-ms") && i + 1 < argc) delayMs = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--chunk") && i + 1 < argc) chunk = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--colour")) header.colorId = 100;
    else if (!strcmp(argv[i], "--count-first")) countFirst = true;
    else if (!strcmp(argv[i], "--preallocate")) countFirst = preallocate = true;
  }
  if (chunk < 1) chunk = 1;

  FILE* file = fopen(out.c_str(), "wb");
  if (!file) {
    perror(out.c_str());
    return 1;
  }
  if (countFirst) header.frameCount = frames;
  std::vector<uint8_t> bytes = sertest::MakeHeader(header);  // frame count 0 for now, unless --count-first
  fwrite(bytes.data(), 1, bytes.size(), file);
  fflush(file);
  if (preallocate) {
    const long long frameBytes = (long long)header.width * header.height * (header.depth / 8) *
                                 (header.colorId >= 100 ? 3 : 1);
    if (ftruncate(fileno(file), off_t(bytes.size() + frameBytes * frames)) != 0) {
      perror(out.c_str());
      return 1;
    }
  }

  sertest::SyntheticSun sun(header.width, header.height);
  sertest::Frame base = sun.Render(0, 0, 0, header.depth);
  for (int f = 0; f < frames; ++f) {
    // Small jitter, as seeing moves the image from frame to frame.
    int dx = (f * 7) % 5 - 2, dy = (f * 3) % 5 - 2;
    sertest::Frame frame(base.size());
    for (int y = 0; y < header.height; ++y)
      for (int x = 0; x < header.width; ++x) {
        int sx = std::clamp(x - dx, 0, header.width - 1), sy = std::clamp(y - dy, 0, header.height - 1);
        frame[size_t(y) * header.width + x] = base[size_t(sy) * header.width + sx];
      }
    std::vector<uint8_t> data = sertest::EncodeFrame(frame, header.depth);
    if (header.colorId >= 100) {
      // A colour video holds three samples a pixel (R, G, B).
      const size_t sample = size_t(header.depth / 8);
      std::vector<uint8_t> rgb;
      rgb.reserve(data.size() * 3);
      for (size_t k = 0; k < data.size(); k += sample)
        for (int c = 0; c < 3; ++c) rgb.insert(rgb.end(), data.begin() + k, data.begin() + k + sample);
      data.swap(rgb);
    }
    fwrite(data.data(), 1, data.size(), file);
    if ((f + 1) % chunk == 0) {
      fflush(file);
      if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
  }
  // The frame count goes in last, as a capture program closes its file.
  header.frameCount = frames;
  bytes = sertest::MakeHeader(header);
  fseek(file, 38, SEEK_SET);
  fwrite(bytes.data() + 38, 1, 4, file);
  return fclose(file) == 0 ? 0 : 1;
}
