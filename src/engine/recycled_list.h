// A long column in a scroll view's content whose rows exist only for what the viewport shows
// (plus a margin) and are reused as the content scrolls; the content keeps the whole column's
// height, so scrolling and where it stops are as for a column of every row.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/object.h"

namespace engine {

class RecycledList : public Component {
 public:
  static constexpr size_t kNone = size_t(-1);
  // Set before the first Refresh. The row template stays under the content, switched off;
  // rows are copies of it, stacked from the top as a vertical layout group with this spacing
  // and padding stacks them.
  Ref<GameObject> rowTemplate;
  float spacing = 0, padding = 0;
  // Rows kept beyond each edge of the viewport, in viewport heights: a screenful above and
  // below, so that a quick drag never shows a gap and a short list has every row.
  float margin = 1;
  // A new row, made for `index` (a copy of the template under the content, switched on).
  std::function<GameObject*(size_t index)> makeRow;
  // A row taken over for `index`: named and filled again.
  std::function<void(GameObject* row, size_t index)> reuseRow;
  // Each row's name, to find the row of an index out of view (Reveal).
  std::function<std::string(size_t index)> nameOf;

  void SetCount(size_t count) { count_ = count; }
  size_t count() const { return count_; }
  // The index the row stands for now; kNone for anything else.
  size_t IndexOf(const GameObject* row) const;
  // The rows in view and their indexes, in list order.
  const std::vector<std::pair<size_t, Ref<GameObject>>>& rows() const { return rows_; }
  // Makes, reuses and places the rows for the scroll position now (every Update does it).
  void Refresh();
  // Scrolls the least that brings the row of that name into view, and makes it now; false
  // (nothing moves) when no index has that name.
  bool Reveal(const std::string& name);
  void Update() override { Refresh(); }

 private:
  float RowExtent() const;
  float ViewportHeight() const;
  size_t count_ = 0;
  std::vector<std::pair<size_t, Ref<GameObject>>> rows_;
};

}  // namespace engine
