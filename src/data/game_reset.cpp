// The game-wide reset; see game_reset.h.
#include "data/game_reset.h"

#include "data/data.h"
#include "services/context.h"

void ResetGameForTests() {
  data::ResetForTests();
  if (platform::Context::Exists()) platform::Context::Current().ClearSlots();
}
