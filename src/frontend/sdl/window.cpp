// The window loop: events -> engine frame (real time) -> draw -> present, 60 frames a second,
// with the driver's lines answered between frames on the main thread.
#include "frontend/sdl/window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "engine/engine.h"
#include "foundation/json.h"
#include "frontend/headless/driver.h"
#include "frontend/sdl/audio.h"
#include "frontend/sdl/driver_port.h"
#include "frontend/sdl/input.h"
#include "frontend/sdl/keyboard.h"
#include "frontend/sdl/redraw.h"
#include "frontend/sdl/renderer.h"
#include "frontend/sdl/screenshot.h"
#include "frontend/sdl/visibility.h"

namespace frontend {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFrameSeconds = 1.0 / 60;
constexpr double kMaxFrameSeconds = 0.1;
constexpr int kMinWindowWidth = 135, kMinWindowHeight = 240;

class Window {
 public:
  Window(platform::Context& context, const app::Options& options) : ctx_(context), options_(options) {}
  ~Window();
  bool Open(std::string& error);
  int Run();

 private:
  void Frame(bool driven = false);
  void PollEvents();
  void Pace(Clock::time_point frameStart, bool presented);
  void UpdateSizes();
  std::string Screenshot(const std::string& commandJson);
  void Warn(const std::string& text) { ctx_.log.Write(platform::LogLevel::Warning, text); }

  platform::Context& ctx_;
  const app::Options& options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<SdlRenderer> drawer_;
  std::unique_ptr<SdlAudio> audio_;
  std::unique_ptr<PointerInput> input_;
  std::unique_ptr<KeyboardInput> keyboard_;
  bool sdlStarted_ = false;
  bool vsync_ = false;
  bool quit_ = false;
  bool minimised_ = false;
  Visibility visibility_;  // minimised or hidden: no frames but the driver's
  // What the window shows; a frame whose draw list is the same is not drawn again. Window
  // events that may lose the shown pixels (exposed, resized, restored) ask for a redraw.
  engine::DrawList shown_;
  bool mustRedraw_ = true;

  int windowW_ = 1, windowH_ = 1, pixelsW_ = 1, pixelsH_ = 1;

  bool firstFrame_ = true;
  Clock::time_point lastFrame_, nextFrame_;
};

Window::~Window() {
  if (ctx_.engine) ctx_.engine->audioSink = nullptr;
  if (ctx_.engine) ctx_.engine->measureText = nullptr;
  audio_.reset();
  drawer_.reset();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (sdlStarted_) SDL_Quit();
}

bool Window::Open(std::string& error) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");  // no made-up touches from the mouse
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = std::string("cannot start SDL video: ") + SDL_GetError();
    return false;
  }
  sdlStarted_ = true;
  window_ = SDL_CreateWindow("Tavrin", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options_.screenWidth,
                             options_.screenHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    error = std::string("cannot open the window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kMinWindowWidth, kMinWindowHeight);
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    error = std::string("cannot make a renderer for the window: ") + SDL_GetError();
    return false;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  visibility_.Start(SDL_GetWindowFlags(window_));
  input_ = std::make_unique<PointerInput>(*ctx_.engine);
  keyboard_ = std::make_unique<KeyboardInput>(ctx_);
  UpdateSizes();
  ctx_.log.Write(platform::LogLevel::Info, std::string("Window: ") + std::to_string(pixelsW_) + " x " +
                                               std::to_string(pixelsH_) + " pixels, renderer " +
                                               (info.name ? info.name : "?") + (vsync_ ? ", vsync" : ", timed frames"));

  drawer_ = std::make_unique<SdlRenderer>(renderer_, ctx_.settings.Get("font_dir"),
                                          [this](const std::string& text) { Warn(text); });
  SdlRenderer* drawer = drawer_.get();
  ctx_.engine->measureText = [drawer](const std::string& text, float pixels, bool bold, float wrapWidth) {
    return drawer->MeasureText(text, pixels, bold, wrapWidth);
  };
  audio_ = std::make_unique<SdlAudio>(ctx_.resources->files().root(), [this](const std::string& text) { Warn(text); });
  audio_->ServeEngine(ctx_);
  ctx_.engine->SetFixedStep(0);  // the window runs on real time
  return true;
}

void Window::UpdateSizes() {
  SDL_GetWindowSize(window_, &windowW_, &windowH_);
  if (SDL_GetRendererOutputSize(renderer_, &pixelsW_, &pixelsH_) != 0) pixelsW_ = windowW_, pixelsH_ = windowH_;
  windowW_ = std::max(1, windowW_);
  windowH_ = std::max(1, windowH_);
  pixelsW_ = std::max(1, pixelsW_);
  pixelsH_ = std::max(1, pixelsH_);
  minimised_ = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
  ctx_.engine->SetScreenSize(pixelsW_, pixelsH_);
  input_->SetSizes(windowW_, windowH_, pixelsW_, pixelsH_);
}

void Window::PollEvents() {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
      case SDL_QUIT: quit_ = true; break;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
          quit_ = true;
        } else {
          if (visibility_.Handle(ev.window)) {
            ctx_.log.Write(platform::LogLevel::Info, visibility_.inBackground()
                                                         ? "Window: in the background, frames stopped"
                                                         : "Window: shown again, frames resumed");
            if (visibility_.inBackground()) ctx_.engine->WentToBackground();  // a level in play pauses
          }
          UpdateSizes();
          mustRedraw_ = true;
        }
        break;
      default:
        if (!input_->Handle(ev)) keyboard_->Handle(ev);
        break;
    }
  }
}

// Keeps to 60 frames a second. With vsync presenting waits for the screen; when it plainly
// did not (a frame far shorter than 1/60 s: minimised, or a driver that ignores vsync), when
// nothing was presented, and without vsync, sleep to the next 1/60 s.
void Window::Pace(Clock::time_point frameStart, bool presented) {
  auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrameSeconds));
  auto now = Clock::now();
  if (vsync_ && presented && !minimised_ && now - frameStart >= step / 2) {
    nextFrame_ = now;
    return;
  }
  nextFrame_ += step;
  if (nextFrame_ < now - step) nextFrame_ = now;  // far behind: do not rush to catch up
  if (nextFrame_ > now) std::this_thread::sleep_until(nextFrame_);
}

void Window::Frame(bool driven) {
  if (quit_) return;
  PollEvents();
  if (quit_) return;
  UpdateSizes();
  // In the background the game runs no frame of its own (its clock stands still); it waits
  // for the window's events and the driver, whose frames still run.
  if (visibility_.inBackground() && !driven) {
    SDL_WaitEventTimeout(nullptr, 50);
    return;
  }
  auto now = Clock::now();
  // Frames the driver asks for are frames of 1/60 s, shown as fast as they can be drawn, so
  // that "step" and "advance" mean the same game time as in headless runs. The first frame
  // after the window comes back does not count the time it was away.
  bool resumed = visibility_.TakeResumed() && !driven;
  double dt =
      (firstFrame_ || driven || resumed) ? kFrameSeconds : std::chrono::duration<double>(now - lastFrame_).count();
  if (resumed) nextFrame_ = now;
  if (firstFrame_) nextFrame_ = now;
  firstFrame_ = false;
  lastFrame_ = now;
  ctx_.engine->RunFrame(std::clamp(dt, 0.0, kMaxFrameSeconds));
  if (audio_) audio_->FollowMusic(*ctx_.engine);
  bool presented = false;
  if (!minimised_) {
    engine::DrawList list = ctx_.engine->BuildDrawList();
    if (mustRedraw_ || !SameDrawList(list, shown_)) {
      drawer_->Draw(list);
      SDL_RenderPresent(renderer_);
      shown_ = std::move(list);
      mustRedraw_ = false;
      presented = true;
    }
  }
  if (driven)
    nextFrame_ = Clock::now();
  else
    Pace(now, presented);
}

// {"cmd":"screenshot","file":PATH}: draws the current frame again and saves what it shows.
std::string Window::Screenshot(const std::string& commandJson) {
  platform::Json cmd;
  platform::Json::Parse(commandJson, cmd);
  if (!cmd.Get("file").IsString() || cmd.Get("file").AsString().empty())
    throw std::runtime_error("screenshot needs a text \"file\"");
  std::string file = cmd.Get("file").AsString();
  drawer_->Draw(ctx_.engine->BuildDrawList());
  std::string error;
  platform::TexturePtr shot = ReadPixels(renderer_, &error);
  if (!shot || !SavePng(*shot, file, &error)) throw std::runtime_error(error);
  platform::Json answer = platform::Json::Object();
  answer.Set("file", platform::Json::String(file));
  answer.Set("width", platform::Json::Int(shot->width));
  answer.Set("height", platform::Json::Int(shot->height));
  return answer.Dump();
}

int Window::Run() {
  Driver driver(ctx_);
  driver.runFrame = [this] { Frame(true); };
  driver.AddCommand("screenshot", [this](const std::string& cmd) { return Screenshot(cmd); });
  DriverPort port;
  if (options_.driverPort > 0) {
    std::string error;
    const std::string tokenFile = ctx_.dataDir->PathOf("driver_token");
    if (!port.Start(options_.driverPort, tokenFile, &error)) {
      ctx_.log.Write(platform::LogLevel::Error, "Driver port: " + error);
      return 1;
    }
    ctx_.log.Write(platform::LogLevel::Info,
                   "Driver listening on 127.0.0.1:" + std::to_string(port.port()) + "; its token is in " + tokenFile);
  }
  while (!quit_ && !driver.quitRequested()) {
    Frame();
    port.ServePending([&](const std::string& line) {
      if (driver.quitRequested()) return std::string(R"({"ok":false,"error":"the game is closing"})");
      return driver.Handle(line);
    });
  }
  port.Stop();
  return 0;
}

}  // namespace

int RunWindow(platform::Context& context, const app::Options& options) {
  Window window(context, options);
  std::string error;
  if (!window.Open(error)) {
    context.log.Write(platform::LogLevel::Error, error);
    return 1;
  }
  return window.Run();
}

}  // namespace frontend
