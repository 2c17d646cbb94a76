// The promotional panel shared by the shop and the special deal.
#include "monetisation/promo_panel.h"

#include <cstdio>

#include "monetisation/iap_confirmation.h"
#include "monetisation/purchaser.h"
#include "services/context.h"

using engine::SetTextAt;

std::optional<classes::Reward> FindPromoReward(const std::string& productId) {
  engine::Engine* e = platform::RunningEngine();
  engine::GameObject* purchaser = e ? e->FindActive("Purchaser") : nullptr;
  auto* confirmation = purchaser ? purchaser->GetComponent<IAPConfirmation>() : nullptr;
  if (!confirmation) return std::nullopt;
  std::optional<classes::Reward> found;
  // Matches on `id` alone, while the grant itself also accepts `idIos`. The entry is returned as a
  // copy, so the caller's panel data does not depend on the component staying alive.
  for (const classes::Reward& r : confirmation->getRewaards())
    if (r.id == productId) found = r;
  return found;
}

std::string PriceText(const std::string& productId) {
  const platform::Product* product = Purchaser::getProductById(productId);
  return product ? product->metadata.localizedPriceString : "";
}

void FillPromoPanel(engine::GameObject* popup, const classes::Reward& entry, std::function<void()> buy) {
  if (auto* button = popup->Find<engine::Button>("CtaButton")) {
    // Listeners add up, so a panel filled twice without this would run both purchases on one
    // click.
    button->RemoveAllListeners();
    button->AddListener(std::move(buy));
  }
  SetTextAt(popup, "CtaButton/PriceText", PriceText(entry.id));
  SetTextAt(popup, "Crown/Title", platform::Loc().Get("Rewards/" + entry.id + "_title"));
  SetTextAt(popup, "ValueValue/Text", platform::Loc().Get("Rewards/" + entry.id + "_value"));
  SetTextAt(popup, "Hint/Value", std::to_string(entry.hints));
  SetTextAt(popup, "Key/Value", std::to_string(entry.keys));
}

std::string PromoCountdown(const platform::DateTime& start, const platform::DateTime& now) {
  // With 18189 seconds left, 18189 / 3600 gives 5 hours, 18189 / 60 = 303 leaves 3 minutes after %
  // 60, and 18189 % 60 leaves 9 seconds: "05h 03min 09sec". Exactly zero seconds left already
  // counts as over.
  int64_t left = start.AddDays(1).seconds - now.seconds;
  if (left <= 0) return "";
  char text[48];
  std::snprintf(text, sizeof text, "%02dh %02dmin %02dsec", int(left / 3600 % 24), int(left / 60 % 60), int(left % 60));
  return text;
}
