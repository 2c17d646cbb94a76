// One frame of the play screen with nine places, a tap included, and its draw list: what a
// player's device does 60 times a second during a level; at 1x and with the pictures zoomed
// in (argument: the zoom in tenths).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "data/data.h"
#include "engine/all.h"
#include "foundation/image.h"
#include "gameplay/game.h"
#include "gameplay/picture_zoom.h"

namespace fs = std::filesystem;

namespace {

std::string Places() {
  std::string out;
  for (int i = 0; i < 9; ++i) {
    float x = -0.4f + 0.1f * i, y = (i % 2 ? 0.2f : -0.2f);
    char buf[300];
    std::snprintf(buf, sizeof buf,
                  "%s{\"type\":%d,\"size\":{\"x\":0.06,\"y\":0.05},\"position\":{\"x\":%g,\"y\":%g,\"z\":0},"
                  "\"rotation\":{\"x\":0,\"y\":0,\"z\":0},\"scale\":{\"x\":1,\"y\":1,\"z\":1}}",
                  i ? "," : "", i % 3, x, y);
    out += buf;
  }
  return out;
}

void BM_PlayScreenFrame(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("tavrin-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "data");
  fs::copy(std::string(TAVRIN_SOURCE_DIR) + "/assets", dir / "assets", fs::copy_options::recursive);
  std::ofstream(dir / "assets/catalogue/categories.txt") << "{\"id\":1,\"imageName\":\"city\",\"price\":0}";
  std::ofstream(dir / "assets/catalogue/levels.txt")
      << "{\"id\":1,\"category_id\":1,\"url1\":\"a.png\",\"url2\":\"b.png\",\"points\":[" + Places() + "]}";
  auto png = platform::EncodePng(*platform::SolidTexture(1024, 768, 0x4477AAFF));
  for (const char* name : {"a.png", "b.png"})
    std::ofstream(dir / "data" / name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());

  app::Options o;
  o.headless = true;
  o.assetsDir = (dir / "assets").string();
  o.dataDir = (dir / "data").string();
  o.settings = {"geo_base_url=http://127.0.0.1:9", "tracking_base_url=http://127.0.0.1:9"};
  std::string error;
  auto ctx = app::BuildContext(o, error);
  if (!ctx) {
    state.SkipWithError(error.c_str());
    return;
  }
  ctx->log.SetEcho(false);
  engine::Engine& e = *ctx->engine;
  e.SetFixedStep(1.0 / 60);
  e.LoadSceneNow("Loader");
  for (int i = 0; i < 61; ++i) e.RunFrame();
  Game* game = e.Instantiate("CanvasGame")->GetComponent<Game>();
  game->StartLevel(data::getLevelWithId(1));
  for (int i = 0; i < 10 && !game->inGame; ++i) e.RunFrame();
  // Find the first place, then keep tapping it: each tap walks the whole tap targeting.
  engine::GameObject* marker = e.FindPath("CanvasGame(Clone)/Safe/Mask1/Image1/PointButton(Clone)");
  engine::Vector2 c[4];
  marker->rect.WorldCorners(c);
  engine::Vector2 centre{(c[0].x + c[2].x) / 2, e.screenHeight() - (c[0].y + c[2].y) / 2};
  if (state.range(0) != 10) {
    if (!game->zoomView) {
      state.SkipWithError("zoom is switched off");
      return;
    }
    // Zoomed around the place, which stays under the same screen point.
    engine::Vector2 local;
    e.FindPath("CanvasGame(Clone)/Safe/Mask1")->rect.ScreenToLocal({centre.x, e.screenHeight() - centre.y}, local);
    game->zoomView->ZoomAround(local, float(state.range(0)) / 10);
  }
  for (auto _ : state) {
    e.PointerDown(centre);
    e.PointerUp(centre);
    // Frames further apart than a double tap, so that every tap stays a tap.
    e.RunFrame(0.5);
    game->fOver = float(e.time()) + 100;  // the clock never runs out here
    engine::DrawList list = e.BuildDrawList();
    benchmark::DoNotOptimize(list.commands.size());
  }
  state.counters["frame_budget_ms"] = 16.7;
  ctx.reset();
  fs::remove_all(dir);
}
BENCHMARK(BM_PlayScreenFrame)->Arg(10)->Arg(25)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
