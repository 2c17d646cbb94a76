// Synced zoom and pan of the two pictures. One view is shared by both masks: a pinch, a wheel
// turn or a double tap on either zooms both around the same picture point (1x to 4x); a drag
// while zoomed in pans both, kept inside the picture's edges. The pictures are scaled and moved
// inside their masks, so the marks on them follow, and taps are aimed through the same
// transform. Zoom never takes a tap: at 1x a drag is a tap, and a double tap zooms only when
// its second tap counted for nothing (a found place tapped again).
#pragma once
#include <memory>
#include <vector>

#include "engine/all.h"

struct ZoomView {
  static constexpr float kMin = 1, kMax = 4;
  float zoom = 1;
  // Set by the play screen on each tap on a picture: a find or a wrong tap counts.
  bool lastTapCounted = false;
  engine::Vector2 pan;    // the picture's centre from the mask's centre, in mask units
  engine::Vector2 frame;  // the mask's size
  std::vector<engine::Ref<engine::GameObject>> pictures;

  // Zooms by `factor` keeping the point `at` (mask units, from its centre) where it is.
  void ZoomAround(engine::Vector2 at, float factor);
  void PanBy(engine::Vector2 delta);
  void Reset();
  void Apply();
  bool ZoomedIn() const { return zoom > kMin * 1.01f; }
  // Whether a place centred at `at` (mask units from the centre, at 1x) with half size `half`
  // is whole inside the mask as the view is now.
  bool Shows(engine::Vector2 at, engine::Vector2 half) const;
  // The view that shows that place: the present one when it does; otherwise the place centred
  // (as near as the picture's edges allow), zoomed out as far as it takes to fit it whole.
  void ViewOf(engine::Vector2 at, engine::Vector2 half, float& toZoom, engine::Vector2& toPan) const;
  // Sets zoom and pan as they are (kept inside the picture's edges).
  void Set(float toZoom, engine::Vector2 toPan);
};

class PictureZoom : public engine::Component, public engine::IDragHandler {
 public:
  std::shared_ptr<ZoomView> view;
  engine::Ref<engine::GameObject> mask;

  bool TakesDrag() const override;
  void OnDrag(const engine::PointerEvent& e) override;
  void OnScrollAt(engine::Vector2 at, float wheelDelta) override;
  bool OnPinch(engine::Vector2 center, float factor) override;
  bool OnDoubleTap(engine::Vector2 at) override;

 private:
  engine::Vector2 InMask(engine::Vector2 screen) const;
};
