// The headless front end: a fixed-step frame loop with no window.
#pragma once
#include <cstdio>

#include "services/context.h"

namespace frontend {

// Runs the game with the driver on stdin/stdout until "quit" or the end of input.
int RunHeadlessDriver(platform::Context& context, std::FILE* in, std::FILE* out);
// Runs the game without a driver for `seconds` of game time (0: until interrupted).
int RunHeadless(platform::Context& context, double seconds);

}  // namespace frontend
