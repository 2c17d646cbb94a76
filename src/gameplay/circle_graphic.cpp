// Circle tap areas: the distance from the marker's centre, in its own frame.
#include "gameplay/circle_graphic.h"

bool CircleGraphic::IsRaycastLocationValid(engine::Vector2 screenPoint) const {
  // The marker's rectangle even before Start has run (it may be tapped on its first frame).
  const engine::RectTransform& rt = rectTransform ? *rectTransform : rect();
  engine::Vector2 local;
  rt.ScreenToLocal(screenPoint, local);  // its success is not needed: a miss is far away
  engine::Vector2 size = rt.size();
  engine::Vector2 offset{(rt.pivot.x - 0.5f) * size.x, (rt.pivot.y - 0.5f) * size.y};
  return (local + offset).Length() < Radius;
}
