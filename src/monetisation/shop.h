// The shop screen: six packs of keys and hints with their store prices, the promo panel with
// the current promotional pack and its countdown, and the player's hint and key counts.
// A screen singleton behind the static ShowShop / HideShop.
#pragma once
#include <optional>
#include <string>

#include "data/classes.h"
#include "engine/all.h"

class Shop : public engine::Component {
 public:
  static void ShowShop();
  static void HideShop();

  // The pack in the promo panel, taken from the promo schedule at each opening.
  std::optional<classes::PromoDisplay> promo;
  engine::Ref<engine::Text> tmpTime;

  void CloseManualy();
  void RefreshPrice();
  void PurchasePromo(const classes::PromoDisplay& promo);
  void Purchase(const std::string& pack);

  void Awake() override;
  void Update() override;

 private:
  void Startt();
  std::string loggedPromo_;  // what Update last wrote to the log
};
