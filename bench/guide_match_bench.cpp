// Guide template match on a 1936x1216 picture of the synthetic Sun: the
// quick search (correlation through FFTW, exact scores for the closest
// candidates) for square regions of 100, 200 and 300 pixels on the limb,
// the frame shifted by (7, -5); and, once each, the direct search of every
// candidate. Each run checks that it found the shift.
//
//   guide_match_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../tests/support/ser_writer.h"
#include "core/common/report.h"
#include "core/guiding/guide_template.h"

namespace {

constexpr int kWidth = 1936, kHeight = 1216, kShiftX = 7, kShiftY = -5;

std::vector<uint8_t> Picture(const sertest::SyntheticSun& sun, int dx, int dy) {
  const sertest::Frame grey = sun.Render(dx, dy, 0, 8);
  std::vector<uint8_t> rgb(grey.size() * 3);
  for (size_t k = 0; k < grey.size(); ++k) rgb[3 * k] = rgb[3 * k + 1] = rgb[3 * k + 2] = uint8_t(grey[k]);
  return rgb;
}

struct Scene {
  std::vector<uint8_t> reference, frame;
  Scene() {
    sertest::SyntheticSun sun(kWidth, kHeight, 5);
    reference = Picture(sun, 0, 0);
    frame = Picture(sun, kShiftX, kShiftY);
  }
};

const Scene& TheScene() {
  static const Scene scene;
  return scene;
}

// A square region of the given side across the limb, west of the centre.
ImageRegion LimbRegion(int side) {
  const int limbX = int(kWidth * 0.5 - kHeight * 0.36);
  return ImageRegion{limbX - side / 2, kHeight / 2 - side / 2, side, side};
}

void Run(benchmark::State& state, bool direct) {
  const Scene& scene = TheScene();
  GuideTemplate t;
  t.Capture(scene.reference.data(), kWidth, kHeight, LimbRegion(int(state.range(0))));
  GuideMatch match;
  for (auto _ : state) {
    if (direct)
      t.MatchDirect(scene.frame.data(), kWidth, kHeight, match, Reporter());
    else
      t.Match(scene.frame.data(), kWidth, kHeight, match, Reporter());
    benchmark::DoNotOptimize(match);
  }
  if (match.dx != kShiftX || match.dy != kShiftY) {
    fprintf(stderr, "wrong match: %d,%d\n", match.dx, match.dy);
    std::exit(1);
  }
  state.counters["score"] = match.score;
}

void BM_GuideMatch(benchmark::State& state) { Run(state, false); }
void BM_GuideMatchDirect(benchmark::State& state) { Run(state, true); }

}  // namespace

BENCHMARK(BM_GuideMatch)->Arg(100)->Arg(200)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuideMatchDirect)->Arg(100)->Arg(200)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
