// Whether a frame must be drawn again: a window shows the same pixels as long as the draw list
// is the same, so an unchanged screen (a menu waiting for a tap) costs no drawing or presenting.
#pragma once
#include "engine/drawlist.h"

namespace frontend {

// True when the two lists draw exactly the same thing (every command, vertex, text and texture).
bool SameDrawList(const engine::DrawList& a, const engine::DrawList& b);

}  // namespace frontend
