// The game in a browser page: the data folder loaded from the browser's storage, then the
// same context, scenes and drawing as the desktop window, one frame per animation frame of
// the page. The canvas fills the page; taps, pinches and the mouse reach the game as in the
// window, and sound plays through SDL_mixer as there (the page lets the browser's audio start
// at the player's first touch, as browsers ask).
//
// For the page and its tests the program exports:
//   tavrin_driver(json)  one command of the automation driver (find, tap, prefs, ...), its answer
//   tavrin_frames()      frames run so far
//   tavrin_frame_ms()    mean work time of the last 60 frames (events, game, draw, present)
//   tavrin_engine_ms()   the same for the game's frame alone
//   tavrin_music_arrived()  the page has written the music (fetched after the start) into the assets
//   tavrin_banner_arrived(file)  the page has written a banner (fetched after the start) into the
//                        assets, or given it up
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"
#include "engine/engine.h"
#include "frontend/headless/driver.h"
#include "frontend/sdl/audio.h"
#include "frontend/sdl/input.h"
#include "frontend/sdl/keyboard.h"
#include "frontend/sdl/renderer.h"
#include "screens/category_screen.h"
#include "services/web/browser_storage.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMaxFrameSeconds = 0.1;

struct Page {
  std::unique_ptr<platform::Context> ctx;
  app::Options options;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<frontend::SdlRenderer> drawer;
  std::unique_ptr<frontend::PointerInput> input;
  std::unique_ptr<frontend::KeyboardInput> keyboard;
  std::unique_ptr<frontend::SdlAudio> audio;
  std::unique_ptr<frontend::Driver> driver;
  Clock::time_point last;
  bool first = true;
  long long frames = 0;
  double workMs[60] = {};    // events, game frame, draw and present
  double engineMs[60] = {};  // the game frame alone
  std::string answer;        // the driver's last answer, handed to the page
  bool musicHere = false;    // the music comes after the start (the page writes it into the assets)
  bool hidden = false;       // the page is hidden: no game frames, as the window in the background
  bool resumed = false;      // shown again: the next frame counts none of the time away
  bool handedOver = false;   // the boot has handed over to the menus (the page is told once)
};
Page* g_page = nullptr;

void Fail(const std::string& text) {
  std::fprintf(stderr, "tavrin: %s\n", text.c_str());
  EM_ASM(
      {
        if (Module.onTavrinError) Module.onTavrinError(UTF8ToString($0));
      },
      text.c_str());
}

void UpdateSizes(Page& p) {
  int w = 1, h = 1, pw = 1, ph = 1;
  SDL_GetWindowSize(p.window, &w, &h);
  if (SDL_GetRendererOutputSize(p.renderer, &pw, &ph) != 0) pw = w, ph = h;
  w = std::max(1, w), h = std::max(1, h), pw = std::max(1, pw), ph = std::max(1, ph);
  p.ctx->engine->SetScreenSize(pw, ph);
  p.input->SetSizes(w, h, pw, ph);
}

// The canvas follows the page's size (a phone turned, the address bar shown or hidden).
void FollowPageSize(Page& p) {
  double cssW = 0, cssH = 0;
  emscripten_get_element_css_size("#canvas", &cssW, &cssH);
  int w = std::max(1, int(cssW)), h = std::max(1, int(cssH));
  int cw = 0, ch = 0;
  SDL_GetWindowSize(p.window, &cw, &ch);
  if (w != cw || h != ch) SDL_SetWindowSize(p.window, w, h);
  UpdateSizes(p);
}

// A hidden page (another tab, the phone's home screen) runs no game frame, as the window in
// the background: browsers stop a hidden page's animation frames anyway; this holds where one
// still comes, and the first frame back counts 1/60 s, not the time away. It is the app in
// the background too: a level in play comes back paused.
EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* event, void*) {
  Page& p = *g_page;
  bool hidden = event->hidden != 0;
  if (hidden == p.hidden) return EM_FALSE;
  p.hidden = hidden;
  if (!hidden) p.resumed = true;
  if (hidden && p.ctx && p.ctx->engine) p.ctx->engine->WentToBackground();
  if (p.ctx)
    p.ctx->log.Write(platform::LogLevel::Info,
                     hidden ? "Page: hidden, frames stopped" : "Page: shown again, frames resumed");
  return EM_FALSE;
}

void Frame(void*) {
  Page& p = *g_page;
  if (p.hidden) return;
  auto start = Clock::now();
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    if (!p.input->Handle(ev)) p.keyboard->Handle(ev);
  }
  FollowPageSize(p);
  double dt = p.first || p.resumed ? 1.0 / 60 : std::chrono::duration<double>(start - p.last).count();
  p.first = false;
  p.resumed = false;
  p.last = start;
  auto engineStart = Clock::now();
  p.ctx->engine->RunFrame(std::clamp(dt, 0.0, kMaxFrameSeconds));
  p.engineMs[p.frames % 60] = std::chrono::duration<double, std::milli>(Clock::now() - engineStart).count();
  if (p.musicHere) p.audio->FollowMusic(*p.ctx->engine);
  // The boot object is gone: the menus are on. The page fetches what can wait until then.
  if (!p.handedOver && !p.ctx->engine->FindRoot("Loader")) {
    p.handedOver = true;
    EM_ASM({
      if (Module.onTavrinMenu) Module.onTavrinMenu();
    });
  }
  p.drawer->Draw(p.ctx->engine->BuildDrawList());
  SDL_RenderPresent(p.renderer);
  p.workMs[p.frames % 60] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  ++p.frames;
}

void Start(const char* storageError) {
  Page& p = *g_page;
  if (storageError && *storageError)
    std::fprintf(stderr, "tavrin: the browser's storage is not available (%s); progress will not be kept\n",
                 storageError);
  std::string error;
  p.ctx = app::BuildContext(p.options, error);
  if (!p.ctx) return Fail(error);
  // The banners the page is still fetching: the boot finds them missing and the menu shows
  // them when they come (tavrin_banner_arrived).
  char* late = reinterpret_cast<char*>(EM_ASM_INT({
    var text = Module.tavrinLateFiles ? Module.tavrinLateFiles() : "";
    var n = lengthBytesUTF8(text) + 1;
    var p = _malloc(n);
    stringToUTF8(text, p, n);
    return p;
  }));
  for (std::string_view rest = late; !rest.empty();) {
    size_t lf = rest.find('\n');
    if (std::string_view file = rest.substr(0, lf); !file.empty()) p.ctx->resources->ExpectLater(std::string(file));
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  }
  std::free(late);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return Fail(std::string("cannot start SDL: ") + SDL_GetError());
  double cssW = 360, cssH = 640;
  emscripten_get_element_css_size("#canvas", &cssW, &cssH);
  p.window = SDL_CreateWindow("Tavrin", 0, 0, std::max(1, int(cssW)), std::max(1, int(cssH)), SDL_WINDOW_ALLOW_HIGHDPI);
  if (!p.window) return Fail(std::string("cannot open the canvas: ") + SDL_GetError());
  p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_ACCELERATED);
  if (!p.renderer) p.renderer = SDL_CreateRenderer(p.window, -1, 0);
  if (!p.renderer) return Fail(std::string("cannot draw on the canvas: ") + SDL_GetError());
  p.input = std::make_unique<frontend::PointerInput>(*p.ctx->engine);
  p.keyboard = std::make_unique<frontend::KeyboardInput>(*p.ctx);
  UpdateSizes(p);
  platform::Context* ctx = p.ctx.get();
  p.drawer = std::make_unique<frontend::SdlRenderer>(
      p.renderer, "/fonts", [ctx](const std::string& text) { ctx->log.Write(platform::LogLevel::Warning, text); });
  p.audio = std::make_unique<frontend::SdlAudio>(p.ctx->resources->files().root(), [ctx](const std::string& text) {
    ctx->log.Write(platform::LogLevel::Warning, text);
  });
  p.audio->ServeEngine(*p.ctx);
  p.ctx->engine->SetFixedStep(0);
  p.driver = std::make_unique<frontend::Driver>(*p.ctx);
  if (!p.ctx->engine->LoadSceneNow(p.options.scene))
    return Fail("the scene " + p.options.scene + " could not be loaded");
  EM_ASM({
    if (Module.onTavrinStarted) Module.onTavrinStarted();
  });
  EmscriptenVisibilityChangeEvent visibility{};
  if (emscripten_get_visibility_status(&visibility) == EMSCRIPTEN_RESULT_SUCCESS) p.hidden = visibility.hidden != 0;
  emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, OnVisibility);
  emscripten_set_main_loop_arg(Frame, nullptr, 0, 0);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* tavrin_driver(const char* line) {
  if (!g_page || !g_page->driver) return R"({"ok":false,"error":"the game has not started"})";
  g_page->answer = g_page->driver->Handle(line ? line : "");
  return g_page->answer.c_str();
}

// The page has written the music into the assets: the game's music plays from now on.
EMSCRIPTEN_KEEPALIVE void tavrin_music_arrived() {
  if (g_page) g_page->musicHere = true;
}

// The page has written a banner into the assets ("Banners/city.jpg"), or could not fetch it.
EMSCRIPTEN_KEEPALIVE void tavrin_banner_arrived(const char* file) {
  if (!g_page || !g_page->ctx || !file) return;  // before the start the boot reads it itself
  CategoryScreen::BannerArrived(file);
}

EMSCRIPTEN_KEEPALIVE double tavrin_frames() { return g_page ? double(g_page->frames) : 0; }

static double Mean(const double* ms) {
  if (!g_page || g_page->frames == 0) return 0;
  int n = int(std::min<long long>(g_page->frames, 60));
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += ms[i];
  return sum / n;
}
EMSCRIPTEN_KEEPALIVE double tavrin_frame_ms() { return g_page ? Mean(g_page->workMs) : 0; }
EMSCRIPTEN_KEEPALIVE double tavrin_engine_ms() { return g_page ? Mean(g_page->engineMs) : 0; }

}  // extern "C"

int main() {
  g_page = new Page;
  g_page->options.assetsDir = "/assets";
  g_page->options.dataDir = "/data";
  // The page comes from the dev server, which also serves the content, tracking and geo.
  char* origin = reinterpret_cast<char*>(EM_ASM_INT({
    var text = location.origin;
    var n = lengthBytesUTF8(text) + 1;
    var p = _malloc(n);
    stringToUTF8(text, p, n);
    return p;
  }));
  for (const char* key : {"content_base_url", "tracking_base_url", "geo_base_url"})
    g_page->options.settings.push_back(std::string(key) + "=" + origin);
  std::free(origin);
  platform::MountBrowserStorage("/data", Start);
  return 0;
}
