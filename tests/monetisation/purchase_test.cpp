// Store purchasing and purchase rewards through the local store: the dialog, cancels and
// failures, one purchase at a time, deferred purchases, initialisation failures, receipts that
// do not hold, purchases left over from an earlier run, restores and the reward rules.
#include <gtest/gtest.h>

#include <fstream>

#include "data/json_helper.h"
#include "monetisation/iap_confirmation.h"
#include "monetisation/purchaser.h"
#include "monetisation/special_deal.h"
#include "services/receipts.h"
#include "store_session.h"
#include "support/temp_dir.h"
#include "ui/screen_singleton.h"

using nlohmann::json;

namespace {

struct Purchases : StoreGame {
  void SetUp() override { Start(); }
};

}  // namespace

TEST_F(Purchases, BuyingFromTheDialogGrantsRecordsAndReports) {
  int keys = data::Keys();
  OpenShop();
  game->Tap(kPacks + "20KeysButton");
  EXPECT_EQ(Text("StoreDialog/Title"), "20 Keys");
  EXPECT_EQ(Text("StoreDialog/Price"), "1,99 €");
  game->Tap("StoreDialog/Buy");
  EXPECT_FALSE(game->Visible("StoreDialog"));
  game->Step();  // delivered on the frame after the payment; the header follows on its own
  EXPECT_EQ(data::Keys(), keys + 20);
  EXPECT_EQ(Text(kShop + "Header/KeyArea/Text"), std::to_string(keys + 20));
  EXPECT_EQ(Purchased(), std::vector<std::string>{"tavrinpackkey2"});
  EXPECT_EQ(game->Prefs()["SaveListPurchased"], JsonHelper::ToJson(std::vector<std::string>{"tavrinpackkey2"}));
  EXPECT_TRUE(game->LogHas("Purchase OK: tavrinpackkey2"));
  json push = game->Cmd({{"cmd", "push"}});
  EXPECT_EQ(push["triggers"]["purchase_tavrinpackkey2"], "1");
  EXPECT_EQ(push["tags"]["purchase_amount"], "1");
  EXPECT_EQ(push["outcomes"],
            json::array({"Purchase_Success", "Purchased_tavrinpackkey2", "Purchased_Country_Unknown"}));
  EXPECT_EQ(Pref("JustPurchased"), 1);
  EXPECT_TRUE(game->Find("SpecialDeal")["active"].get<bool>());  // the purchase event offers the promo
  EXPECT_TRUE(Store()["pending"].empty());                       // confirmed, so closed
}

TEST_F(Purchases, CancelAndFailuresCountAndAllowANewPurchase) {
  OpenShop();
  game->Tap(kPacks + "5HintsButton");
  game->Tap("StoreDialog/Cancel");
  game->Step();
  EXPECT_FALSE(Screen<Purchaser>()->purchaseInProgress());
  for (const char* line :
       {"Purchase failed: tavrinpackhint1", "UserCancelled", "Store specific error code: PaymentCancelled",
        "Purchase failure description message: The player cancelled the purchase."})
    EXPECT_TRUE(game->LogHas(line)) << line;
  // Every reason counts the same, not only a cancel by the player.
  Store({{"next", "fail:PaymentDeclined"}});
  game->Tap(kPacks + "5HintsButton");
  game->Step();
  EXPECT_TRUE(game->LogHas("PaymentDeclined"));
  EXPECT_EQ(Pref("Purchase_canceled"), 2);
  EXPECT_EQ(Pref("Purchase_canceled_tavrinpackhint1"), 2);
  EXPECT_EQ(game->Cmd({{"cmd", "push"}})["triggers"]["Purchase_canceled"], "2");
  EXPECT_TRUE(Purchased().empty());
  game->Tap(kPacks + "5HintsButton");  // allowed again at once
  EXPECT_TRUE(game->Visible("StoreDialog"));
}

TEST_F(Purchases, OnePurchaseAtATimeIncludingDeferredOnes) {
  int hints = data::Hints();
  Purchaser::PurchasePack("tavrinpackhint2");
  Purchaser::PurchasePack("tavrinpackhint3");
  EXPECT_EQ(LogCount("Please wait, purchase in progress"), 1);
  game->Tap("StoreDialog/Cancel");
  game->Step();

  Store({{"next", "defer"}});
  Purchaser::PurchasePack("tavrinpackhint2");
  game->Step(2);  // a call made between frames is answered two frames later
  EXPECT_TRUE(game->LogHas("Purchase deferred: tavrinpackhint2"));
  ASSERT_EQ(Store()["deferred"].size(), 1u);
  Purchaser::PurchasePack("tavrinpackhint3");
  game->Step(30);
  EXPECT_EQ(LogCount("Please wait, purchase in progress"), 2);
  EXPECT_FALSE(game->Visible("StoreDialog"));

  json after = Store({{"resolve", "tavrinpackhint2"}, {"as", "complete"}});
  EXPECT_TRUE(after["deferred"].empty());
  game->Step(2);
  EXPECT_EQ(data::Hints(), hints + 15);
  EXPECT_FALSE(Screen<Purchaser>()->purchaseInProgress());
  EXPECT_FALSE(Store({{"resolve", "tavrinpackhint2"}, {"as", "complete"}}, true)["ok"].get<bool>());  // gone
}

TEST_F(Purchases, RefusedPurchasesOnlyLog) {
  Purchaser::PurchasePack("tavrinnosuchpack");
  EXPECT_TRUE(game->LogHas("No product has id tavrinnosuchpack"));
  EXPECT_FALSE(Screen<Purchaser>()->purchaseInProgress());
  EXPECT_EQ(Pref("Purchase_canceled"), 0);
  EXPECT_EQ(Purchaser::getProductById("tavrinpackkey3")->metadata.localizedPriceString, "3,99 €");
  EXPECT_EQ(Purchaser::getProductById("tavrinnosuchpack"), nullptr);
}

TEST_F(Purchases, InitialisationFailuresRefuseEverything) {
  struct Case {
    const char* setting;
    const char* line;
    platform::LogLevel level;
  };
  for (const Case& c : {Case{"unavailable", "Billing disabled!", platform::LogLevel::Info},
                        Case{"noproducts", "No products available for purchase!", platform::LogLevel::Info},
                        Case{"appnotknown", "Is your App correctly uploaded on the relevant publisher console?",
                             platform::LogLevel::Error}}) {
    SCOPED_TRACE(c.setting);
    Start({std::string("store_init=") + c.setting});
    EXPECT_TRUE(game->LogHas("Billing failed to initialize!"));
    bool found = false;
    for (auto& line : game->context().log.Since(0))
      if (line.text == c.line) found = line.level == c.level;
    EXPECT_TRUE(found);
    EXPECT_EQ(Purchaser::getProductById("tavrinpackkey1"), nullptr);
    OpenShop();
    EXPECT_EQ(Text(kPacks + "10KeysButton/CtaBanner/Price"), "");
    EXPECT_EQ(Text(kShop + "Popup/Crown/Title"), "Welcome Pack");  // the panel is still filled
    game->Tap(kPacks + "10KeysButton");
    EXPECT_TRUE(game->LogHas("Purchasing is not initialized"));
    EXPECT_FALSE(game->Visible("StoreDialog"));
    EXPECT_EQ(Pref("AppOpened"), 1);  // only the fixture's own start: none is counted without the store
  }
}

TEST_F(Purchases, ReceiptsThatDoNotHoldGrantNothing) {
  // The game trusts another key than the store's own: every receipt fails.
  std::string otherKey = platform::ToBase64(platform::PublicKeyOf(platform::NewPrivateSeed()));
  Start({"store_public_key=" + otherKey});
  int keys = data::Keys();
  Store({{"next", "complete"}});
  Purchaser::PurchasePack("tavrinpackkey3");
  game->Step(2);
  EXPECT_EQ(data::Keys(), keys);
  EXPECT_TRUE(Purchased().empty());
  EXPECT_TRUE(LogHasError("Purchase receipt rejected: tavrinpackkey3"));
  EXPECT_FALSE(game->LogHas("Purchase OK: tavrinpackkey3"));
  EXPECT_EQ(Pref("Purchase_canceled"), 1);
  EXPECT_EQ(Pref("Purchase_canceled_tavrinpackkey3"), 1);
  EXPECT_FALSE(Screen<Purchaser>()->purchaseInProgress());
  EXPECT_TRUE(Store()["pending"].empty());  // closed, so it is not offered at every start
}

TEST_F(Purchases, ATamperedLeftOverRecordGrantsNothing) {
  // A paid record left by an earlier run, edited to name a bigger pack than was paid for.
  Store({{"next", "complete"}});
  Purchaser::PurchasePack("tavrinpackkey1");  // paid now, delivered on the next frame...
  game.reset();                               // ...which never comes
  std::string file = ReadFile(data / "store_transactions.json");
  for (size_t at; (at = file.find("tavrinpackkey1")) != std::string::npos;) file.replace(at, 14, "tavrinpackkey3");
  WriteFile(data / "store_transactions.json", file);
  Start();
  EXPECT_TRUE(LogHasError("Purchase receipt rejected: tavrinpackkey3"));
  EXPECT_TRUE(Purchased().empty());
  EXPECT_EQ(Pref("Purchase_canceled_tavrinpackkey3"), 1);
}

TEST_F(Purchases, APaidPurchaseLeftOverIsGrantedAtTheNextStartOnce) {
  int keys = data::Keys();
  Store({{"next", "complete"}});
  Purchaser::PurchasePack("tavrinpackkey1");
  game.reset();  // the game goes away between the payment and the reward
  Start();
  EXPECT_EQ(data::Keys(), keys + 10);
  EXPECT_EQ(Purchased(), std::vector<std::string>{"tavrinpackkey1"});
  EXPECT_TRUE(Store()["pending"].empty());
  Start();
  EXPECT_EQ(data::Keys(), keys + 10);
}

TEST_F(Purchases, RestoreGoesThroughTheStoreOfThePlatform) {
  struct Case {
    const char* platform;
    const char* appStore;
    const char* via;
  };
  for (const Case& c : {Case{"Android", "GooglePlay", "GooglePlay"}, Case{"Android", "AmazonAppStore", "Apple"},
                        Case{"iOS", "AppleAppStore", "Apple"}}) {
    SCOPED_TRACE(std::string(c.platform) + "/" + c.appStore);
    Start({std::string("store_platform=") + c.platform, std::string("store_app_store=") + c.appStore});
    Purchaser::RestorePurchases();
    game->Step(2);
    EXPECT_EQ(Store()["restoredVia"], c.via);
    EXPECT_TRUE(game->LogHas("Transactions restored.True"));
  }
  // Another store's ids and prices come from the catalogue.
  EXPECT_EQ(Purchaser::getProductById("tavrinpackhint1")->definition.storeSpecificId, "com.tavrin.ios.hints5");
  EXPECT_EQ(Purchaser::getProductById("tavrinpackhint1")->metadata.localizedPriceString, "$0.99");
}

TEST_F(Purchases, RewardsMatchTheIdOrTheIosIdAndSkipEmptyAmounts) {
  auto* confirmation = game->engine().FindRoot("Purchaser")->GetComponent<IAPConfirmation>();
  ASSERT_TRUE(confirmation);
  confirmation->rewards = {{.hints = 0, .keys = 5, .id = "a", .idIos = "a.ios"},
                           {.hints = 2, .keys = 0, .id = "b", .idIos = "b"},
                           {.hints = 3, .keys = 0, .id = "b", .idIos = "b.ios"},
                           {.hints = -3, .keys = -2, .id = "c", .idIos = "c"}};
  // Counts how often the hint displays are refreshed: only a real change of hints does it.
  int hintDisplays = 0;
  data::SetHintsDisplayHook([&] { ++hintDisplays; });
  struct Case {
    const char* product;
    int hints, keys, displays;
  };
  for (const Case& c : {Case{"a.ios", 0, 5, 0}, Case{"b", 5, 0, 2}, Case{"c", 0, 0, 0}, Case{"none", 0, 0, 0}}) {
    SCOPED_TRACE(c.product);
    int hints = data::Hints(), keys = data::Keys(), displays = hintDisplays;
    confirmation->ProductUnlocked(c.product);
    EXPECT_EQ(data::Hints(), hints + c.hints);
    EXPECT_EQ(data::Keys(), keys + c.keys);
    EXPECT_EQ(hintDisplays, displays + c.displays);
    EXPECT_EQ(Purchased().back(), c.product);  // listed even when nothing matched
  }
  confirmation->ProductUnlocked("b");
  std::vector<std::string> bought = Purchased();
  EXPECT_EQ(std::count(bought.begin(), bought.end(), "b"), 2);
  EXPECT_EQ(Pref("purchase_amount"), 5);
  data::SetHintsDisplayHook(nullptr);
}

// A build whose purchase controller has no reward component cannot grant: the store keeps the
// paid purchase (it is not closed), and a build that can grant it does at its next start.
TEST(PurchasesWithoutRewards, APurchaseThatCannotBeGrantedStaysWithTheStore) {
  TempDir assets("tavrin-assets"), data("tavrin-store");
  CopyAssets(assets.path());
  const std::string layout = assets / "layouts/Loader.json";
  json scene = json::parse(std::ifstream(layout));
  int removed = 0;
  for (json& object : scene["roots"]) {
    if (!object.contains("components")) continue;
    json& components = object["components"];
    for (size_t i = components.size(); i-- > 0;)
      if (components[i].value("type", "") == "IAPConfirmation") components.erase(i), ++removed;
  }
  ASSERT_EQ(removed, 1);
  std::ofstream(layout) << scene.dump();
  const std::vector<std::string> offline = {"geo_base_url=http://127.0.0.1:9", "content_base_url=http://127.0.0.1:9",
                                            "tracking_base_url=http://127.0.0.1:9"};
  {
    GameSession game({.assetsDir = assets.path(), .dataDir = data.path(), .settings = offline});
    game.Step(61);
    game.Tap("CategoryScreen/Safe/Header/ShopButton");
    game.Tap("Shop/Safe/Scroll View/Viewport/Content/20KeysButton");
    game.Tap("StoreDialog/Buy");
    game.Step(2);
    EXPECT_EQ(data::Keys(), 15);
    EXPECT_EQ(game.Cmd({{"cmd", "store"}})["pending"].size(), 1u) << "closed without being granted";
  }
  GameSession game({.dataDir = data.path(), .settings = offline});
  game.Step(61);
  EXPECT_EQ(data::Keys(), 35);
  EXPECT_TRUE(game.Cmd({{"cmd", "store"}})["pending"].empty());
}
