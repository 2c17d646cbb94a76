// The settings panel, opened from the gear on the category screen: sound effects, music, zoom
// of the pictures and the answers after a loss (each on or off), the language (English,
// French or the device's), and restoring purchases where the store can. Every change is
// stored in the player's options and applied at once.
#pragma once
#include "engine/all.h"

namespace settings_panel {

// Puts the gear on the category screen (once).
void AddGear(engine::GameObject* categoryScreen);
// Opens the panel over the category screen.
void Open(engine::GameObject* categoryScreen);

}  // namespace settings_panel
