// Resident memory over a long play: 100 levels downloaded one after another in one process
// (their two pictures from a content server on loopback, cached and decoded as the game does),
// printing the resident size every 10 levels against the bound the picture memory implies:
// the size at boot plus six levels of pictures plus 10 MB.
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "bench_pictures.h"
#include "engine/all.h"
#include "gameplay/level_loader.h"
#include "gameplay/picture_memory.h"

namespace {

constexpr int kWidth = 1280, kHeight = 960, kLevels = 100;

double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "tavrin-memory-curve-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;

  std::vector<std::vector<uint8_t>> pictures;
  for (int seed = 0; seed < 4; ++seed) pictures.push_back(SyntheticJpeg(kWidth, kHeight, seed));
  httplib::Server server;
  server.Get(R"(/Tavrins/Level/m(\d+)([ab])\.jpg)", [&](const httplib::Request& req, httplib::Response& res) {
    const auto& bytes = pictures[size_t(std::stoi(req.matches[1])) % pictures.size()];
    res.set_content(reinterpret_cast<const char*>(bytes.data()), bytes.size(), "image/jpeg");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });

  app::Options o;
  o.headless = true;
  o.assetsDir = std::string(TAVRIN_SOURCE_DIR) + "/assets";
  o.dataDir = dir.string();
  o.settings = {"content_base_url=http://127.0.0.1:" + std::to_string(port)};
  std::string error;
  auto context = app::BuildContext(o, error);
  if (!context) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  context->log.SetEcho(false);
  context->engine->SetFixedStep(1.0 / 60);
  auto* loader = context->engine->CreateObject("Game")->AddComponent<LevelLoader>();
  context->engine->RunFrame();

  const double boot = ResidentMb();
  const double level = 2.0 * kWidth * kHeight * 4 / (1024.0 * 1024.0);
  const double bound = boot + PictureMemory::kDefaultLevels * level + 10;
  std::printf("resident at boot %.1f MB; one level's pictures %.1f MB; bound %.1f MB\n", boot, level, bound);
  std::printf("%8s %12s %10s\n", "levels", "resident MB", "in memory");
  std::vector<classes::LevelPtr> catalogue;  // the catalogue holds every level, as the store does
  double worst = 0;
  for (int i = 1; i <= kLevels; ++i) {
    auto lv = std::make_shared<classes::Level>();
    lv->id = i;
    lv->ordre = i;
    lv->url1 = "m" + std::to_string(i) + "a.jpg";
    lv->url2 = "m" + std::to_string(i) + "b.jpg";
    catalogue.push_back(lv);
    bool done = false, ok = false;
    loader->LoadLevel(lv, [&](bool result) { done = true, ok = result; });
    // Frames at the pace of a real one, so that the downloads can arrive.
    for (int f = 0; !done && f < 600; ++f) {
      context->engine->RunFrame();
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!ok) {
      std::fprintf(stderr, "level %d did not load\n", i);
      for (auto& line : context->log.Since(0)) std::fprintf(stderr, "  %s\n", line.text.c_str());
      break;
    }
    context->log.Clear();
    double now = ResidentMb();
    worst = std::max(worst, now);
    if (i % 10 == 0) std::printf("%8d %12.1f %10d\n", i, now, PictureMemory::Instance().LevelsInMemory());
  }
  std::printf("highest %.1f MB: %s the bound of %.1f MB\n", worst, worst <= bound ? "within" : "over", bound);
  context.reset();
  server.stop();
  serving.join();
  fs::remove_all(dir);
  return 0;
}
