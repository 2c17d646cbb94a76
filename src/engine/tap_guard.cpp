/*
 * Records the time and the press already down when the guard is enabled, then holds taps until the
 * time has passed and that press has ended.
 */
#include "engine/tap_guard.h"

#include "engine/engine.h"
#include "engine/layout.h"

namespace engine {

void TapGuard::OnEnable() {
  shownAt_ = engine().time();
  heldPress_ = engine().pressDown();
}

bool TapGuard::HoldsTaps() const {
  if (engine().time() - shownAt_ < seconds - 1e-9) return true;
  return heldPress_ != 0 && engine().pressDown() == heldPress_;
}

void TapGuard::ReadLayout(const platform::Json& f, LayoutReader& r) { ReadField(f, "seconds", seconds, &r); }

}  // namespace engine
