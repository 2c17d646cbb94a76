// Tavrin's entry point: reads the command line, wires the services, loads the boot scene
// and hands over to the headless loop or the window.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "engine/engine.h"
#include "frontend/headless/frame_loop.h"
#if TAVRIN_HAS_SDL
#include "frontend/sdl/window.h"
#endif

int main(int argc, char** argv) {
  // A write past the file-size limit fails like a write to a full disk, which every writer
  // handles, instead of ending the game.
  std::signal(SIGXFSZ, SIG_IGN);
  app::Options options;
  std::string error;
  if (!app::ParseArguments(argc, argv, options, error)) {
    std::fprintf(stderr, "tavrin: %s\n%s", error.c_str(), app::Usage().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(app::Usage().c_str(), stdout);
    return 0;
  }
  if (options.driver && !options.headless) {
    std::fprintf(
        stderr,
        "tavrin: --driver speaks on stdin in headless mode; add --headless, or use --driver-port N with the window\n");
    return 2;
  }
  if (!options.headless) {
#if TAVRIN_HAS_SDL
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
      std::fprintf(stderr,
                   "tavrin: no display to open a window on (DISPLAY is not set).\n"
                   "Run without a window: build/release/tavrin --headless --driver\n");
      return 3;
    }
    if (!options.screenGiven) {
      options.screenWidth = 540;
      options.screenHeight = 960;
    }
#else
    std::fprintf(stderr, "tavrin: this build has no window (SDL2 was not found); use --headless\n");
    return 3;
#endif
  }
  auto context = app::BuildContext(options, error);
  if (!context) {
    std::fprintf(stderr, "tavrin: %s\n", error.c_str());
    return 1;
  }
  if (options.headless) context->log.SetEcho(true);
  if (!context->engine->LoadSceneNow(options.scene)) {
    std::fprintf(stderr, "tavrin: the scene \"%s\" could not be loaded (see the log above)\n", options.scene.c_str());
    return 1;
  }
  int rc;
  if (options.headless)
    rc = options.driver ? frontend::RunHeadlessDriver(*context, stdin, stdout) : frontend::RunHeadless(*context, 0);
  else {
#if TAVRIN_HAS_SDL
    rc = frontend::RunWindow(*context, options);
#else
    rc = 3;
#endif
  }
  return rc;
}
