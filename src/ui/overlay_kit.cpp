/*
 * Creates the pieces of overlays as engine objects: each function makes one object under the given
 * parent, sets its rect and adds the component that draws it. Action is put together from the
 * others, a Panel that takes taps with a Label inside and a Button on top. The returned pointers
 * let the caller go on adjusting a piece or use it as the parent of the next.
 */
#include "ui/overlay_kit.h"

#include "services/context.h"

namespace overlay {

using engine::GameObject;

GameObject* Dim(engine::Engine& e, const std::string& name, GameObject* parent, engine::Color color, bool takesTaps) {
  GameObject* o = e.CreateObject(name, parent);
  o->rect.anchorMin = {0, 0};
  o->rect.anchorMax = {1, 1};
  o->rect.sizeDelta = {0, 0};
  auto* img = o->AddComponent<engine::Image>();
  img->color = color;
  img->raycastTarget = takesTaps;
  return o;
}

GameObject* Panel(engine::Engine& e, const std::string& name, GameObject* parent, engine::Vector2 pos,
                  engine::Vector2 size, engine::Color color, bool takesTaps) {
  GameObject* o = e.CreateObject(name, parent);
  o->rect.anchoredPosition = pos;
  o->rect.sizeDelta = size;
  auto* img = o->AddComponent<engine::Image>();
  img->sprite = e.sprites().Get("ui/panel", platform::Assets());
  // Sliced, so that the corners keep their shape when the panel is stretched to `size`.
  img->type = engine::Image::Type::Sliced;
  img->sliceScale = 0.5f;
  img->color = color;
  img->raycastTarget = takesTaps;
  return o;
}

engine::Text* Label(engine::Engine& e, GameObject* parent, const std::string& text, float size, bool bold,
                    engine::HAlign align) {
  GameObject* o = e.CreateObject("Text", parent);
  o->rect.anchorMin = {0, 0};
  o->rect.anchorMax = {1, 1};
  // With the anchors at the parent's corners, sizeDelta is added to the parent's size: in a parent
  // 400 wide the text gets 360.
  o->rect.sizeDelta = {-40, 0};
  auto* t = o->AddComponent<engine::Text>();
  t->text = text;
  t->fontSize = size;
  t->hAlign = align;
  t->bold = bold;
  t->color = kWhite;
  return t;
}

GameObject* Action(engine::Engine& e, const std::string& name, GameObject* parent, engine::Vector2 pos,
                   engine::Vector2 size, engine::Color color, const std::string& caption,
                   std::function<void()> action) {
  GameObject* b = Panel(e, name, parent, pos, size, color, true);
  Label(e, b, caption, 48, true);
  b->AddComponent<engine::Button>()->AddListener(std::move(action));
  return b;
}

}  // namespace overlay
