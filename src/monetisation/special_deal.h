// The special-deal popup: offers the current promotional pack 1.5 seconds after it is asked
// for, with its contents, price and countdown. A screen singleton behind the static ShowPack /
// HideScreen; the promo schedule decides when it opens, and any stored purchase closes it.
#pragma once
#include <optional>
#include <string>

#include "data/classes.h"
#include "engine/all.h"
#include "monetisation/iap_confirmation.h"

class SpecialDeal : public engine::Component {
 public:
  static void ShowPack(const classes::PromoDisplay& promo2);
  static void HideScreen();

  std::optional<classes::Reward> reward;       // the entry of the pack shown
  std::optional<classes::PromoDisplay> promo;  // the pack shown
  engine::Ref<engine::Text> tmpTime;

  void CloseManually();
  void Purchase();

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void Startt();
  std::string loggedPromo_;  // what Update last wrote to the log
  engine::Task __ShowPack();
  IAPConfirmation::GrantListenerHandle grantListener_;  // held while this popup is the one found
};
