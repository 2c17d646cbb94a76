// Synced zoom and pan of the two pictures: the shared view and the gestures on each mask.
#include "gameplay/picture_zoom.h"

#include <algorithm>
#include <cmath>

void ZoomView::ZoomAround(engine::Vector2 at, float factor) {
  if (!(factor > 0)) return;
  float next = std::clamp(zoom * factor, kMin, kMax);
  // The picture point under `at` stays under it.
  engine::Vector2 point = (at - pan) * (1 / zoom);
  zoom = next;
  pan = at - point * zoom;
  PanBy({0, 0});
}

void ZoomView::PanBy(engine::Vector2 delta) {
  pan = pan + delta;
  float mx = (zoom - 1) * frame.x * 0.5f, my = (zoom - 1) * frame.y * 0.5f;
  pan = {std::clamp(pan.x, -mx, mx), std::clamp(pan.y, -my, my)};
  Apply();
}

void ZoomView::Reset() {
  zoom = 1;
  pan = {0, 0};
  Apply();
}

bool ZoomView::Shows(engine::Vector2 at, engine::Vector2 half) const {
  engine::Vector2 seen = pan + at * zoom;
  return std::abs(seen.x) + half.x * zoom <= frame.x * 0.5f + 0.5f &&
         std::abs(seen.y) + half.y * zoom <= frame.y * 0.5f + 0.5f;
}

void ZoomView::ViewOf(engine::Vector2 at, engine::Vector2 half, float& toZoom, engine::Vector2& toPan) const {
  toZoom = zoom;
  toPan = pan;
  if (Shows(at, half)) return;
  // Room for the place with a margin around it.
  if (half.x > 0) toZoom = std::min(toZoom, 0.8f * frame.x / (2 * half.x));
  if (half.y > 0) toZoom = std::min(toZoom, 0.8f * frame.y / (2 * half.y));
  toZoom = std::clamp(toZoom, kMin, kMax);
  float mx = (toZoom - 1) * frame.x * 0.5f, my = (toZoom - 1) * frame.y * 0.5f;
  toPan = {std::clamp(-at.x * toZoom, -mx, mx), std::clamp(-at.y * toZoom, -my, my)};
}

void ZoomView::Set(float toZoom, engine::Vector2 toPan) {
  zoom = std::clamp(toZoom, kMin, kMax);
  pan = toPan;
  PanBy({0, 0});
}

void ZoomView::Apply() {
  for (auto& p : pictures)
    if (p) {
      p->rect.localScale = {zoom, zoom, 1};
      p->rect.anchoredPosition = pan;
    }
}

engine::Vector2 PictureZoom::InMask(engine::Vector2 screen) const {
  engine::Vector2 local;
  if (mask) mask->rect.ScreenToLocal(screen, local);
  // From the mask's pivot to its centre.
  engine::Vector2 mn = mask ? mask->rect.RectMin() : engine::Vector2{};
  engine::Vector2 size = mask ? mask->rect.size() : engine::Vector2{};
  return {local.x - (mn.x + size.x * 0.5f), local.y - (mn.y + size.y * 0.5f)};
}

// A pan exists only when zoomed in; at 1x the press stays a tap.
bool PictureZoom::TakesDrag() const { return view && view->ZoomedIn(); }

void PictureZoom::OnDrag(const engine::PointerEvent& e) {
  if (!view) return;
  engine::Vector2 to = InMask(e.position), from = InMask(e.position - e.delta);
  view->PanBy(to - from);
}

void PictureZoom::OnScrollAt(engine::Vector2 at, float wheelDelta) {
  if (view) view->ZoomAround(InMask(at), std::pow(1.25f, wheelDelta));
}

bool PictureZoom::OnPinch(engine::Vector2 center, float factor) {
  if (!view) return false;
  view->ZoomAround(InMask(center), factor);
  return true;
}

bool PictureZoom::OnDoubleTap(engine::Vector2 at) {
  // Its click has gone to the play screen already: a tap that found a place or cost time is
  // only that.
  if (!view || view->lastTapCounted) return false;
  if (view->ZoomedIn())
    view->Reset();
  else
    view->ZoomAround(InMask(at), 2);
  return true;
}
