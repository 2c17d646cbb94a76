// One reset for everything the game keeps for the whole run: the static store (`data`, with
// its hooks) and the game's state in the current context (the picture memory, the pending
// rewarded request, the screens' lookup and whatever else the game keeps there). The
// in-process test sessions and the fuzz targets call it between cases, so no case sees the
// state another left behind.
#pragma once

void ResetGameForTests();
