// Where the play screen puts its two pictures for the shape of the screen: the one rule for
// portrait and landscape. Portrait (and a square screen) keeps the layout's own places, picture
// a above picture b in the picture zone. A screen wider than tall puts a on the left and b on
// the right, each as large as fits between the header (title, clock, dots) and the hint button.
//
// A picture keeps its size in its own units (what the portrait layout gives it) and only its
// scale and place change, so the marks on it, the zoom and pan, taps aimed through its
// transform and the answers after a loss are the same in both shapes, and a screen turned in
// the middle of a level moves the pictures and nothing else.
#pragma once
#include "engine/math.h"

namespace play_layout {

// Gaps around the pictures in landscape, in canvas units: from the canvas's sides, between the
// two pictures, from the header above and from the hint button below.
constexpr float kSideMargin = 30, kGap = 30, kAboveBelow = 14;

// Wider than tall: the pictures go side by side.
inline bool Landscape(engine::Vector2 canvas) { return canvas.x > canvas.y; }

struct Placement {
  engine::Vector2 a, b;  // each picture's centre from the screen's centre, in canvas units
  float scale = 1;       // how much each picture is enlarged from its own size
};

// `canvas`: the canvas's size; `picture`: a picture's own size (the same for both); `headerHeight`:
// how far the header reaches down from the top; `controlsHeight`: how far the hint button
// reaches up from the bottom.
Placement Place(engine::Vector2 canvas, engine::Vector2 picture, float headerHeight, float controlsHeight);

}  // namespace play_layout
