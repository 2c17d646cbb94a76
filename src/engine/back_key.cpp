// The back key: from the top of what is drawn down, the first marked button is pressed. A
// graphic that takes taps over the whole screen (a screen's background, a popup's dim) ends
// the search, so a popup with no way back keeps the key from reaching what lies under it.
// That same graphic tells which screen or popup the player is on; the answer is kept between
// frames and looked at again only where a change could move it.
#include "engine/back_key.h"

#include <algorithm>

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

// ---- the screen cover, kept between calls

Engine::RectValues Engine::ValuesOf(const RectTransform& r) {
  return {r.anchorMin, r.anchorMax, r.pivot, r.anchoredPosition, r.sizeDelta, r.localScale, r.localEulerAngles};
}

// The drawn objects and graphics in drawing order, visited as the draw list visits them.
void Engine::RebuildCover() const {
  CoverCache& c = cover_;
  c.nodes.clear();
  c.graphics.clear();
  c.rootOrders.clear();
  auto visit = [&](auto& self, GameObject* o, int parent) -> void {
    if (!o->activeSelf() || o->pendingRemoval()) return;
    int index = static_cast<int>(c.nodes.size());
    c.nodes.push_back({o, parent, {}, {}});
    for (auto& comp : o->components()) {
      auto* g = dynamic_cast<Graphic*>(comp.get());
      if (g && g->enabled() && !comp->destroyed_) c.graphics.push_back({g, index, g->raycastTarget});
    }
    for (size_t i = 0; i < o->ChildCount(); ++i) self(self, o->Child(i), index);
  };
  for (GameObject* r : SortedRoots()) {
    c.rootOrders.emplace_back(r, r->sortOrder);
    visit(visit, r, -1);
  }
  c.treeVersion = treeVersion_;
  c.enabledVersion = enabledVersion_;
  c.screenW = screenW_;
  c.screenH = screenH_;
  ResolveCover();
}

// Works the answer out from the kept lists: world matrices, then the topmost cover, then what
// must be watched to know it still holds.
void Engine::ResolveCover() const {
  CoverCache& c = cover_;
  for (CoverCache::Node& n : c.nodes) {
    n.values = ValuesOf(n.object->rect);
    Matrix4 local = n.object->rect.LocalMatrix();
    n.world = n.parent < 0 ? local : c.nodes[size_t(n.parent)].world * local;
  }
  c.answer = -1;
  for (int i = static_cast<int>(c.graphics.size()) - 1; i >= 0 && c.answer < 0; --i) {
    CoverCache::Drawn& d = c.graphics[size_t(i)];
    d.raycastTarget = d.graphic->raycastTarget;
    GraphicEntry e{d.graphic, c.nodes[size_t(d.node)].world, 0, 0};
    if (d.raycastTarget && CoversScreen(e)) c.answer = i;
  }
  // The answer and everything above it, with their parents: nothing below can change it.
  std::vector<char> marked(c.nodes.size(), 0);
  for (size_t i = size_t(std::max(c.answer, 0)); i < c.graphics.size(); ++i)
    for (int n = c.graphics[i].node; n >= 0 && !marked[size_t(n)]; n = c.nodes[size_t(n)].parent) marked[size_t(n)] = 1;
  c.watched.clear();
  for (size_t n = 0; n < marked.size(); ++n)
    if (marked[n]) c.watched.push_back(static_cast<int>(n));
}

bool Engine::CoverStillHolds() const {
  const CoverCache& c = cover_;
  for (int n : c.watched)
    if (!(ValuesOf(c.nodes[size_t(n)].object->rect) == c.nodes[size_t(n)].values)) return false;
  for (size_t i = size_t(std::max(c.answer, 0)); i < c.graphics.size(); ++i)
    if (c.graphics[i].graphic->raycastTarget != c.graphics[i].raycastTarget) return false;
  return true;
}

// A cover is a cover whatever its colour: a dim fading in takes taps from its first frame, so
// colour and alpha never change the answer.
Graphic* Engine::TopScreenCover() const {
  CoverCache& c = cover_;
  // The tree first: once it changed, the kept objects may be gone and are not looked at.
  bool stale = c.treeVersion != treeVersion_ || c.enabledVersion != enabledVersion_ || c.screenW != screenW_ ||
               c.screenH != screenH_;
  // The roots' drawing order: the graphics' order changes with it.
  for (size_t i = 0; !stale && i < c.rootOrders.size(); ++i)
    stale = c.rootOrders[i].first->sortOrder != c.rootOrders[i].second;
  if (stale)
    RebuildCover();
  else if (!CoverStillHolds())
    ResolveCover();
  return c.answer < 0 ? nullptr : c.graphics[size_t(c.answer)].graphic;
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
