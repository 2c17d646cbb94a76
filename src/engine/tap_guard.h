// A guard against taps meant for what lay under a popup: for a short moment after its object is
// switched on, and until the finger that was down then is lifted, taps on anything under it do
// nothing (popups with a buy or an advert button carry one, so a tap that was on its way to
// the level cannot land on "buy").
#pragma once
#include <cstdint>

#include "engine/object.h"

namespace engine {

class TapGuard : public Cloneable<TapGuard> {
 public:
  double seconds = 0.4;
  // True while taps under it are to be ignored.
  bool HoldsTaps() const;
  void OnEnable() override;
  void ReadLayout(const platform::Json& fields, LayoutReader& reader) override;

 private:
  double shownAt_ = -1e9;
  uint64_t heldPress_ = 0;  // the press that was down when it was switched on (0: none)
};

}  // namespace engine
