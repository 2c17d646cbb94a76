// Cost of turning a downloaded level picture (1280 x 960 JPEG) into a texture: through
// DecodeImage, and bare turbojpeg with a reused handle and buffer as the floor.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

#include "platform/image.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 960;

// Gradients with some texture, compressed the way level pictures are served.
const std::vector<uint8_t>& LevelJpeg() {
  static const std::vector<uint8_t> jpeg = [] {
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        noise = noise * 1664525u + 1013904223u;
        uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
        p[0] = static_cast<uint8_t>(x * 255 / kWidth);
        p[1] = static_cast<uint8_t>(y * 255 / kHeight);
        p[2] = static_cast<uint8_t>(((x / 40 + y / 40) % 2 ? 200 : 60) + (noise >> 28));
      }
    }
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &buffer, &size, TJSAMP_420, 85, 0);
    std::vector<uint8_t> out(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(handle);
    return out;
  }();
  return jpeg;
}

void BM_DecodeImageJpeg(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = LevelJpeg();
  for (auto _ : state) {
    platform::TexturePtr texture = platform::DecodeImage(jpeg);
    if (!texture) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(texture->rgba.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(jpeg.size()));
}
BENCHMARK(BM_DecodeImageJpeg)->Unit(benchmark::kMillisecond);

void BM_BareTurboJpeg(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = LevelJpeg();
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  for (auto _ : state) {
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
