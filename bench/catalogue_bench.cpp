// A large catalogue: 10,000 levels in 100 categories, 9,900 of them finished. Measures the
// boot to the category screen, reading the level lines into records, and the return to the
// menu (beside the linear search it replaced, kept here as the reference). The boot from
// process start, at 100 to 100,000 levels, is bench/boot_bench.cpp.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "app/app.h"
#include "bench_catalogue.h"
#include "data/data.h"
#include "data/level_source.h"
#include "engine/all.h"
#include "foundation/json.h"
#include "screens/category_screen.h"
#include "ui/screen_singleton.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCategories = 100, kPerCategory = 100, kFinished = 9900;

// The assets with the large catalogue, and a data folder with 9,900 levels finished.
struct World {
  fs::path dir = fs::temp_directory_path() / ("tavrin-catalogue-bench-" + std::to_string(::getpid()));
  std::vector<std::string> levelLines;
  explicit World(int categories = kCategories, int perCategory = kPerCategory) {
    dir += "-" + std::to_string(categories);
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::copy(std::string(TAVRIN_SOURCE_DIR) + "/assets", dir / "assets", fs::copy_options::recursive);
    std::ofstream cats(dir / "assets/catalogue/categories.txt");
    for (int c = 1; c <= categories; ++c)
      cats << (c > 1 ? "\n" : "") << "{\"id\":" << c << ",\"imageName\":\"city\",\"price\":" << (c % 2 ? 0 : 5) << "}";
    std::ofstream levels(dir / "assets/catalogue/levels.txt");
    for (int id = 1; id <= categories * perCategory; ++id) {
      levelLines.push_back(LevelLine(id, (id - 1) / perCategory + 1));
      levels << (id > 1 ? "\n" : "") << levelLines.back();
    }
  }
  ~World() { fs::remove_all(dir); }
  std::unique_ptr<platform::Context> Context(std::string& error) const {
    app::Options o;
    o.headless = true;
    o.assetsDir = (dir / "assets").string();
    o.dataDir = (dir / "data").string();
    o.settings = {"geo_base_url=http://127.0.0.1:9", "tracking_base_url=http://127.0.0.1:9"};
    auto ctx = app::BuildContext(o, error);
    if (ctx) ctx->log.SetEcho(false);
    return ctx;
  }
};

const World& TheWorld() {
  static World world;
  return world;
}

void StoreFinished(platform::Context& ctx) {
  std::string ids;
  for (int id = 1; id <= kFinished; ++id) ids += (id > 1 ? "/" : "") + std::to_string(id);
  ctx.prefs->SetString("Finished_level", ids);
}

// Boots until the category screen is shown and the boot object is gone.
bool BootToMenu(engine::Engine& e, size_t categories = kCategories) {
  e.LoadSceneNow("Loader");
  for (int i = 0; i < 200; ++i) {
    e.RunFrame();
    if (Screen<CategoryScreen>() && Screen<CategoryScreen>()->gameObject()->activeInHierarchy() &&
        !e.FindPath("Loader"))
      return data::Categories().size() == categories;
  }
  return false;
}

void BM_BootToCategoryScreen(benchmark::State& state) {
  const World& world = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    std::string error;
    auto ctx = world.Context(error);
    if (!ctx) return state.SkipWithError(error.c_str());
    StoreFinished(*ctx);
    ctx->engine->SetFixedStep(1.0 / 60);
    state.ResumeTiming();
    if (!BootToMenu(*ctx->engine)) return state.SkipWithError("the category screen did not come");
    state.PauseTiming();
    ctx.reset();
    state.ResumeTiming();
  }
  state.counters["goal_ms"] = 200;
}
BENCHMARK(BM_BootToCategoryScreen)->Unit(benchmark::kMillisecond)->Iterations(5);

// Reading every level line into its record, as the boot does.
void BM_ReadLevelLines(benchmark::State& state) {
  const World& world = TheWorld();
  for (auto _ : state) {
    size_t points = 0;
    for (const std::string& line : world.levelLines) {
      classes::Level level;
      std::string error;
      if (!platform::FromJson(line, level, &error)) return state.SkipWithError(error.c_str());
      points += level.points.size();
    }
    benchmark::DoNotOptimize(points);
  }
  state.counters["per_level_us"] =
      benchmark::Counter(double(world.levelLines.size()) * 1e-6,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadLevelLines)->Unit(benchmark::kMillisecond);

// What the boot does with each level line now: the same check, keeping the id, the category
// and the texts' sizes (BM_ReadLevelLines is its baseline).
void BM_CheckLevelLines(benchmark::State& state) {
  const World& world = TheWorld();
  classes::Level scratch;
  for (auto _ : state) {
    int64_t ids = 0;
    for (const std::string& line : world.levelLines) {
      std::string error = level_source::CheckLine(line, scratch);
      if (!error.empty()) return state.SkipWithError(error.c_str());
      ids += scratch.id;
    }
    benchmark::DoNotOptimize(ids);
  }
  state.counters["per_level_us"] =
      benchmark::Counter(double(world.levelLines.size()) * 1e-6,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckLevelLines)->Unit(benchmark::kMillisecond);

// The category screen's own status walk as it was: the finished list searched for each level.
int ReferenceRefresh() {
  const auto& finished = data::LevelFinished().items();
  const auto& unlocked = data::CategoriesUnlocked().items();
  auto has = [](const auto& list, const auto& item) { return std::find(list.begin(), list.end(), item) != list.end(); };
  int shown = 0;
  for (const classes::CategoryPtr& cat : data::Categories()) {
    shown += !has(unlocked, cat);
    shown += std::all_of(cat->levels.begin(), cat->levels.end(), [&](auto& l) { return has(finished, l); });
    shown += int(std::count_if(cat->levels.begin(), cat->levels.end(), [&](auto& l) { return has(finished, l); }));
  }
  return shown;
}

// Back to the menu at the end of a level: the screen's refresh (every category's lock, its
// completion and progress shown) and the next level of a category looked up.
void BM_ReturnToMenu(benchmark::State& state) {
  const bool reference = state.range(0) == 1;
  std::string error;
  auto ctx = TheWorld().Context(error);
  if (!ctx) return state.SkipWithError(error.c_str());
  StoreFinished(*ctx);
  ctx->engine->SetFixedStep(1.0 / 60);
  if (!BootToMenu(*ctx->engine)) return state.SkipWithError("the category screen did not come");
  classes::CategoryPtr last = data::Categories().back();
  for (auto _ : state) {
    if (reference) {
      benchmark::DoNotOptimize(ReferenceRefresh());
      auto it = std::find_if(last->levels.begin(), last->levels.end(), [](auto& l) {
        const auto& f = data::LevelFinished().items();
        return std::find(f.begin(), f.end(), l) == f.end();
      });
      benchmark::DoNotOptimize(it);
    } else {
      CategoryScreen::RefreshScreen();
      benchmark::DoNotOptimize(data::getNextLevelInCategory(last));
    }
  }
  state.counters["goal_ms"] = 2;
  state.SetLabel(reference ? "reference: linear search, status only" : "the screen's refresh");
}
BENCHMARK(BM_ReturnToMenu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// An idle category screen's frame at 100, 1,000 and 10,000 categories: the frame logic alone
// (arg 1 = 0), and with the draw list built as the window builds it every frame (arg 1 = 1).
// The figures and their growth are in docs/performance.md.
void BM_CategoryScreenFrame(benchmark::State& state) {
  const int categories = int(state.range(0));
  const bool draw = state.range(1) == 1;
  static std::map<int, std::unique_ptr<World>> worlds;
  auto& world = worlds[categories];
  if (!world) world = std::make_unique<World>(categories, 2);
  std::string error;
  auto ctx = world->Context(error);
  if (!ctx) return state.SkipWithError(error.c_str());
  engine::Engine& e = *ctx->engine;
  e.SetFixedStep(1.0 / 60);
  e.SetScreenSize(540, 960);
  if (!BootToMenu(e, size_t(categories))) return state.SkipWithError("the category screen did not come");
  size_t commands = 0;
  for (auto _ : state) {
    e.RunFrame();
    if (draw) commands = e.BuildDrawList().commands.size();
  }
  benchmark::DoNotOptimize(commands);
  state.counters["goal_ms"] = 1;
  state.SetLabel(draw ? "frame logic and draw list" : "frame logic");
}
BENCHMARK(BM_CategoryScreenFrame)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
