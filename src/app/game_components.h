// The game's component types, registered with the layout loader by name.
#pragma once
#include "engine/layout.h"

namespace app {
void RegisterGameComponents(engine::ComponentRegistry& registry);
}
