// "Show differences" on the failure popup: the popup and its dim step aside so that the
// places the player missed, marked on both pictures, can be seen; a tap anywhere brings the
// popup back. Only when the play screen marked missed places.
#pragma once
#include "engine/all.h"

class GameOver;

namespace answers {

// Adds the button to the failure popup of `screen` (once).
void AddShowDifferences(GameOver& screen);

}  // namespace answers
