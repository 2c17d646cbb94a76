// Layout groups: place the active children of an object in a row or a column, with spacing
// and padding, and optionally grow the object to fit them (a scroll view's content).
#pragma once
#include "engine/object.h"

namespace engine {

class LayoutGroup : public Cloneable<LayoutGroup> {
 public:
  enum class Axis { Horizontal, Vertical };
  Axis axis = Axis::Vertical;
  float spacing = 0;
  float padding = 0;        // before the first child and after the last
  bool fitContent = false;  // grow or shrink this object along the axis to hold the children
  bool centre = true;       // centre the children as a block along the axis (when not fitting)

  // Places the children now; the engine calls it every frame before drawing.
  void Arrange();
  void ReadLayout(const platform::Json& fields, LayoutReader& reader) override;
};

}  // namespace engine
