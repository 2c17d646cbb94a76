// Input: the screen and canvas, the pointer queue, tap targeting and the press, drag and click
// rules.
#include <algorithm>

#include "engine/engine.h"
#include "engine/tap_guard.h"

namespace engine {

namespace {
// Measured from the press position, not between moves. A distance of exactly 12 is still a tap.
constexpr float kDragThresholdPixels = 12;
// A second tap within this time and distance of the first is a double tap.
constexpr double kDoubleTapSeconds = 0.35;
// Compares the press positions of the two taps, while the time between them is taken at their
// releases.
constexpr float kDoubleTapPixels = 40;
}  // namespace

// ---- screen and canvas

void Engine::SetScreenSize(int width, int height) {
  // The lower bound of 1 keeps an empty window from giving canvasSize a zero scale to divide by.
  screenW_ = std::max(1, width);
  screenH_ = std::max(1, height);
}

// The smaller ratio wins, so the whole reference area fits. With ratios 2 and 1.5 the scale is
// 1.5, and canvasSize is then a third wider than the reference width and exactly the reference
// height.
float Engine::canvasScale() const { return std::min(screenW_ / kReferenceWidth, screenH_ / kReferenceHeight); }

Vector2 Engine::canvasSize() const {
  float s = canvasScale();
  return {screenW_ / s, screenH_ / s};
}

// These calls only queue the event, with its position converted to the bottom-left origin that
// HandlePointer and the handlers work in.
void Engine::PointerDown(Vector2 p) { pointerQueue_.push_back({Pointer::Kind::Down, FromTopLeft(p)}); }
void Engine::PointerUp(Vector2 p) { pointerQueue_.push_back({Pointer::Kind::Up, FromTopLeft(p)}); }
void Engine::PointerMove(Vector2 p) { pointerQueue_.push_back({Pointer::Kind::Move, FromTopLeft(p)}); }
void Engine::Wheel(Vector2 p, float delta) { pointerQueue_.push_back({Pointer::Kind::Wheel, FromTopLeft(p), delta}); }
// The factor travels in the same field as the wheel delta; HandlePointer reads it back as p.wheel.
void Engine::Pinch(Vector2 center, float factor) {
  pointerQueue_.push_back({Pointer::Kind::Pinch, FromTopLeft(center), factor});
}

// ---- pointer input and tap targeting

static bool InsideRect(const RectTransform& rt, const Matrix4& world, Vector2 p) {
  // The point is taken into the rectangle's own plane, so rotation and scale need no special case.
  // Points on the edges count as inside.
  Vector2 local;
  if (!world.InverseTransformPlanePoint(p, local)) return false;  // seen edge-on
  Vector2 mn = rt.RectMin(), s = rt.size();
  return local.x >= mn.x && local.x <= mn.x + s.x && local.y >= mn.y && local.y <= mn.y + s.y;
}

Graphic* Engine::RaycastAt(Vector2 p) const {
  std::vector<GraphicEntry> graphics;
  std::vector<MaskEntry> masks;
  CollectGraphics(graphics, masks);
  // Walks the drawing order backwards, so the graphic drawn last, on top, is tried first. A
  // graphic that fails a test lets the tap through to the ones beneath it.
  for (auto it = graphics.rbegin(); it != graphics.rend(); ++it) {
    Graphic* g = it->graphic;
    if (!g->raycastTarget) continue;
    if (!InsideRect(g->rect(), it->world, p)) continue;
    bool inMasks = true;
    for (int m = it->maskBegin; m < it->maskEnd && inMasks; ++m)
      inMasks = InsideRect(*masks[m].rect, masks[m].world, p);
    if (!inMasks) continue;
    bool accepted = true;
    for (auto& c : g->gameObject()->components()) {
      auto* filter = dynamic_cast<IRaycastFilter*>(c.get());
      // One refusing filter is enough to reject the graphic. Disabled or destroyed filters have no
      // say.
      if (filter && c->enabled() && !c->destroyed_ && !filter->IsRaycastLocationValid(p)) accepted = false;
    }
    if (accepted) return g;
  }
  return nullptr;
}

// A TapGuard on the object or above it holds taps now.
static bool GuardedAbove(const Component* c) {
  // The search starts at the component's own object and climbs to the root; a null component
  // counts as unguarded.
  for (GameObject* o = c ? c->gameObject() : nullptr; o; o = o->parent())
    if (auto* guard = o->GetComponent<TapGuard>(); guard && guard->isActiveAndEnabled() && guard->HoldsTaps())
      return true;
  return false;
}

template <class I>
static Component* HandlerAbove(Graphic* g) {
  // The nearest object wins, and within it the first matching component. An inactive or disabled
  // handler is passed over, so an ancestor can take the event instead.
  for (GameObject* o = g ? g->gameObject() : nullptr; o; o = o->parent())
    for (auto& c : o->components())
      if (dynamic_cast<I*>(c.get()) && c->isActiveAndEnabled()) return c.get();
  return nullptr;
}

void Engine::HandlePointer(const Pointer& p) {
  switch (p.kind) {
    case Pointer::Kind::Down: {
      Graphic* g = RaycastAt(p.position);
      // The click and drag handlers are looked up separately, so a press on a button inside a
      // scroll view can become either a click on the button or a drag of the view.
      pressHandler_ = Ref<Component>(HandlerAbove<IPointerClickHandler>(g));
      dragHandler_ = Ref<Component>(HandlerAbove<IDragHandler>(g));
      pressedButton_ = Ref<Button>(dynamic_cast<Button*>(pressHandler_.get()));
      // BuildDrawList reads this flag for the pressed tint, so each way a press can end has to
      // clear it: drag, pinch and release.
      if (pressedButton_) pressedButton_->pressed = true;
      pressPosition_ = lastPointer_ = p.position;
      pointerDown_ = true;
      ++pressSerial_;
      // The guard's state at the press is kept because it may stop holding taps before the
      // release. The release checks both moments.
      pressGuarded_ = GuardedAbove(pressHandler_.get());
      dragging_ = pinched_ = false;
      break;
    }
    case Pointer::Kind::Move: {
      // The delta must be taken before lastPointer_ is overwritten. Moves without a press still
      // update it but reach no handler.
      Vector2 delta = p.position - lastPointer_;
      lastPointer_ = p.position;
      if (!pointerDown_ || pinched_) break;
      auto* drag = dynamic_cast<IDragHandler*>(dragHandler_.get());
      if (!drag) break;
      PointerEvent e{pressPosition_, p.position, delta};
      // Tested on each move until a drag starts, so a handler that refuses at first can still take
      // the drag later in the same press.
      if (!dragging_ && (p.position - pressPosition_).Length() > kDragThresholdPixels && drag->TakesDrag()) {
        dragging_ = true;
        lastTapTime_ = -1e9;  // taps on either side of a drag are no double tap
        if (pressedButton_) pressedButton_->pressed = false;
        drag->OnBeginDrag(e);
        // The first OnDrag gets the whole way from the press, so the threshold distance is not
        // lost. With three moves of 5 pixels in a line, the third passes 12 and reports 15.
        e.delta = p.position - pressPosition_;
      }
      if (dragging_) drag->OnDrag(e);
      break;
    }
    case Pointer::Kind::Up: {
      if (pressedButton_) pressedButton_->pressed = false;
      if (dragging_) {
        if (auto* drag = dynamic_cast<IDragHandler*>(dragHandler_.get()))
          drag->OnEndDrag(PointerEvent{pressPosition_, p.position, p.position - lastPointer_});
      } else if (pointerDown_ && !pinched_) {
        // Worked out before the last tap is overwritten below. Both taps must also have the same
        // drag handler, since only a drag handler is told of double taps. Releases 0.3 s apart
        // qualify, 0.4 s apart do not.
        bool doubleTap = time_ - lastTapTime_ <= kDoubleTapSeconds &&
                         (pressPosition_ - lastTapPosition_).Length() <= kDoubleTapPixels && dragHandler_.get() &&
                         dragHandler_.get() == lastTapDrag_.get();
        lastTapTime_ = time_;
        lastTapPosition_ = pressPosition_;
        lastTapDrag_ = dragHandler_;
        // Every tap is a tap, a double tap too: its click comes first.
        Component* release = HandlerAbove<IPointerClickHandler>(RaycastAt(p.position));
        Component* press = pressHandler_.get();
        if (press && (pressGuarded_ || GuardedAbove(press))) {
          press = nullptr;  // a tap the popup's guard holds: it does nothing
          // A time this far back makes the next tap fail the double-tap test, so a held tap cannot
          // be the first half of a pair.
          lastTapTime_ = -1e9;
        }
        if (press && press == release && press->isActiveAndEnabled())
          dynamic_cast<IPointerClickHandler*>(press)->OnPointerClick(PointerEvent{pressPosition_, p.position, {}});
        // Then the drag handler may act on the double tap too (the click may have removed it).
        auto* drag = dynamic_cast<IDragHandler*>(dragHandler_.get());
        if (doubleTap && drag && dragHandler_->isActiveAndEnabled() && drag->OnDoubleTap(pressPosition_))
          lastTapTime_ = -1e9;  // a third tap starts afresh
      }
      // Cleared after the handlers have run, on every release, so the next press starts with no
      // state from this one.
      pointerDown_ = dragging_ = pinched_ = false;
      pressHandler_ = {};
      dragHandler_ = {};
      pressedButton_ = {};
      lastPointer_ = p.position;
      break;
    }
    case Pointer::Kind::Wheel: {
      // The wheel goes to whatever lies under the pointer now, whether or not a press is held
      // elsewhere.
      if (auto* drag = dynamic_cast<IDragHandler*>(HandlerAbove<IDragHandler>(RaycastAt(p.position))))
        drag->OnScrollAt(p.position, p.wheel);
      break;
    }
    case Pointer::Kind::Pinch: {
      auto* pinch = dynamic_cast<IDragHandler*>(HandlerAbove<IDragHandler>(RaycastAt(p.position)));
      // A pinch nobody takes changes nothing, so the press can still end as a tap or drag.
      if (!pinch || !pinch->OnPinch(p.position, p.wheel)) break;
      lastTapTime_ = -1e9;
      // Runs once per press: pinched_ then blocks later moves and makes the release send neither a
      // click nor a second OnEndDrag. A drag already under way is closed here so that its handler
      // sees a matching end.
      if (pointerDown_ && !pinched_) {
        if (dragging_)
          if (auto* drag = dynamic_cast<IDragHandler*>(dragHandler_.get()))
            drag->OnEndDrag(PointerEvent{pressPosition_, lastPointer_, {}});
        if (pressedButton_) pressedButton_->pressed = false;
        pinched_ = true;
        dragging_ = false;
      }
      break;
    }
  }
}

}  // namespace engine
