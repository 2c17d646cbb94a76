// The draw list: graphics in drawing order with the masks around them (tap targeting walks
// the same order), clip rectangles and button tints.
#include <algorithm>
#include <cmath>

#include "engine/engine.h"

namespace engine {

// ---- graphics in drawing order

std::vector<GameObject*> Engine::SortedRoots() const {
  std::vector<GameObject*> out = Roots();
  // The sort is stable, so roots with the same sortOrder keep the order Roots() gives them; an
  // unstable sort could let equal layers swap places in both drawing and tap targeting.
  std::stable_sort(out.begin(), out.end(), [](GameObject* a, GameObject* b) { return a->sortOrder < b->sortOrder; });
  return out;
}

// Walks depth first: an object's own graphics are added before those of its children, so children
// draw over their parent. maskStack holds indices into masks, not pointers, because push_back may
// move the vector's storage.
void Engine::CollectFrom(GameObject* o, const Matrix4& parentWorld, std::vector<GraphicEntry>& graphics,
                         std::vector<MaskEntry>& masks, std::vector<int>& maskStack) const {
  if (!o->activeSelf() || o->pendingRemoval()) return;
  Matrix4 world = o->isRoot() ? o->rect.LocalMatrix() : parentWorld * o->rect.LocalMatrix();
  Mask* mask = o->GetComponent<Mask>();
  bool masking = mask && mask->enabled();
  // A graphic is inside the masks of its ancestors; a mask's own graphic is not clipped by
  // itself. Each graphic gets its own contiguous copy of the chain.
  for (auto& c : o->components()) {
    auto* g = dynamic_cast<Graphic*>(c.get());
    if (!g || !g->enabled() || c->destroyed_) continue;
    // maskBegin and maskEnd form a half-open range in masks. With two masking ancestors and 5
    // entries already there, the copies land at 5 and 6 and the range is 5 to 7; with no masking
    // ancestor both ends are equal.
    GraphicEntry e{g, world, static_cast<int>(masks.size()), 0};
    for (int idx : maskStack) {
      MaskEntry copy = masks[idx];
      masks.push_back(copy);
    }
    e.maskEnd = static_cast<int>(masks.size());
    graphics.push_back(e);
  }
  if (masking) {
    // Pushed only after the object's own graphics are recorded and popped after its children, so
    // the mask applies to descendants and not to siblings.
    masks.push_back(MaskEntry{&o->rect, world});
    maskStack.push_back(static_cast<int>(masks.size()) - 1);
  }
  for (size_t i = 0; i < o->ChildCount(); ++i) CollectFrom(o->Child(i), world, graphics, masks, maskStack);
  if (masking) maskStack.pop_back();
}

void Engine::CollectGraphics(std::vector<GraphicEntry>& graphics, std::vector<MaskEntry>& masks) const {
  std::vector<int> stack;
  for (GameObject* r : SortedRoots()) CollectFrom(r, Matrix4{}, graphics, masks, stack);
}

// ---- drawing

DrawList Engine::BuildDrawList() {
  DrawList list;
  list.screenWidth = screenW_;
  list.screenHeight = screenH_;
  std::vector<GraphicEntry> graphics;
  std::vector<MaskEntry> masks;
  CollectGraphics(graphics, masks);
  DrawContext ctx{&list, {}, float(screenH_), this};
  for (auto& e : graphics) {
    Graphic* g = e.graphic;
    // A mask with showGraphic off still clips its children, since its entry was made in
    // CollectFrom. Only the drawing is skipped: RaycastAt has no such test, so the graphic can
    // still be hit.
    if (Mask* m = g->gameObject()->GetComponent<Mask>(); m && m->enabled() && !m->showGraphic) continue;
    ClipRect clip;
    for (int i = e.maskBegin; i < e.maskEnd; ++i) {
      Vector2 c[4];
      const RectTransform& rt = *masks[i].rect;
      rt.WorldCorners(masks[i].world, c);
      bool axisAligned = std::fabs(c[0].x - c[1].x) < 0.5f && std::fabs(c[0].y - c[3].y) < 0.5f;
      if (!axisAligned) WarnOnce("A rotated mask clips to its bounds (" + rt.gameObject->Path() + ")");
      ScreenRect box = BoundsOnScreen(c, float(screenH_));
      ClipRect r{true, box.x, box.y, box.w, box.h};
      // Nested masks intersect. Spans 0 to 100 and 60 to 150 leave x 60, width 40. Spans that do
      // not meet give width 0 with the clip still enabled, and later masks cannot widen it again.
      if (clip.enabled) {
        float nx0 = std::max(clip.x, r.x), ny0 = std::max(clip.y, r.y);
        float nx1 = std::min(clip.x + clip.w, r.x + r.w), ny1 = std::min(clip.y + clip.h, r.y + r.h);
        r = ClipRect{true, nx0, ny0, std::max(0.f, nx1 - nx0), std::max(0.f, ny1 - ny0)};
      }
      clip = r;
    }
    ctx.clip = clip;
    // Reset for each graphic because ctx is shared by the whole loop. The interactable test comes
    // first, so a disabled button looks disabled even while pressed.
    ctx.tint = {1, 1, 1, 1};
    if (auto* b = g->gameObject()->GetComponent<Button>()) {
      if (!b->interactable)
        ctx.tint = {0.6f, 0.6f, 0.6f, 0.75f};
      else if (b->pressed)
        ctx.tint = {0.85f, 0.85f, 0.85f, 1};
    }
    g->Emit(ctx, e.world);
  }
  return list;
}

}  // namespace engine
