// The shop's static entry points.
#include "monetisation/shop.h"

#include "platform/log.h"

engine::Ref<Shop> Shop::instance;

void Shop::ShowShop() {
  if (!instance) {
    platform::LogWarning("Shop.ShowShop: there is no shop screen");
    return;
  }
  instance->_ShowShop();
}

void Shop::HideShop() {
  if (instance) instance->_HideShop();
}
