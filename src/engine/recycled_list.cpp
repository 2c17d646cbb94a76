// The recycled column: the window of rows worked out from the content's scroll offset, rows
// leaving it taken over by those entering, each placed where a layout group would put it.
#include "engine/recycled_list.h"

#include <algorithm>
#include <cmath>

#include "engine/button.h"
#include "engine/engine.h"

namespace engine {

size_t RecycledList::IndexOf(const GameObject* row) const {
  for (auto& [index, r] : rows_)
    if (r.get() == row && row) return index;
  return kNone;
}

float RecycledList::RowExtent() const {
  GameObject* t = rowTemplate.get();
  return t ? t->rect.size().y : 0;  // rows are shown at scale 1
}

float RecycledList::ViewportHeight() const {
  GameObject* view = gameObject()->parent();
  if (view)
    if (auto* scroll = view->GetComponentInParent<ScrollView>(); scroll && scroll->viewport)
      view = scroll->viewport.get();
  return view ? view->rect.size().y : 0;
}

void RecycledList::Refresh() {
  GameObject* content = gameObject();
  const float extent = RowExtent(), step = extent + spacing;
  if (!rowTemplate || !makeRow || !reuseRow || step <= 0) return;
  // The whole column's height, as a fitting layout group gives it.
  float total = 2 * padding + (count_ ? count_ * extent + (count_ - 1) * spacing : 0);
  if (content->rect.size().y != total) content->rect.SetSize({content->rect.size().x, total});

  // The window: as many rows as the viewport can show at once, plus the margins, so that
  // their number stays the same while the list scrolls.
  const float offset = content->rect.anchoredPosition.y, view = ViewportHeight();
  const size_t inView = size_t(std::ceil(std::max(0.f, view) / step)) + 1;
  const size_t marginRows = size_t(std::ceil(std::max(0.f, view * margin) / step));
  size_t span = std::min(count_, inView + 2 * marginRows);
  long first = long(std::floor((offset - padding) / step)) - long(marginRows);
  size_t lo = size_t(std::clamp(first, 0L, long(count_ - span)));

  // Rows gone (removed from outside) are forgotten; rows outside the window are taken over.
  std::erase_if(rows_, [](auto& r) { return !r.second; });
  std::vector<GameObject*> free;
  std::vector<std::pair<size_t, Ref<GameObject>>> kept;
  for (auto& r : rows_) {
    if (r.first >= lo && r.first < lo + span)
      kept.push_back(r);
    else
      free.push_back(r.second.get());
  }
  for (size_t i = lo; i < lo + span; ++i) {
    if (std::any_of(kept.begin(), kept.end(), [i](auto& r) { return r.first == i; })) continue;
    GameObject* row = nullptr;
    if (!free.empty()) {
      row = free.back();
      free.pop_back();
      reuseRow(row, i);
    } else {
      row = makeRow(i);
    }
    if (row) kept.emplace_back(i, Ref<GameObject>(row));
  }
  for (GameObject* spare : free) content->engine().DestroyImmediate(spare);
  std::sort(kept.begin(), kept.end(), [](auto& a, auto& b) { return a.first < b.first; });
  rows_ = std::move(kept);

  // Placed as a vertical layout group places them, and kept in list order after the other
  // children (the template), so the tree reads in list order.
  int base = static_cast<int>(content->ChildCount() - rows_.size());
  for (size_t k = 0; k < rows_.size(); ++k) {
    GameObject* row = rows_[k].second.get();
    if (!row) continue;
    RectTransform& r = row->rect;
    float top = padding + float(rows_[k].first) * step;
    r.anchorMin.y = r.anchorMax.y = 1;
    r.anchoredPosition.y = -(top + (1 - r.pivot.y) * extent);
    if (row->GetSiblingIndex() != base + int(k)) row->SetSiblingIndex(base + int(k));
  }
}

bool RecycledList::Reveal(const std::string& name) {
  if (!nameOf) return false;
  size_t index = kNone;
  for (size_t i = 0; i < count_ && index == kNone; ++i)
    if (nameOf(i) == name) index = i;
  if (index == kNone) return false;
  GameObject* content = gameObject();
  const float extent = RowExtent(), step = extent + spacing, view = ViewportHeight();
  const float top = padding + float(index) * step;
  float offset = content->rect.anchoredPosition.y;
  if (top < offset)
    offset = top;
  else if (top + extent > offset + view)
    offset = top + extent - view;
  float range = std::max(0.f, content->rect.size().y - view);
  content->rect.anchoredPosition.y = std::clamp(offset, 0.f, range);
  Refresh();
  return true;
}

}  // namespace engine
