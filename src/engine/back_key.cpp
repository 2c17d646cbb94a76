// The back key: from the top of what is drawn down, the first marked button is pressed. A
// graphic that takes taps over the whole screen (a screen's background, a popup's dim) ends
// the search, so a popup with no way back keeps the key from reaching what lies under it.
// That same graphic tells which screen or popup the player is on.
#include "engine/back_key.h"

#include "engine/button.h"
#include "engine/engine.h"
#include "engine/graphic.h"

namespace engine {

namespace {

bool CoversPoint(const RectTransform& rt, const Matrix4& world, Vector2 p) {
  Vector2 local;
  if (!world.InverseTransformPlanePoint(p, local)) return false;
  Vector2 mn = rt.RectMin(), s = rt.size();
  return local.x >= mn.x && local.x <= mn.x + s.x && local.y >= mn.y && local.y <= mn.y + s.y;
}

// The marked button this graphic belongs to (its own object's, or the nearest button above it).
Button* MarkedButton(GameObject* o) {
  for (; o; o = o->parent()) {
    Button* b = o->GetComponent<Button>();
    if (!b) continue;
    bool marked = o->GetComponent<BackKey>() && o->activeInHierarchy();
    return marked && b->interactable && b->isActiveAndEnabled() ? b : nullptr;
  }
  return nullptr;
}

}  // namespace

Graphic* Engine::TopScreenCover() const {
  std::vector<GraphicEntry> graphics;
  std::vector<MaskEntry> masks;
  CollectGraphics(graphics, masks);
  for (auto it = graphics.rbegin(); it != graphics.rend(); ++it)
    if (it->graphic->raycastTarget && CoversScreen(*it)) return it->graphic;
  return nullptr;
}

bool Engine::CoversScreen(const GraphicEntry& e) const {
  const float w = float(screenW_), h = float(screenH_);
  for (Vector2 corner :
       {Vector2{0.5f, 0.5f}, Vector2{w - 0.5f, 0.5f}, Vector2{0.5f, h - 0.5f}, Vector2{w - 0.5f, h - 0.5f}})
    if (!CoversPoint(e.graphic->rect(), e.world, corner)) return false;
  return true;
}

bool Engine::PressBack() {
  CodeScope scope(*this);
  std::vector<GraphicEntry> graphics;
  std::vector<MaskEntry> masks;
  CollectGraphics(graphics, masks);
  for (auto it = graphics.rbegin(); it != graphics.rend(); ++it) {
    Graphic* g = it->graphic;
    if (Button* b = MarkedButton(g->gameObject())) {
      b->Click();
      return true;
    }
    if (g->raycastTarget && CoversScreen(*it)) return false;
  }
  return false;
}

}  // namespace engine
