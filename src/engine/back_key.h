// The phone's back key: a button marked "BackKey" in its layout is what the back key presses
// when its popup or panel is on top.
#pragma once
#include "engine/object.h"

namespace engine {

// Marks the button on the same object as its popup's way back (a close, cancel or skip).
class BackKey : public Cloneable<BackKey> {};

}  // namespace engine
