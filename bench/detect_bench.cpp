// The change finder on a 2048 x 1536 pair: a textured picture and a copy with six edits,
// each saved as JPEG at a different quality. Reports the places found and the process's
// peak resident memory next to the time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "change.h"
#include "detect.h"
#include "picture.h"

namespace {

constexpr int kWidth = 2048;
constexpr int kHeight = 1536;

struct Pair {
  levelgen::Picture a, b;
};

levelgen::Picture Decode(const std::vector<uint8_t>& jpeg) {
  std::string error;
  return levelgen::DecodePicture(jpeg, error);
}

const Pair& BenchPair() {
  static const Pair pair = [] {
    Pair p;
    p.a = Decode(SyntheticJpeg(kWidth, kHeight));
    levelgen::Picture edited = p.a;
    for (int k = 0; k < 6; ++k) {
      const double cx = 250 + 300.0 * k, cy = 300 + 160.0 * (k % 3), r = 40 + 8.0 * k;
      for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy + r); ++y) {
        for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r); ++x) {
          if (std::hypot(x - cx, y - cy) > r) continue;
          uint8_t* px = edited.At(x, y);
          px[0] = 240, px[1] = static_cast<uint8_t>(40 * k), px[2] = 30;
        }
      }
    }
    std::string error;
    p.b = Decode(levelgen::EncodeJpeg(edited.rgb, kWidth, kHeight, 75, error));
    return p;
  }();
  return pair;
}

double PeakResidentMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_DetectPair(benchmark::State& state) {
  const Pair& pair = BenchPair();
  levelgen::DetectResult result;
  for (auto _ : state) {
    std::string error;
    if (!levelgen::Detect(pair.a, pair.b, levelgen::DetectOptions{}, result, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(result.changes.data());
  }
  state.counters["places"] = static_cast<double>(result.changes.size());
  state.counters["peak_rss_MB"] = PeakResidentMb();
}
BENCHMARK(BM_DetectPair)->Unit(benchmark::kMillisecond);

// The change map alone (Lab, smoothing, Delta E): the part the audit also pays per level.
void BM_ChangeMap(benchmark::State& state) {
  const Pair& pair = BenchPair();
  for (auto _ : state) {
    levelgen::ChangeMap change;
    std::string error;
    if (!levelgen::MeasureChange(pair.a, pair.b, change, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(change.delta.data());
  }
  state.counters["peak_rss_MB"] = PeakResidentMb();
}
BENCHMARK(BM_ChangeMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
