// The shop screen: wiring of the pack buttons, prices and promo panel at each opening, the
// live header counts and countdown, and the back button.
#include "monetisation/shop.h"

#include "data/data.h"
#include "foundation/log.h"
#include "monetisation/promo_panel.h"
#include "monetisation/purchaser.h"
#include "services/context.h"
#include "ui/screen_singleton.h"

namespace {

// The button paths are built from this prefix, the button's name and, for the price,
// "/CtaBanner/Price"; moving the buttons in the layout breaks both lookups at once.
constexpr const char* kContentPath = "Safe/Scroll View/Viewport/Content";
constexpr const char* kPopupPath = "Safe/Popup";

// One row drives both the click listener made in Startt and the price written by RefreshPrice, so
// a new pack needs a row here and a button with a CtaBanner/Price child in the layout.
struct Pack {
  const char* button;
  const char* productId;
};
constexpr Pack kPacks[] = {
    {"10KeysButton", "tavrinpackkey1"},  {"20KeysButton", "tavrinpackkey2"},   {"50KeysButton", "tavrinpackkey3"},
    {"5HintsButton", "tavrinpackhint1"}, {"15HintsButton", "tavrinpackhint2"}, {"50HintsButton", "tavrinpackhint3"},
};

}  // namespace

// ---- entry points

void Shop::ShowShop() {
  Shop* shop = Screen<Shop>();
  if (!shop) {
    platform::LogWarning("Shop.ShowShop: there is no shop screen");
    return;
  }
  shop->gameObject()->SetActive(true);
  shop->RefreshPrice();
}

void Shop::HideShop() {
  if (Shop* shop = Screen<Shop>()) shop->gameObject()->SetActive(false);
}

// ---- creation

void Shop::Awake() {
  // A screen whose claim is refused stays unwired: no listeners are added and tmpTime is not
  // looked up.
  if (!ClaimScreenSingleton(this)) return;
  Startt();
}

void Shop::Startt() {
  engine::GameObject* root = gameObject();
  for (const Pack& pack : kPacks) {
    if (auto* b = root->Require<engine::Button>(std::string(kContentPath) + "/" + pack.button)) {
      std::string id = pack.productId;
      b->AddListener([id] { Purchaser::PurchasePack(id); });
    }
  }
  // The listener holds a weak reference because the button may call it after the shop is gone; the
  // test inside then skips the call.
  engine::Ref<Shop> self(this);
  if (auto* back = root->Require<engine::Button>("Safe/BackButton"))
    back->AddListener([self] {
      if (self) self->CloseManualy();
    });
  // The engine checks the active state again after Awake, so switching off here holds OnEnable
  // back until ShowShop switches the screen on.
  root->SetActive(false);
  tmpTime = root->Require<engine::Text>(std::string(kPopupPath) + "/TimeLeft");
}

// ---- prices and promo panel

void Shop::RefreshPrice() {
  engine::GameObject* root = gameObject();
  for (const Pack& pack : kPacks)
    engine::SetTextAt(root, std::string(kContentPath) + "/" + pack.button + "/CtaBanner/Price",
                      PriceText(pack.productId));
  promo = data::GetCurrentPromo();
  std::optional<classes::Reward> entry = FindPromoReward(promo->id);
  if (!entry) return;  // the panel keeps what it showed
  engine::GameObject* popup = root->Find(kPopupPath);
  if (!popup) return;
  engine::Ref<Shop> self(this);
  FillPromoPanel(popup, *entry, [self] {
    if (self && self->promo) self->PurchasePromo(*self->promo);
  });
}

void Shop::PurchasePromo(const classes::PromoDisplay& promo2) { Purchaser::PurchasePack(promo2.id); }

void Shop::Purchase(const std::string& pack) { Purchaser::PurchasePack(pack); }

// ---- every frame while shown

void Shop::Update() {
  engine::GameObject* root = gameObject();
  engine::SetTextAt(root, "Safe/Header/HintArea/Text", std::to_string(data::Hints()));
  engine::SetTextAt(root, "Safe/Header/KeyArea/Text", std::to_string(data::Keys()));
  std::string countdown;
  // Without a promo the countdown stays empty, which clears the label instead of leaving an old
  // time on it.
  if (promo) countdown = PromoCountdown(promo->date_start, platform::DeviceInfo().Now());
  if (tmpTime) tmpTime->text = countdown;
  // Said when it changes, not every frame: an open shop would fill the log in minutes.
  std::string said = promo ? promo->date_start.Format() : "No promo";
  if (said != loggedPromo_) platform::LogInfo(said);
  loggedPromo_ = said;
}

// ---- back button

void Shop::CloseManualy() {
  // Closing by the back button records the event and counts towards the push trigger; HideShop
  // hides the same screen without either.
  data::EventManager("CloseShop");
  data::IncreaseAmountForPushTrigger("close_shop");
  gameObject()->SetActive(false);
}
