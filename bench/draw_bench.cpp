// Cost of drawing one frame in the window's renderer: a scene of 200 images and 50 text
// labels on SDL's software renderer (no display needed), steady, tweened and as a screen's
// first frame, at the default window size (540 wide) and a phone's (1080 x 1920), reported
// against the 16.7 ms budget of 60 frames a second.
#include <benchmark/benchmark.h>

#if __has_include(<SDL.h>)
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "frontend/sdl/renderer.h"
#include "services/context.h"

namespace {

constexpr double kBudgetMs = 1000.0 / 60;

// The game's services, the engine and a scene of 200 images and 50 labels; a software
// renderer on a surface.
class Fixture {
 public:
  // A portrait screen `width` pixels wide (16:9); the scene scales with it as in the game.
  // `direct`: the drawer is given the surface, so steady copies are blended straight into it.
  explicit Fixture(int width, bool direct = true) : width_(width), height_(width * 16 / 9) {
    context_.log.SetEcho(false);
    context_.resources = std::make_unique<platform::Resources>(TAVRIN_SOURCE_DIR "/assets");
    context_.engine = std::make_unique<engine::Engine>(context_.resources.get());
    engine().SetScreenSize(width_, height_);
    std::vector<engine::GameObject*> tops;
    ok_ = engine().BuildLayout(SceneJson(), "bench", nullptr, tops) && !tops.empty();
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, width_, height_, 32, SDL_PIXELFORMAT_RGBA32);
    renderer_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
    if (renderer_)
      drawer_ = std::make_unique<frontend::SdlRenderer>(renderer_, "", nullptr, direct ? surface_ : nullptr);
    ok_ = ok_ && drawer_ && drawer_->hasFont();
    label_ = tops.empty() ? nullptr : tops[0]->Find("Label0");
  }
  ~Fixture() {
    drawer_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
  }
  bool ok() const { return ok_; }
  engine::Engine& engine() { return *context_.engine; }
  frontend::SdlRenderer& drawer() { return *drawer_; }
  SDL_Renderer* sdl() { return renderer_; }
  SDL_Surface* surface() { return surface_; }
  engine::GameObject* label() { return label_; }

 private:
  static std::string SceneJson() {
    const char* sprites[] = {"ui/circle", "ui/star", "ui/panel", "ui/square", "ui/ring", "ui/key", "ui/hint"};
    std::string s =
        R"({"name":"Bench","rect":{"fill":true},"components":[{"type":"Image","color":"#1B2340"}],"children":[)";
    for (int i = 0; i < 200; ++i) {
      int col = i % 10, row = i / 10;
      const char* sprite = sprites[i % 7];
      s += R"({"name":"Image)" + std::to_string(i) + R"(","rect":{"anchor":[0,1],"pos":[)" +
           std::to_string(60 + col * 106) + "," + std::to_string(-60 - row * 92) + R"(],"size":[96,84]},)" +
           R"("components":[{"type":"Image","sprite":")" + sprite + R"(")" +
           (i % 7 == 2 ? R"(,"imageType":"sliced","sliceScale":0.5)" : "") + R"(,"color":"#FFE0B0"}]},)";
    }
    for (int i = 0; i < 50; ++i) {
      int col = i % 2, row = i / 2;
      std::string text = i % 5 == 0 ? "A longer label that wraps over two lines, number " + std::to_string(i)
                                    : "Label " + std::to_string(i);
      s += R"({"name":"Label)" + std::to_string(i) + R"(","rect":{"anchor":[0,1],"pos":[)" +
           std::to_string(280 + col * 520) + "," + std::to_string(-40 - row * 74) + R"(],"size":[500,70]},)" +
           R"("components":[{"type":"Text","text":")" + text + R"(","fontSize":)" + std::to_string(28 + (i % 4) * 6) +
           (i % 3 == 0 ? R"(,"bold":true)" : "") + R"(,"color":"#FFFFFF"}]})" + (i < 49 ? "," : "");
    }
    return s + "]}";
  }

  int width_, height_;
  platform::Context context_;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<frontend::SdlRenderer> drawer_;
  engine::GameObject* label_ = nullptr;
  bool ok_ = false;
};

// Wall time per frame, as a counter and as a share of the frame budget (1.0 = all of it).
class FrameTimer {
 public:
  FrameTimer() : start_(std::chrono::steady_clock::now()) {}
  // `leftOut`: seconds of the loop that are not the frame's.
  void Report(benchmark::State& state, const std::string& what, double leftOut = 0) const {
    double ms = (std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count() -
                 leftOut * 1000) /
                double(std::max<int64_t>(1, state.iterations()));
    state.counters["frame_ms"] = ms;
    state.counters["budget_share"] = ms / kBudgetMs;
    state.SetLabel(what + (ms <= kBudgetMs ? ", within" : ", over") + " the 16.7 ms budget");
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Steady state: every texture and text already made. The second argument: 0 draws every
// picture and text scaled and tinted (the first baseline), 1 draws drawn-size copies through
// SDL's blitter (the second), 2 blends the copies straight into the surface (the window's
// software renderer today).
void BM_DrawFrame(benchmark::State& state) {
  Fixture f(int(state.range(0)), state.range(1) == 2);
  if (!f.ok()) {
    state.SkipWithError("the scene, the software renderer or the font could not be set up");
    return;
  }
  f.drawer().SetDrawnSizeCopies(state.range(1) != 0);
  engine::DrawList list = f.engine().BuildDrawList();
  double now = 0;
  f.drawer().Draw(list, now);
  f.drawer().Draw(list, now);  // the second frame makes the copies
  FrameTimer timer;
  for (auto _ : state) {
    now += 1.0 / 60;
    f.drawer().Draw(list, now);
  }
  const char* how[] = {", scaled and tinted each draw", ", drawn-size copies through SDL's blitter",
                       ", drawn-size copies blended into the surface"};
  timer.Report(state, std::to_string(list.commands.size()) + " commands" + how[state.range(1)]);
}
BENCHMARK(BM_DrawFrame)->ArgsProduct({{540, 1080}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// The scene's list as one frame of a tween sees it: every picture scaled by `scale` about its
// own centre and every picture and text faded to `alpha` (the background stays as it is).
engine::DrawList Tweened(engine::DrawList list, float scale, float alpha) {
  for (size_t i = 1; i < list.commands.size(); ++i) {
    engine::DrawCommand& c = list.commands[i];
    c.color.a *= alpha;
    if (!c.texture || c.vertices.empty()) continue;
    float x0 = c.vertices[0].position.x, x1 = x0, y0 = c.vertices[0].position.y, y1 = y0;
    for (const engine::DrawVertex& v : c.vertices) {
      x0 = std::min(x0, v.position.x), x1 = std::max(x1, v.position.x);
      y0 = std::min(y0, v.position.y), y1 = std::max(y1, v.position.y);
    }
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    for (engine::DrawVertex& v : c.vertices) {
      v.position = {cx + (v.position.x - cx) * scale, cy + (v.position.y - cy) * scale};
      v.color.a *= alpha;
    }
  }
  return list;
}

// A frame of a tween: every picture's size and every picture's and text's colour change every
// frame (popups scaling in, fades), so nothing is steady and no drawn-size copy helps. The
// second argument: 0 through SDL's blitter (the drawer not given the surface), 1 scaled and
// tinted straight into the surface.
void BM_DrawTweenFrame(benchmark::State& state) {
  Fixture f(int(state.range(0)), state.range(1) == 1);
  if (!f.ok()) {
    state.SkipWithError("the scene, the software renderer or the font could not be set up");
    return;
  }
  const engine::DrawList list = f.engine().BuildDrawList();
  std::vector<engine::DrawList> frames;  // 24 steps of a tween, each unlike the one before
  for (int i = 0; i < 24; ++i) frames.push_back(Tweened(list, 0.7f + 0.0125f * float(i), 0.4f + 0.025f * float(i)));
  double now = 0;
  size_t next = 0;
  for (int i = 0; i < 2; ++i) f.drawer().Draw(frames[next++], now);  // every text rendered
  FrameTimer timer;
  for (auto _ : state) {
    now += 1.0 / 60;
    f.drawer().Draw(frames[next++ % frames.size()], now);
  }
  const char* how[] = {", through SDL's blitter", ", scaled and tinted into the surface"};
  timer.Report(state, "every picture scaled and faded" + std::string(how[state.range(1)]));
}
BENCHMARK(BM_DrawTweenFrame)->ArgsProduct({{540, 1080}, {0, 1}})->Unit(benchmark::kMillisecond);

// What a playing frame costs: the draw list is built again and one label (the clock) shows
// a new text every frame, so it is rendered anew.
void BM_BuildAndDrawFrameWithChangingText(benchmark::State& state) {
  Fixture f(int(state.range(0)));
  if (!f.ok() || !f.label()) {
    state.SkipWithError("the scene, the software renderer or the font could not be set up");
    return;
  }
  auto* clock = f.label()->GetComponent<engine::Text>();
  double now = 0;
  int tick = 0;
  f.drawer().Draw(f.engine().BuildDrawList(), now);
  FrameTimer timer;
  for (auto _ : state) {
    now += 1.0 / 60;
    clock->text = "00:" + std::to_string(10000 + tick++);
    f.drawer().Draw(f.engine().BuildDrawList(), now);
  }
  timer.Report(state, "one text new each frame");
}
BENCHMARK(BM_BuildAndDrawFrameWithChangingText)->Arg(540)->Arg(1080)->Unit(benchmark::kMillisecond);

// The first frame of a screen: every texture uploaded and every text rendered afresh. The
// second argument: 0 a screen after the first (the fonts, shared by every renderer and kept
// across screens, have their glyphs rendered), 1 the first screen after the game starts (the
// fonts closed before each frame, so every glyph is rendered and hinted too).
void BM_FirstFrame(benchmark::State& state) {
  Fixture f(int(state.range(0)));
  if (!f.ok()) {
    state.SkipWithError("the scene, the software renderer or the font could not be set up");
    return;
  }
  const bool cold = state.range(1) == 1;
  engine::DrawList list = f.engine().BuildDrawList();
  double closing = 0;  // seconds spent closing the fonts, left out of the frame's time
  FrameTimer timer;
  for (auto _ : state) {
    if (cold) {
      const auto start = std::chrono::steady_clock::now();
      frontend::SdlRenderer::CloseSharedFonts();
      closing += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    frontend::SdlRenderer fresh(f.sdl(), "", nullptr, f.surface());
    fresh.Draw(list, 0);
  }
  timer.Report(state, cold ? "the game's first screen: every texture, text and glyph made" : "every texture and text made",
               closing);
}
BENCHMARK(BM_FirstFrame)->ArgsProduct({{540, 1080}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

#else

namespace {
// Built without SDL (the benchmark program is not linked with the window's renderer).
void BM_DrawFrame(benchmark::State& state) {
  for (auto _ : state) {
  }
  state.SkipWithError("built without SDL: link this program with tavrin_sdl and SDL2 to measure drawing");
}
BENCHMARK(BM_DrawFrame);
}  // namespace

#endif

BENCHMARK_MAIN();
