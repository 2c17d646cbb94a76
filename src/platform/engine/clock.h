// Game time as the game reads it: seconds since start on the frame clock of the current engine.
#pragma once
#include <cstdint>

namespace engine {

double GameTime();      // seconds of game time since the app started (0 before the first frame)
double DeltaTime();     // length of the current frame in seconds
int64_t FrameCount();   // frames run so far

}  // namespace engine
