// Purchase rewards: grants every reward entry of the bought product, records it, and reports
// the purchase to the push service and the promo schedule.
#include "monetisation/iap_confirmation.h"

#include "data/data.h"
#include "monetisation/special_deal.h"
#include "platform/context.h"
#include "platform/log.h"

void IAPConfirmation::ProductUnlocked(const std::string& str) {
  for (const classes::Reward& reward : rewards)
    if (reward.id == str || reward.idIos == str) GrantReward(reward);
  data::ListPackPurchased().push_back(str);
  data::SaveListPurchased();
  data::IncreaseAmountForPushTrigger("purchase_" + str);
  data::IncreaseAmountForPushTrigger("purchase_amount");
  SpecialDeal::HideScreen();
  platform::Push().SendOutcome("Purchase_Success");
  platform::Push().SendOutcome("Purchased_" + str);
  // Without a geo record (the start-up lookup failed) the country is reported as unknown.
  const auto& info = data::user_info();
  std::string country = info && !info->country.empty() ? info->country : "Unknown";
  platform::Push().SendOutcome("Purchased_Country_" + country);
  data::EventManager("JustPurchase");
}

void IAPConfirmation::GrantReward(const classes::Reward& reward) {
  if (reward.hints > 0) data::HintChanged(reward.hints);
  if (reward.keys > 0) data::KeyChanged(reward.keys);
}

void IAPConfirmation::ReadLayout(const platform::Json& f, engine::LayoutReader& r) {
  if (!f.Has("rewards")) return;
  std::string error;
  std::vector<classes::Reward> list;
  if (!platform::JsonRead(f.Get("rewards"), list, &error)) {
    r.Error("rewards: " + error);
    return;
  }
  rewards = std::move(list);
}
