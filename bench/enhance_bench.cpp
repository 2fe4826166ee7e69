// Speed of the enhancement steps and of the whole processing chain, against a
// plain copy of the same image.
//
//   enhance_bench --benchmark_filter=1936

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/enhance/disk_detection.h"
#include "core/enhance/filters.h"
#include "core/enhance/pipeline.h"
#include "core/enhance/tone.h"
#include "core/common/cpu_features.h"

namespace {

using Image = std::vector<uint8_t>;

// Holds an interleaved image of three bytes a pixel, with all three channels equal, and the disk
// that was drawn into it.
struct Scene {
  int width, height;
  Image raw;
  DiskCircle disk;
};

// A grey disk of a third of the height on a noisy dark sky.
Scene MakeScene(int width, int height) {
  // The width is cast before multiplying so the byte count is worked out in size_t. The disk
  // starts empty and is set on the next line.
  Scene scene{width, height, Image(3 * static_cast<size_t>(width) * height), {}};
  // The centre sits off the middle by (17, -11) and the radius is a third of the height: at
  // 1936x1216 that is centre (985, 597), radius 405.
  scene.disk = DiskCircle{width / 2 + 17, height / 2 - 11, height / 3};
  // A fixed seed gives the same noise on every run.
  std::mt19937 random(1);
  std::uniform_int_distribution<int> noise(0, 15);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double dx = x - scene.disk.x, dy = y - scene.disk.y;
      double d = std::sqrt(dx * dx + dy * dy) / scene.disk.radius;
      // Inside the disk the level rises from 200 at the edge to 240 at the centre. Outside it
      // falls from 70 at the edge; at d = 1.5 it is 10 + int(60 / 21) = 12.
      int v = d < 1 ? 200 + static_cast<int>(40 * std::sqrt(1 - d * d)) : 10 + static_cast<int>(60 / (1 + 40 * (d - 1)));
      v += noise(random);
      uint8_t* p = &scene.raw[3 * (static_cast<size_t>(y) * width + x)];
      // With noise of up to 15 the centre can reach 255, so min keeps the value inside a byte.
      p[0] = p[1] = p[2] = static_cast<uint8_t>(std::min(v, 255));
    }
  return scene;
}

// Both scenes are built on the first call. Any size other than 1936x1216 gets the 4096x4096 scene.
const Scene& SceneOf(int width, int height) {
  static Scene small = MakeScene(1936, 1216);
  static Scene large = MakeScene(4096, 4096);
  return width == small.width && height == small.height ? small : large;
}

// Every entry is -1 with a larger centre, so the weights sum to one. For n = 3: 9 - 8 = 1. For n =
// 5: (33 - 24) / 9 = 1. Flat areas therefore keep their level.
SharpenPreset Kernel(int n) {
  SharpenPreset preset{};
  preset.dimension = n;
  preset.divisor = n == 5 ? 9.0f : 1.0f;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) preset.values[y][x] = -1.0f;
  preset.values[n / 2][n / 2] = n == 5 ? 33.0f : 9.0f;
  return preset;
}

// Uses the same contrast, gamma and colour values as the single-step benchmarks, so the chain can
// be compared with their sum.
LayerSettings ChainSettings(const DiskCircle& disk) {
  LayerSettings settings;
  settings.sharpenStrength = 1.0f;
  settings.contrast = 2.0f;
  settings.gamma = 0.5f;
  settings.red = 0.3f;
  settings.green = 0.5f;
  settings.blue = 0.7f;
  settings.disk = disk;
  return settings;
}

// Counts the input size each iteration, so the rates read directly against BM_Memcpy.
void SetBytes(benchmark::State& state, const Scene& scene) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(scene.raw.size()));
}

// A plain copy of the same bytes, as the baseline. ClobberMemory keeps the stores from being
// dropped.
void BM_Memcpy(benchmark::State& state) {
  const Scene& scene = SceneOf(state.range(0), state.range(1));
  Image out(scene.raw.size());
  for (auto _ : state) {
    std::memcpy(out.data(), scene.raw.data(), scene.raw.size());
    benchmark::ClobberMemory();
  }
  SetBytes(state, scene);
}

void BM_Sharpen3x3(benchmark::State& state) {
  const Scene& scene = SceneOf(state.range(0), state.range(1));
  // raw is always the source and out the destination, so every iteration gets the same input.
  Image out = scene.raw;
  const SharpenPreset preset = Kernel(3);
  for (auto _ : state) {
    Sharpen3x3(scene.raw.data(), out.data(), scene.width, scene.height, preset, 1.0f);
    benchmark::ClobberMemory();
  }
  SetBytes(state, scene);
}

void BM_Sharpen5x5(benchmark::State& state) {
  const Scene& scene = SceneOf(state.range(0), state.range(1));
  Image out = scene.raw;
  const SharpenPreset preset = Kernel(5);
  for (auto _ : state) {
    Sharpen5x5(scene.raw.data(), out.data(), scene.width, scene.height, preset, 1.0f);
    benchmark::ClobberMemory();
  }
  SetBytes(state, scene);
}

// The 5 × 5 sharpen with a strength that makes the weights fractional, so the
// sum runs in single precision.
void BM_Sharpen5x5Fractional(benchmark::State& state) {
  const Scene& scene = SceneOf(state.range(0), state.range(1));
  Image out = scene.raw;
  const SharpenPreset preset = Kernel(5);
  for (auto _ : state) {
    Sharpen5x5(scene.raw.data(), out.data(), scene.width, scene.height, preset, 1.1f);
    benchmark::ClobberMemory();
  }
  SetBytes(state, scene);
}

// The 5 × 5 sharpen with the vector instructions capped at range(2).
void BM_Sharpen5x5Level(benchmark::State& state) {
  const Scene& scene = SceneOf(state.range(0), state.range(1));
  Image out = scene.raw;
  const SharpenPreset preset = Kernel(5);
  // The third argument is cast straight to VectorLevel. If the cap cannot be met, the run is
  // reported as an error instead of being timed at another level.
  const auto level = static_cast<VectorLevel>(state.range(2));
  LimitVectorLevel(level);
  if (ActiveVectorLevel() != level) state.SkipWithError("level not supported");
  for (auto _ : state) {
    Sharpen5x5(scene.raw.data(), out.data(), scene.width, scene.height, preset, 1.0f);
    benchmark::ClobberMemory();
  }
  // Raises the cap back to Avx512Vbmi so later benchmarks in the process are not held down.
  LimitVectorLevel(VectorLevel::Avx512Vbmi);
  SetBytes(state, scene);
}

void BM_Median3x3(benchmark::State& state) {
  const Scene& scene = SceneOf(state.range(0), state.range(1));
  // The filter works on image in place, with work as scratch of the same size. Since image is
  // never reset, later iterations filter output that is already filtered.
  Image image = scene.raw, work(scene.raw.size());
  for (auto _ : state) {
    Median3x3(image.data(), scene.width, scene.height, work.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, scene);
}

void BM_Contrast(benchmark::State& state) {
  const Scene& scene = SceneOf(state.range(0), state.range(1));
  Image image = scene.raw;
  // Contrast and gamma take the disk's centre and radius. They change image in place, so their
  // effect builds up across iterations.
  const DiskCircle& d = scene.disk;
  for (auto _ : state) {
    ApplyContrast(image.data(), scene.width, scene.height, d.x, d.y, d.radius, 2.0f);
    benchmark::ClobberMemory();
  }
  SetBytes(state, scene);
}

void BM_Gamma(benchmark::State& state) {
  const Scene& scene = SceneOf(state.range(0), state.range(1));
  Image image = scene.raw;
  const DiskCircle& d = scene.disk;
  for (auto _ : state) {
    ApplyGamma(image.data(), scene.width, scene.height, d.x, d.y, d.radius, 0.5f);
    benchmark::ClobberMemory();
  }
  SetBytes(state, scene);
}

void BM_Colour(benchmark::State& state) {
  const Scene& scene = SceneOf(state.range(0), state.range(1));
  Image image = scene.raw;
  for (auto _ : state) {
    ApplyColour(image.data(), scene.width, scene.height, 0.3f, 0.5f, 0.7f);
    benchmark::ClobberMemory();
  }
  SetBytes(state, scene);
}

// The raw input is left untouched, so every iteration processes the same picture.
void BM_Chain(benchmark::State& state) {
  const Scene& scene = SceneOf(state.range(0), state.range(1));
  Image processed(scene.raw.size()), work(scene.raw.size());
  const SharpenPreset preset = Kernel(5);
  const LayerSettings settings = ChainSettings(scene.disk);
  for (auto _ : state) {
    ProcessLayerImage(scene.raw.data(), processed.data(), scene.width, scene.height, settings,
                      &preset, true, work.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, scene);
}

// With no byte count, only time is reported. DoNotOptimize keeps the detection from being dropped.
void BM_DetectDisk(benchmark::State& state) {
  const Scene& scene = SceneOf(state.range(0), state.range(1));
  Reporter quiet;
  for (auto _ : state) {
    LayerSettings settings;
    benchmark::DoNotOptimize(DetectDiskCircle(scene.raw.data(), scene.width, scene.height, 0.2f,
                                              0.7f, 0.2f, settings, quiet));
  }
}

// These sizes must match the two that SceneOf builds. Wall time is measured.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1936, 1216})->Args({4096, 4096})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_Memcpy)->Apply(Sizes);
BENCHMARK(BM_Sharpen3x3)->Apply(Sizes);
BENCHMARK(BM_Sharpen5x5)->Apply(Sizes);
BENCHMARK(BM_Sharpen5x5Fractional)->Apply(Sizes);
// Runs only at the small size, once for each of levels 0, 1 and 2.
BENCHMARK(BM_Sharpen5x5Level)
    ->Args({1936, 1216, 0})
    ->Args({1936, 1216, 1})
    ->Args({1936, 1216, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Median3x3)->Apply(Sizes);
BENCHMARK(BM_Contrast)->Apply(Sizes);
BENCHMARK(BM_Gamma)->Apply(Sizes);
BENCHMARK(BM_Colour)->Apply(Sizes);
BENCHMARK(BM_Chain)->Apply(Sizes);
BENCHMARK(BM_DetectDisk)->Apply(Sizes);

// Provides main, which reads flags such as --benchmark_filter.
BENCHMARK_MAIN();
