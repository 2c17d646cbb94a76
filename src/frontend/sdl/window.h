// The desktop window front end: shows the engine in an SDL2 window, turns mouse and touch
// into taps, plays sounds and serves the driver on a loopback port when asked.
#pragma once
#include "app/app.h"
#include "services/context.h"

namespace frontend {

// Runs the game in a window until it is closed or the driver says "quit". Returns the
// process exit code: 0 on a clean end, 1 when the window or the driver port cannot open.
int RunWindow(platform::Context& context, const app::Options& options);

}  // namespace frontend
