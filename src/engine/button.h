// Buttons: click listeners added in code (not copied with a template) and listeners bound in
// the layout to a component's registered method (copied, pointing into the copy), whose
// argument is fixed or taken from an input field when clicked.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/events.h"
#include "engine/object.h"

namespace engine {

class InputField;

class Button : public Cloneable<Button>, public IPointerClickHandler {
 public:
  struct BoundCall {
    Ref<Component> target;
    std::string method;
    std::string argument;
    Ref<InputField> argumentFrom;  // when set, that field's text at click time is the argument
  };
  bool interactable = true;
  std::vector<BoundCall> bound;

  int AddListener(std::function<void()> fn);
  void RemoveListener(int id);
  void RemoveAllListeners();  // the ones added in code
  size_t ListenerCount() const { return run_->list.size(); }
  // Runs the listeners as a tap would (nothing when not interactable or switched off).
  void Click();
  int clickCount() const { return run_->clicks; }
  Fresh<bool> pressed;  // held down right now, for the pressed tint

  void OnPointerClick(const PointerEvent&) override { Click(); }
  void RemapReferences(const CloneMap& map) override;
  void ReadLayout(const platform::Json& fields, LayoutReader& reader) override;

 private:
  struct Listeners {
    std::vector<std::pair<int, std::function<void()>>> list;
    int nextId = 1;
    int clicks = 0;
  };
  Fresh<Listeners> run_;
};

// Clips the drawing and the tap targeting of its descendants to its rectangle.
class Mask : public Cloneable<Mask> {
 public:
  bool showGraphic = true;  // whether the mask's own image is drawn
  void ReadLayout(const platform::Json& fields, LayoutReader& reader) override;
};

// A vertical (or horizontal) scroll view: drags and the wheel move its content child inside
// its viewport, within bounds.
class ScrollView : public Cloneable<ScrollView>, public IDragHandler {
 public:
  Ref<GameObject> content;
  Ref<GameObject> viewport;
  bool vertical = true;
  bool horizontal = false;
  float wheelStep = 120;  // canvas units per wheel notch

  void OnDrag(const PointerEvent& e) override;
  void OnScroll(float wheelDelta) override;
  void ScrollBy(Vector2 canvasDelta);
  // 1 at the top (or left) end, 0 at the other end.
  float NormalizedPosition() const;
  void SetNormalizedPosition(float t);
  void RemapReferences(const CloneMap& map) override;
  void ReadLayout(const platform::Json& fields, LayoutReader& reader) override;

 private:
  void Clamp();
};

}  // namespace engine
