// The play screen's pictures for the shape of the screen (see the header).
#include "gameplay/play_layout.h"

#include <algorithm>

namespace play_layout {

Placement Place(engine::Vector2 canvas, engine::Vector2 picture, float headerHeight, float controlsHeight) {
  Placement out;
  if (!Landscape(canvas) || picture.x <= 0 || picture.y <= 0) {
    // The portrait layout's places: a above b, around the picture zone's middle.
    out.a = {0, 0.5f * picture.y - 30};
    out.b = {0, -0.5f * picture.y - 40};
    return out;
  }
  // Landscape: two equal boxes side by side between the header and the hint button.
  float top = 0.5f * canvas.y - headerHeight - kAboveBelow;
  float bottom = -0.5f * canvas.y + controlsHeight + kAboveBelow;
  float boxW = std::max(1.0f, 0.5f * (canvas.x - 2 * kSideMargin - kGap));
  float boxH = std::max(1.0f, top - bottom);
  out.scale = std::min(boxW / picture.x, boxH / picture.y);
  float halfW = 0.5f * picture.x * out.scale, middle = 0.5f * (top + bottom);
  out.a = {-0.5f * kGap - halfW, middle};
  out.b = {0.5f * kGap + halfW, middle};
  return out;
}

}  // namespace play_layout
