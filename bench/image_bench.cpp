// Cost of turning a downloaded level picture (1280 x 960 JPEG) into a texture: through
// DecodeImage, and bare turbojpeg with a reused handle and buffer as the floor.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

#include "bench_pictures.h"
#include "foundation/image.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 960;

const std::vector<uint8_t>& LevelJpeg() {
  // Built on the first call and then shared, so both benchmarks decode the same bytes; each
  // fetches it before its timed loop, which keeps the encoding out of the figures.
  static const std::vector<uint8_t> jpeg = SyntheticJpeg(kWidth, kHeight);
  return jpeg;
}

void BM_DecodeImageJpeg(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = LevelJpeg();
  for (auto _ : state) {
    // Made afresh in each pass, so the cost of creating the texture is timed too.
    platform::TexturePtr texture = platform::DecodeImage(jpeg);
    if (!texture) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(texture->rgba.data());
  }
  // The rate counts compressed JPEG bytes, not decoded pixels.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(jpeg.size()));
}
BENCHMARK(BM_DecodeImageJpeg)->Unit(benchmark::kMillisecond);

void BM_BareTurboJpeg(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = LevelJpeg();
  tjhandle handle = tjInitDecompress();
  // Four bytes per RGBA pixel: 1280 * 960 * 4 = 4,915,200.
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  for (auto _ : state) {
    // Pitch 0 means rows packed without padding, here 5,120 bytes each, which the buffer's size
    // relies on.
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), rgba.data(), kWidth, 0, kHeight, TJPF_RGBA, 0) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(rgba.data());
  }
  tjDestroy(handle);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(jpeg.size()));
}
BENCHMARK(BM_BareTurboJpeg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
