// Pointer events and the interfaces through which components take taps, drags and filters.
#pragma once
#include "engine/math.h"

namespace engine {

// Positions in screen pixels, origin bottom left, y up.
struct PointerEvent {
  Vector2 pressPosition;  // where the press began
  Vector2 position;       // where it is now (the release, for a click)
  Vector2 delta;          // movement since the last event (drags, wheel)
};

// Takes a tap: a press and a release on the same handler.
class IPointerClickHandler {
 public:
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(const PointerEvent& e) = 0;
};

// Takes drags that begin on it or below it (scroll views); a drag cancels the tap.
class IDragHandler {
 public:
  virtual ~IDragHandler() = default;
  // Whether a press that moves past the slop becomes a drag now; false leaves it a tap.
  virtual bool TakesDrag() const { return true; }
  virtual void OnBeginDrag(const PointerEvent&) {}
  virtual void OnDrag(const PointerEvent& e) = 0;
  virtual void OnEndDrag(const PointerEvent&) {}
  virtual void OnScroll(float wheelDelta) { (void)wheelDelta; }
  // The wheel with the pointer's place (screen, y up); by default a plain scroll.
  virtual void OnScrollAt(Vector2 at, float wheelDelta) {
    (void)at;
    OnScroll(wheelDelta);
  }
  // Two fingers moved apart (factor > 1) or together around a centre (screen, y up); true
  // takes the pinch (the first finger's tap is then cancelled).
  virtual bool OnPinch(Vector2 center, float factor) {
    (void)center, (void)factor;
    return false;
  }
  // A second tap close to the first in time and place, told after its click (a double tap is
  // a tap like any other); true takes it, and the next tap starts afresh.
  virtual bool OnDoubleTap(Vector2 at) {
    (void)at;
    return false;
  }
};

// Decides whether a point inside a raycast target's rectangle really hits it.
class IRaycastFilter {
 public:
  virtual ~IRaycastFilter() = default;
  virtual bool IsRaycastLocationValid(Vector2 screenPoint) const = 0;
};

}  // namespace engine
