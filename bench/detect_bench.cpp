// The change finder on pairs 2040, 2048 and 2056 wide, 1536 high: a textured picture and a
// copy with six edits, each saved as JPEG at a different quality. Beside it, when OpenCV is
// there, the plain pipeline (absdiff, blur, threshold, contours) on the same pairs as the
// yardstick. Each reports a median of 5 in wall time; run it pinned to a few cores.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#ifdef TAVRIN_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "bench_pictures.h"
#include "change.h"
#include "detect.h"
#include "picture.h"

namespace {

constexpr int kHeight = 1536;

struct Pair {
  levelgen::Picture a, b;
};

levelgen::Picture Decode(const std::vector<uint8_t>& jpeg) {
  std::string error;
  return levelgen::DecodePicture(jpeg, error);
}

const Pair& BenchPair(int width) {
  static std::map<int, Pair> pairs;
  auto [at, fresh] = pairs.try_emplace(width);
  if (fresh) {
    Pair& p = at->second;
    p.a = Decode(SyntheticJpeg(width, kHeight));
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
    p.b = Decode(levelgen::EncodeJpeg(edited.rgb, width, kHeight, 75, error));
  }
  return at->second;
}

double PeakResidentMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Widths(benchmark::internal::Benchmark* b) {
  for (int width : {2040, 2048, 2056}) b->Arg(width);
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

void BM_DetectPair(benchmark::State& state) {
  const Pair& pair = BenchPair(static_cast<int>(state.range(0)));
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
BENCHMARK(BM_DetectPair)->Apply(Widths);

// The change map alone (Lab, smoothing, Delta E): the part the audit also pays per level.
void BM_ChangeMap(benchmark::State& state) {
  const Pair& pair = BenchPair(static_cast<int>(state.range(0)));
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
BENCHMARK(BM_ChangeMap)->Apply(Widths);

#ifdef TAVRIN_BENCH_OPENCV
// The plain pipeline on the same decoded pair: per-channel absolute difference, grey, a
// 5 x 5 box blur, a fixed threshold and the outer contours' boxes. No perceptual colour, no
// noise estimate, no merging: what detection costs at its barest.
void BM_PlainPipeline(benchmark::State& state) {
  const Pair& pair = BenchPair(static_cast<int>(state.range(0)));
  const int w = pair.a.width, h = pair.a.height;
  const cv::Mat a(h, w, CV_8UC3, const_cast<uint8_t*>(pair.a.rgb.data()));
  const cv::Mat b(h, w, CV_8UC3, const_cast<uint8_t*>(pair.b.rgb.data()));
  std::vector<cv::Rect> boxes;
  for (auto _ : state) {
    cv::Mat diff, grey, smooth, binary;
    cv::absdiff(a, b, diff);
    cv::cvtColor(diff, grey, cv::COLOR_RGB2GRAY);
    cv::blur(grey, smooth, cv::Size(5, 5));
    cv::threshold(smooth, binary, 25, 255, cv::THRESH_BINARY);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    boxes.clear();
    for (const auto& contour : contours) boxes.push_back(cv::boundingRect(contour));
    benchmark::DoNotOptimize(boxes.data());
  }
  state.counters["places"] = static_cast<double>(boxes.size());
  state.counters["threads"] = cv::getNumThreads();
}
BENCHMARK(BM_PlainPipeline)->Apply(Widths);
#endif

}  // namespace

BENCHMARK_MAIN();
