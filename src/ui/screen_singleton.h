// The running game's screens by type, found through `Screen<T>()`, and the screen-singleton
// rule: on first activation a screen marks itself to survive scene loads, removes itself when
// another active screen of its kind exists, and otherwise becomes the one `Screen<T>()` finds.
#pragma once
#include <map>
#include <typeindex>

#include "engine/all.h"
#include "services/context.h"

// The screens found by type, kept in the context's slot: a fresh context, and the game-wide
// reset, start it empty. The references are weak, so a removed screen is not found.
struct ScreenRegistry {
  std::map<std::type_index, engine::Ref<engine::Component>> screens;
};

// The running game's screen of type T, or null when there is none (or no context).
template <class T>
T* Screen() {
  if (!platform::Context::Exists()) return nullptr;
  const auto& screens = platform::Context::Current().Slot<ScreenRegistry>().screens;
  auto it = screens.find(std::type_index(typeid(T)));
  return it == screens.end() ? nullptr : static_cast<T*>(it->second.get());
}

// For a screen that is not a persistent singleton (the play screen, where the one made last is
// found): `self` becomes the one `Screen<T>()` finds, until a newer one registers or it
// releases itself.
template <class T>
void RegisterScreen(T* self) {
  if (!platform::Context::Exists()) return;
  platform::Context::Current().Slot<ScreenRegistry>().screens[std::type_index(typeid(T))] =
      engine::Ref<engine::Component>(self);
}

// Forgets `self` if it is still the one found (a newer screen of its type stays).
template <class T>
void ReleaseScreen(T* self) {
  if (!platform::Context::Exists()) return;
  auto& screens = platform::Context::Current().Slot<ScreenRegistry>().screens;
  auto it = screens.find(std::type_index(typeid(T)));
  if (it != screens.end() && it->second.get() == self) screens.erase(it);
}

// True when `self` became the one `Screen<T>()` finds; false when it removed itself as a
// duplicate.
template <class T>
bool ClaimScreenSingleton(T* self) {
  engine::GameObject* object = self->gameObject();
  object->MarkPersistent();
  if (self->engine().template CountActive<T>() > 1) {
    self->engine().Destroy(object);
    return false;
  }
  RegisterScreen(self);
  return true;
}
