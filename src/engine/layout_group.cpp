// Row and column placement of children.
#include "engine/layout_group.h"

#include "engine/layout.h"

namespace engine {

// Works in two passes: the first adds up the children's extents, the second walks a cursor along
// the axis. For a column with padding 10, spacing 5 and heights 100 and 50, total is 175.
void LayoutGroup::Arrange() {
  GameObject* o = gameObject();
  std::vector<GameObject*> kids;
  // Hidden or dying children take no room and leave no gap.
  for (GameObject* c : o->Children())
    if (c->activeSelf() && !c->pendingRemoval()) kids.push_back(c);
  bool vertical = axis == Axis::Vertical;
  float total = 2 * padding;
  for (size_t i = 0; i < kids.size(); ++i) {
    Vector2 s = kids[i]->rect.size();
    total += (vertical ? s.y * kids[i]->rect.localScale.y : s.x * kids[i]->rect.localScale.x) + (i ? spacing : 0);
  }
  if (fitContent) {
    Vector2 s = o->rect.size();
    if (vertical)
      s.y = total;
    else
      s.x = total;
    // Must come before the size is read again below, as the placement uses the new length.
    o->rect.SetSize(s);
  }
  Vector2 own = o->rect.size();
  float length = vertical ? own.y : own.x;
  // With the total of 175 in a length of 275, start is 50 + 10 = 60. Children longer than the
  // object make the first term negative and stick out equally at both ends.
  float start = (centre && !fitContent) ? (length - total) / 2 + padding : padding;
  float cursor = start;  // from the top (vertical) or the left (horizontal)
  for (GameObject* c : kids) {
    RectTransform& r = c->rect;
    Vector2 s = r.size();
    float extent = vertical ? s.y * r.localScale.y : s.x * r.localScale.x;
    // Anchor each child at the top (or left) centre line, pivot-aware.
    if (vertical) {
      r.anchorMin.y = r.anchorMax.y = 1;
      // Y points up, hence the minus. With centre pivots the example gives -(60 + 50) = -110, then
      // -(165 + 25) = -190.
      r.anchoredPosition.y = -(cursor + (1 - r.pivot.y) * extent);
    } else {
      r.anchorMin.x = r.anchorMax.x = 0;
      r.anchoredPosition.x = cursor + r.pivot.x * extent;
    }
    cursor += extent + spacing;
  }
}

void LayoutGroup::ReadLayout(const platform::Json& f, LayoutReader& r) {
  std::string a;
  if (ReadField(f, "axis", a, &r)) {
    if (a == "horizontal")
      axis = Axis::Horizontal;
    else if (a == "vertical")
      axis = Axis::Vertical;
    else
      r.Error("axis must be horizontal or vertical");
  }
  ReadField(f, "spacing", spacing, &r);
  ReadField(f, "padding", padding, &r);
  ReadField(f, "fitContent", fitContent, &r);
  ReadField(f, "centre", centre, &r);
}

}  // namespace engine
