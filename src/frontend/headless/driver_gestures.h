// Finger gestures for the driver: drags, pinches and wheel turns, given to the engine as the
// window gives them (presses, moves, releases, pinch steps and wheel turns at screen pixels).
#pragma once
#include <functional>
#include <nlohmann/json.hpp>

#include "engine/all.h"

namespace frontend {

// {"cmd":"drag","from":[x,y] | "path":P,"to":[x,y],"frames":N}
// {"cmd":"pinch","center":[x,y],"scale":S,"frames":N}
// {"cmd":"wheel","x":X,"y":Y,"delta":D}
// True when `cmd` names a gesture; then it is run (frames included) and `answer` is filled.
// Throws std::runtime_error on a malformed gesture.
bool RunGesture(const nlohmann::json& cmd, engine::Engine& engine, const std::function<void()>& runFrame,
                nlohmann::json& answer);

}  // namespace frontend
