// Level start from the file cache: both pictures through LevelLoader (memory cleared each
// time, frames run until the callback) against bare DecodeImage of the same two files (fresh
// buffers) and against bare turbojpeg decoding into reused buffers (the floor).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <turbojpeg.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app.h"
#include "bench_pictures.h"
#include "engine/all.h"
#include "gameplay/level_loader.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280;
constexpr int kHeight = 960;

// A level picture as the content server serves it.
std::vector<uint8_t> LevelJpeg(int seed) { return SyntheticJpeg(kWidth, kHeight, seed); }

// A game context on a temporary data folder holding the two cache files.
class CachedLevel {
 public:
  CachedLevel() {
    std::string pattern = (fs::temp_directory_path() / "tavrin-level-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    dir_ = pattern;
    for (const char* name : {"bench1a.jpg", "bench1b.jpg"}) {
      std::vector<uint8_t> bytes = LevelJpeg(name[6]);
      std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    app::Options o;
    o.headless = true;
    o.assetsDir = std::string(TAVRIN_SOURCE_DIR) + "/assets";
    o.dataDir = dir_.string();
    o.settings = {"content_base_url=http://127.0.0.1:9"};  // never reached: every file is cached
    std::string error;
    context = app::BuildContext(o, error);
    if (!context) throw std::runtime_error(error);
    context->log.SetEcho(false);
    context->engine->SetFixedStep(1.0 / 60);
    loader = context->engine->CreateObject("Game")->AddComponent<LevelLoader>();
    level = std::make_shared<classes::Level>();
    level->id = 1;
    level->ordre = 1;
    level->url1 = "bench1a.jpg";
    level->url2 = "bench1b.jpg";
  }
  ~CachedLevel() {
    context.reset();
    fs::remove_all(dir_);
  }
  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::unique_ptr<platform::Context> context;
  LevelLoader* loader = nullptr;
  classes::LevelPtr level;

 private:
  fs::path dir_;
};

void BM_LevelStartThroughLoader(benchmark::State& state) {
  CachedLevel cached;
  for (auto _ : state) {
    cached.level->image1 = nullptr;
    cached.level->image2 = nullptr;
    bool done = false, ok = false;
    cached.loader->LoadLevel(cached.level, [&](bool result) {
      done = true;
      ok = result;
    });
    for (int frames = 0; !done && frames < 100; ++frames) cached.context->engine->RunFrame();
    if (!ok) {
      state.SkipWithError("the level did not load from its cache files");
      break;
    }
    cached.context->log.Clear();  // keep the log from growing over the run
  }
}
BENCHMARK(BM_LevelStartThroughLoader)->Unit(benchmark::kMillisecond);

void BM_LevelStartBareDecode(benchmark::State& state) {
  CachedLevel cached;
  for (auto _ : state) {
    platform::TexturePtr first = platform::DecodeImage(cached.Read("bench1a.jpg"));
    platform::TexturePtr second = platform::DecodeImage(cached.Read("bench1b.jpg"));
    if (!first || !second) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(first->rgba.data());
    benchmark::DoNotOptimize(second->rgba.data());
  }
}
BENCHMARK(BM_LevelStartBareDecode)->Unit(benchmark::kMillisecond);

// The floor: the two files read and decoded by turbojpeg into buffers made once, which is what
// a level start from the cache cannot beat.
void BM_LevelStartBareDecodeIntoReusedBuffers(benchmark::State& state) {
  CachedLevel cached;
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
  std::vector<uint8_t> pixels[2];
  for (auto _ : state) {
    int i = 0;
    for (const char* name : {"bench1a.jpg", "bench1b.jpg"}) {
      std::vector<uint8_t> bytes = cached.Read(name);
      int w = 0, h = 0, sub = 0, space = 0;
      if (tjDecompressHeader3(handle.get(), bytes.data(), bytes.size(), &w, &h, &sub, &space) != 0) {
        state.SkipWithError("decode failed");
        return;
      }
      pixels[i].resize(size_t(w) * size_t(h) * 4);
      if (tjDecompress2(handle.get(), bytes.data(), bytes.size(), pixels[i].data(), w, 0, h, TJPF_RGBA, 0) != 0) {
        state.SkipWithError("decode failed");
        return;
      }
      benchmark::DoNotOptimize(pixels[i].data());
      ++i;
    }
  }
}
BENCHMARK(BM_LevelStartBareDecodeIntoReusedBuffers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
