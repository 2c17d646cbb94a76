// Resident memory over a long play, with pictures from a content server on loopback, cached and
// decoded as the game does: 100 levels of phone pictures one after another (resident size every
// 10 levels against the bound of six levels in memory), 20 levels of 4096 x 3072 pictures
// (against the bound in bytes), then one level of two 16384 x 16384 PNGs (peak resident before
// and after: the pixel budget refuses them from their headers), and the picture folder's size.
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "bench_pictures.h"
#include "engine/all.h"
#include "gameplay/level_loader.h"
#include "gameplay/picture_memory.h"
#include "support/large_png.h"

namespace {

constexpr int kWidth = 1280, kHeight = 960, kLevels = 100;
constexpr int kLargeWidth = 4096, kLargeHeight = 3072, kLargeLevels = 20;

double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The highest resident size of the process so far (VmHWM).
double PeakResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

double Mb(double bytes) { return bytes / (1024.0 * 1024.0); }

// Pixel bytes of the levels' pictures in memory, as the catalogue holds them.
double PictureMb(const std::vector<classes::LevelPtr>& levels) {
  double bytes = 0;
  for (auto& lv : levels) {
    if (lv->image1) bytes += double(lv->image1->rgba.capacity());
    if (lv->image2) bytes += double(lv->image2->rgba.capacity());
  }
  return Mb(bytes);
}

double FolderMb(const std::filesystem::path& folder) {
  double bytes = 0;
  std::error_code ec;
  for (auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file()) bytes += double(entry.file_size());
  return Mb(bytes);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "tavrin-memory-curve-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;

  // m<N>a.jpg / m<N>b.jpg: phone pictures; g<N>a.jpg / g<N>b.jpg: large ones; huge<a|b>.png.
  std::map<char, std::vector<std::vector<uint8_t>>> pictures;
  for (int seed = 0; seed < 4; ++seed) {
    pictures['m'].push_back(SyntheticJpeg(kWidth, kHeight, seed));
    pictures['g'].push_back(SyntheticJpeg(kLargeWidth, kLargeHeight, seed));
  }
  const std::vector<uint8_t> huge = LargePng(16384, 16384);
  httplib::Server server;
  server.Get(R"(/Tavrins/Level/([mg])(\d+)([ab])\.jpg)", [&](const httplib::Request& req, httplib::Response& res) {
    const auto& set = pictures[req.matches[1].str()[0]];
    const auto& bytes = set[size_t(std::stoi(req.matches[2])) % set.size()];
    res.set_content(reinterpret_cast<const char*>(bytes.data()), bytes.size(), "image/jpeg");
  });
  server.Get(R"(/Tavrins/Level/huge[ab]\.png)", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(reinterpret_cast<const char*>(huge.data()), huge.size(), "image/png");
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

  std::vector<classes::LevelPtr> catalogue;  // the catalogue holds every level, as the store does
  // Loads one level; false when it did not load. `quiet`: a failure is expected.
  auto load = [&](const std::string& a, const std::string& b, bool quiet = false) {
    auto lv = std::make_shared<classes::Level>();
    lv->id = int(catalogue.size()) + 1;
    lv->ordre = lv->id;
    lv->url1 = a;
    lv->url2 = b;
    catalogue.push_back(lv);
    bool done = false, ok = false;
    loader->LoadLevel(lv, [&](bool result) { done = true, ok = result; });
    // Frames at the pace of a real one, so that the downloads can arrive.
    for (int f = 0; !done && f < 600; ++f) {
      context->engine->RunFrame();
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!ok && !quiet) {
      std::fprintf(stderr, "level %d did not load\n", lv->id);
      for (auto& line : context->log.Since(0)) std::fprintf(stderr, "  %s\n", line.text.c_str());
    }
    if (ok || !quiet) context->log.Clear();
    return ok;
  };

  const double boot = ResidentMb();
  const double level = 2.0 * kWidth * kHeight * 4 / (1024.0 * 1024.0);
  const double bound = boot + PictureMemory::kDefaultLevels * level + 10;
  std::printf("resident at boot %.1f MB; one level's pictures %.1f MB; bound %.1f MB\n", boot, level, bound);
  std::printf("%8s %12s %10s\n", "levels", "resident MB", "in memory");
  double worst = 0;
  for (int i = 1; i <= kLevels; ++i) {
    if (!load("m" + std::to_string(i) + "a.jpg", "m" + std::to_string(i) + "b.jpg")) break;
    double now = ResidentMb();
    worst = std::max(worst, now);
    if (i % 10 == 0) std::printf("%8d %12.1f %10d\n", i, now, PictureMemory::Instance().LevelsInMemory());
  }
  std::printf("highest %.1f MB: %s the bound of %.1f MB\n", worst, worst <= bound ? "within" : "over", bound);

  // Large pictures: the bound in bytes holds before the bound in levels does. Beyond it the
  // pool keeps two released pictures' buffers for the next decode.
  const double start = ResidentMb();
  const double picture = Mb(double(kLargeWidth) * kLargeHeight * 4);
  const double byteBound = Mb(context->settings.GetDouble("picture_memory_bytes", 0));
  const double largeBound =
      start + (byteBound > 0 ? byteBound : PictureMemory::kDefaultLevels * 2 * picture) + 2 * picture + 10;
  std::printf("\n%d x %d pictures (%.1f MB each); picture memory bound %s; resident bound %.1f MB\n", kLargeWidth,
              kLargeHeight, picture, byteBound > 0 ? (std::to_string(int(byteBound)) + " MB").c_str() : "none",
              largeBound);
  std::printf("%8s %12s %12s %10s\n", "levels", "resident MB", "pictures MB", "in memory");
  worst = 0;
  for (int i = 1; i <= kLargeLevels; ++i) {
    if (!load("g" + std::to_string(i) + "a.jpg", "g" + std::to_string(i) + "b.jpg")) break;
    double now = ResidentMb();
    worst = std::max(worst, now);
    if (i % 4 == 0)
      std::printf("%8d %12.1f %12.1f %10d\n", i, now, PictureMb(catalogue), PictureMemory::Instance().LevelsInMemory());
  }
  std::printf("highest %.1f MB: %s the bound of %.1f MB\n", worst, worst <= largeBound ? "within" : "over", largeBound);

  // Two 16384 x 16384 PNGs of one level.
  const double peakBefore = PeakResidentMb();
  const bool hugeLoaded = load("hugea.png", "hugeb.png", true);
  std::string refusal;
  for (auto& line : context->log.Since(0))
    if (line.text.find("hugea.png is not a picture") != std::string::npos) refusal = line.text;
  context->log.Clear();
  std::printf("\none level of two 16384 x 16384 PNGs (%.0f KB each on the wire): %s\n", huge.size() / 1024.0,
              hugeLoaded ? "loaded" : "refused");
  if (!refusal.empty()) std::printf("  %s\n", refusal.c_str());
  std::printf("peak resident %.1f MB before it, %.1f MB after; resident now %.1f MB\n", peakBefore, PeakResidentMb(),
              ResidentMb());

  const double cacheBound = Mb(context->settings.GetDouble("picture_cache_bytes", 0));
  std::printf("\npicture folder %.1f MB; its bound %s\n", FolderMb(dir / LevelLoader::kPictureFolder),
              cacheBound > 0 ? (std::to_string(int(cacheBound)) + " MB").c_str() : "none");

  context.reset();
  server.stop();
  serving.join();
  fs::remove_all(dir);
  return 0;
}
