// The shop screen's static entry points. The screen itself (packs, prices, promo panel)
// registers as `instance` when it exists.
#pragma once
#include "platform/engine.h"

class Shop : public engine::Component {
 public:
  static engine::Ref<Shop> instance;
  static void ShowShop();
  static void HideShop();
  std::string TypeName() const override { return "Shop"; }

 protected:
  virtual void _ShowShop() { gameObject()->SetActive(true); }
  virtual void _HideShop() { gameObject()->SetActive(false); }
};
