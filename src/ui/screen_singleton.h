// The screen-singleton rule: on first activation a screen marks itself to survive scene loads,
// removes itself when another active screen of its kind exists, and otherwise becomes the
// static instance behind its static entry points.
#pragma once
#include "engine/all.h"

// True when `self` became the instance; false when it removed itself as a duplicate.
template <class T>
bool ClaimScreenSingleton(T* self, engine::Ref<T>& instance) {
  engine::GameObject* object = self->gameObject();
  object->MarkPersistent();
  if (self->engine().template CountActive<T>() > 1) {
    self->engine().Destroy(object);
    return false;
  }
  instance = engine::Ref<T>(self);
  return true;
}
