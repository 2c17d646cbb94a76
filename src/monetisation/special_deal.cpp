// The special-deal popup: the delayed opening, the filled panel, the countdown, closing.
#include "monetisation/special_deal.h"

#include "data/data.h"
#include "foundation/log.h"
#include "monetisation/promo_panel.h"
#include "monetisation/purchaser.h"
#include "services/context.h"
#include "ui/screen_singleton.h"

namespace {
constexpr double kShowDelaySeconds = 1.5;

void SetShown(engine::GameObject* root, const char* path, bool shown) {
  if (engine::GameObject* o = root->Find(path)) o->SetActive(shown);
}
}  // namespace

void SpecialDeal::ShowPack(const classes::PromoDisplay& promo2) {
  SpecialDeal* deal = Screen<SpecialDeal>();
  if (!deal) {
    platform::LogWarning("SpecialDeal.ShowPack: there is no special-deal popup");
    return;
  }
  deal->reward.reset();
  deal->promo = promo2;
  engine::GameObject* root = deal->gameObject();
  SetShown(root, "Background", false);
  SetShown(root, "Popup", false);
  root->SetActive(true);
  deal->StartRoutine(deal->__ShowPack());
}

void SpecialDeal::HideScreen() {
  if (SpecialDeal* deal = Screen<SpecialDeal>()) deal->gameObject()->SetActive(false);
}

void SpecialDeal::Awake() {
  if (!ClaimScreenSingleton(this)) return;
  Startt();
  gameObject()->SetActive(false);
}

void SpecialDeal::Startt() {
  engine::GameObject* root = gameObject();
  tmpTime = root->Require<engine::Text>("Popup/TimeLeft");
  // A tap beside the panel closes it, and so does the panel's own close button.
  for (const char* path : {"Background", "Popup/Close"}) {
    auto* b = root->Require<engine::Button>(path);
    if (!b) continue;
    engine::Ref<SpecialDeal> self(this);
    b->AddListener([self] {
      if (self) self->CloseManually();
    });
  }
  // The promo schedule offers packs through this popup.
  data::SetPromoPresenter([](const classes::PromoDisplay& p) { SpecialDeal::ShowPack(p); });
  // A purchase stored, from this popup or from the shop, closes it.
  engine::Ref<SpecialDeal> self(this);
  grantListener_ = IAPConfirmation::OnPurchaseGranted([self](const std::string&) {
    if (self) self->gameObject()->SetActive(false);
  });
}

void SpecialDeal::OnDestroy() { grantListener_.reset(); }

engine::Task SpecialDeal::__ShowPack() {
  co_await engine::Seconds{kShowDelaySeconds};
  engine::GameObject* root = gameObject();
  SetShown(root, "Background", true);
  SetShown(root, "Popup", true);
  if (!promo) co_return;
  reward = FindPromoReward(promo->id);
  if (!reward) co_return;  // the panel keeps what it showed
  engine::Ref<SpecialDeal> self(this);
  if (engine::GameObject* popup = root->Find("Popup"))
    FillPromoPanel(popup, *reward, [self] {
      if (self) self->Purchase();
    });
}

void SpecialDeal::CloseManually() { gameObject()->SetActive(false); }

void SpecialDeal::Purchase() {
  if (promo) Purchaser::PurchasePack(promo->id);
}

void SpecialDeal::Update() {
  std::string countdown;
  if (promo) countdown = PromoCountdown(promo->date_start, platform::DeviceInfo().Now());
  if (tmpTime) tmpTime->text = countdown;
  // Said when it changes, not every frame: an open popup would fill the log in minutes.
  std::string said = promo ? promo->date_start.Format() : "No promo";
  if (said != loggedPromo_) platform::LogInfo(said);
  loggedPromo_ = said;
}
