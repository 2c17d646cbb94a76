// Registers the game's component types (and the methods layouts bind buttons to).
#include "app/game_components.h"

namespace app {

void RegisterGameComponents(engine::ComponentRegistry& registry) {
  (void)registry;
}

}  // namespace app
