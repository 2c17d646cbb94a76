// Buttons, masks and scroll views.
#include <algorithm>

#include "engine/button.h"
#include "engine/engine.h"
#include "engine/input_field.h"
#include "engine/layout.h"
#include "foundation/json.h"
#include "foundation/log.h"

namespace engine {

// ---- Button

int Button::AddListener(std::function<void()> fn) {
  // Ids come from a counter that removal leaves alone, so an old id cannot remove a later
  // listener.
  int id = run_->nextId++;
  run_->list.emplace_back(id, std::move(fn));
  return id;
}

void Button::RemoveListener(int id) {
  auto& list = run_->list;
  list.erase(std::remove_if(list.begin(), list.end(), [id](auto& l) { return l.first == id; }), list.end());
}

void Button::RemoveAllListeners() { run_->list.clear(); }

void Button::Click() {
  if (!interactable || !isActiveAndEnabled()) return;
  Engine::CodeScope listening(engine());  // a listener may remove the screen holding it
  ++run_->clicks;
  if (const Engine::ButtonSound& sound = engine().buttonSound; !sound.clip.empty())
    engine().PlayEffect(sound.clip, sound.volume);
  // Listeners may add or remove listeners, or remove the button: walk a copy, and keep a
  // weak reference to see whether we are still here.
  Ref<Button> self(this);
  // Listeners removed during this click still run in it, and ones added wait for the next click.
  auto boundCopy = bound;
  auto listenersCopy = run_->list;
  for (auto& call : boundCopy) {
    std::string argument = call.argument;
    // A reference that was set but no longer resolves skips the call, so the method does not run
    // with the fixed argument instead. One that was not set keeps the fixed argument.
    if (call.argumentFrom.raw()) {
      InputField* field = call.argumentFrom.get();
      if (!field) {
        platform::LogWarning("Button \"" + gameObject()->name + "\": the input field for " + call.method + " is gone");
        continue;
      }
      argument = field->text;
    }
    if (Component* target = call.target.get())
      if (!engine().registry().Call(*target, call.method, argument))
        platform::LogWarning("Button \"" + gameObject()->name + "\": " + target->TypeName() + " has no method " +
                             call.method);
    // The call may have destroyed this button, and the next round uses its engine() and
    // gameObject(), so stop here.
    if (!self) return;
  }
  for (auto& [id, fn] : listenersCopy) {
    if (fn) fn();
    if (!self) return;
  }
}

void Button::RemapReferences(const CloneMap& map) {
  for (auto& call : bound) {
    call.target = map.Map(call.target);
    call.argumentFrom = map.Map(call.argumentFrom);
  }
}

void Button::ReadLayout(const platform::Json& f, LayoutReader& r) {
  ReadField(f, "interactable", interactable, &r);
  if (!f.Has("onClick")) return;
  platform::Json list = f.Get("onClick");
  if (!list.IsArray()) {
    r.Error("onClick must be an array of {target, component, method, argument or argumentFrom}");
    return;
  }
  // An entry that cannot be resolved is skipped, and the ones after it are still bound.
  for (size_t i = 0; i < list.Size(); ++i) {
    platform::Json call = list.At(i);
    std::string target = ".", type, method, argument, argumentFrom;
    ReadField(call, "target", target, &r);
    ReadField(call, "component", type, &r);
    ReadField(call, "method", method, &r);
    ReadField(call, "argument", argument, &r);
    Ref<InputField> field;
    if (ReadField(call, "argumentFrom", argumentFrom, &r)) {
      field = r.ComponentAt<InputField>(argumentFrom);
      if (!field) continue;
    }
    GameObject* o = r.Object(target);
    if (!o) continue;
    Component* c = nullptr;
    // There is no break, so with several components of this type the last one is bound.
    for (auto& comp : o->components())
      if (comp->TypeName() == type) c = comp.get();
    if (!c) {
      r.Error("onClick: no " + type + " on \"" + target + "\"");
      continue;
    }
    // Checked while loading, so a misspelled method shows up as a layout error and not first as a
    // warning on a click.
    if (!r.engine().registry().HasMethod(type, method)) {
      r.Error("onClick: " + type + " has no registered method " + method);
      continue;
    }
    bound.push_back(BoundCall{Ref<Component>(c), method, argument, field});
  }
}

// ---- Mask

void Mask::ReadLayout(const platform::Json& f, LayoutReader& r) { ReadField(f, "showGraphic", showGraphic, &r); }

// ---- ScrollView

void ScrollView::OnDrag(const PointerEvent& e) {
  // Drag deltas are divided by the canvas scale to match the content's units: at scale 2, a delta
  // of 30 moves it by 15.
  float s = engine().canvasScale();
  ScrollBy(Vector2{e.delta.x / s, e.delta.y / s});
}

// A positive wheel delta lowers y, which goes back towards the top, where y is 0.
void ScrollView::OnScroll(float wheelDelta) { ScrollBy(Vector2{0, -wheelDelta * wheelStep}); }

void ScrollView::ScrollBy(Vector2 d) {
  GameObject* c = content.get();
  if (!c) return;
  if (horizontal) c->rect.anchoredPosition.x += d.x;
  if (vertical) c->rect.anchoredPosition.y += d.y;
  Clamp();
}

// The content moves up to reveal what is below (vertical) until its bottom meets the
// viewport's bottom; it never leaves a gap at the top.
void ScrollView::Clamp() {
  GameObject* c = content.get();
  GameObject* v = viewport ? viewport.get() : gameObject();
  if (!c || !v) return;
  Vector2 cs = c->rect.size(), vs = v->rect.size();
  if (vertical) {
    // Content 1000 high in a viewport of 400 lets y run from 0 to 600. Content shorter than the
    // viewport gives 0, which pins it to the top and keeps the upper bound of std::clamp from
    // falling below the lower one.
    float range = std::max(0.f, cs.y - vs.y);
    c->rect.anchoredPosition.y = std::clamp(c->rect.anchoredPosition.y, 0.f, range);
  }
  if (horizontal) {
    float range = std::max(0.f, cs.x - vs.x);
    // Horizontally the sign is reversed: x runs from -range to 0, as the content moves left to
    // reveal its right side.
    c->rect.anchoredPosition.x = std::clamp(c->rect.anchoredPosition.x, -range, 0.f);
  }
}

float ScrollView::NormalizedPosition() const {
  GameObject* c = content.get();
  GameObject* v = viewport ? viewport.get() : gameObject();
  if (!c || !v) return 1;
  float range = std::max(0.f, c->rect.size().y - v->rect.size().y);
  // 1 is the top and 0 the bottom: y 150 in a range of 600 gives 0.75. Content that fits counts as
  // being at the top, which also avoids dividing by zero.
  return range <= 0 ? 1 : 1 - c->rect.anchoredPosition.y / range;
}

void ScrollView::SetNormalizedPosition(float t) {
  GameObject* c = content.get();
  GameObject* v = viewport ? viewport.get() : gameObject();
  if (!c || !v) return;
  float range = std::max(0.f, c->rect.size().y - v->rect.size().y);
  // The inverse of NormalizedPosition: 0.75 in a range of 600 gives y 150. Clamping t keeps y
  // within the bounds that Clamp enforces.
  c->rect.anchoredPosition.y = (1 - std::clamp(t, 0.f, 1.f)) * range;
}

void ScrollView::RemapReferences(const CloneMap& map) {
  content = map.Map(content);
  viewport = map.Map(viewport);
}

void ScrollView::ReadLayout(const platform::Json& f, LayoutReader& r) {
  std::string path;
  if (ReadField(f, "content", path, &r)) content = Ref<GameObject>(r.Object(path));
  if (ReadField(f, "viewport", path, &r)) viewport = Ref<GameObject>(r.Object(path));
  ReadField(f, "vertical", vertical, &r);
  ReadField(f, "horizontal", horizontal, &r);
  ReadField(f, "wheelStep", wheelStep, &r);
}

}  // namespace engine
