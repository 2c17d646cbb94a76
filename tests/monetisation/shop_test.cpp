// The shop and the special deal through the driver: where the shop opens from, its prices and
// promo panel, the countdown, the promo schedule over days, when the special deal opens and
// what buying from it does.
#include <gtest/gtest.h>

#include <regex>

#include "foundation/image.h"
#include "gameplay/game.h"
#include "monetisation/iap_confirmation.h"
#include "monetisation/promo_panel.h"
#include "monetisation/purchaser.h"
#include "monetisation/shop.h"
#include "monetisation/special_deal.h"
#include "screens/game_over.h"
#include "store_session.h"

using nlohmann::json;

namespace {

constexpr int kDay = 86400;

struct ShopScreen : StoreGame {
  void SetUp() override { Start(); }
  void Clock(double offsetSeconds) { game->Cmd({{"cmd", "clock"}, {"offset", offsetSeconds}}); }
  void CloseShop() {
    game->Tap(kShop + "BackButton");
    EXPECT_FALSE(game->Visible("Shop"));
  }
  std::string PromoTitle() { return Text(kShop + "Popup/Crown/Title"); }
  // Offers made so far: each one starts the popup's wait.
  bool DealWaiting() { return game->Find("SpecialDeal")["active"].get<bool>() && !game->Visible(kDeal + "Popup"); }
  void Advance(double seconds) { game->Cmd({{"cmd", "advance"}, {"seconds", seconds}}); }
};

}  // namespace

TEST(PromoCountdown, HoursWithinTheDayMinutesAndSeconds) {
  platform::DateTime now = platform::DateTime::FromCivil(2026, 3, 1, 12, 0, 0);
  struct Case {
    int64_t leftSeconds;
    const char* text;
  };
  for (const Case& c : {Case{5 * 3600 + 3 * 60 + 9, "05h 03min 09sec"}, Case{kDay, "00h 00min 00sec"},
                        Case{25 * 3600, "01h 00min 00sec"}, Case{1, "00h 00min 01sec"}, Case{0, ""}, Case{-50, ""}}) {
    SCOPED_TRACE(c.leftSeconds);
    EXPECT_EQ(PromoCountdown(now.AddSeconds(c.leftSeconds - kDay), now), c.text);
  }
}

TEST_F(ShopScreen, OpensFromTheMenuThePlayScreenAndTheEndOfLevel) {
  for (auto& cat : data::Categories())
    for (auto& level : cat->levels) level->image1 = level->image2 = platform::SolidTexture(64, 48, 0xffffffff);
  OpenShop();
  CloseShop();
  auto level = data::getLevelWithId(1);
  game->engine().Instantiate("CanvasGame")->GetComponent<Game>()->StartLevel(level);
  game->Step(3);
  game->Tap("CanvasGame(Clone)/Safe/Header/ShopButton");
  EXPECT_TRUE(game->Visible("Shop"));
  CloseShop();
  game->engine().Instantiate("CanvasGameOver")->GetComponent<GameOver>()->ShowGameOver(level, true);
  game->Step(24);  // the popup takes taps 0.4 s after it opens
  game->Tap("CanvasGameOver(Clone)/PopupVictory/ShopButton");
  EXPECT_TRUE(game->Visible("Shop"));
}

TEST_F(ShopScreen, ShowsSixPricesThePromoPanelAndTheCounts) {
  OpenShop();
  struct Row {
    const char* button;
    const char* price;
  };
  for (const Row& r : {Row{"10KeysButton", "0,99 €"}, Row{"20KeysButton", "1,99 €"}, Row{"50KeysButton", "3,99 €"},
                       Row{"5HintsButton", "0,99 €"}, Row{"15HintsButton", "2,49 €"}, Row{"50HintsButton", "5,99 €"}})
    EXPECT_EQ(Text(kPacks + r.button + "/CtaBanner/Price"), r.price) << r.button;
  EXPECT_EQ(PromoTitle(), "Welcome Pack");
  EXPECT_EQ(Text(kShop + "Popup/ValueValue/Text"), "Best start: 3x value");
  EXPECT_EQ(Text(kShop + "Popup/Hint/Value"), "10");
  EXPECT_EQ(Text(kShop + "Popup/Key/Value"), "5");
  EXPECT_EQ(Text(kShop + "Popup/CtaButton/PriceText"), "1,99 €");
  EXPECT_EQ(Text(kShop + "Header/HintArea/Text"), std::to_string(data::Hints()));
  EXPECT_EQ(Text(kShop + "Header/KeyArea/Text"), std::to_string(data::Keys()));
  // The offer has just started: a whole day left shows as 00h; five hours later, 18h and some.
  EXPECT_TRUE(std::regex_match(Text(kShop + "Popup/TimeLeft"), std::regex(R"(00h 00min 00sec|23h 59min 5\dsec)")));
  Clock(5 * 3600 + 60);
  game->Step();
  EXPECT_TRUE(std::regex_match(Text(kShop + "Popup/TimeLeft"), std::regex(R"(18h 5[89]min \d\dsec)")));
  // Once the day is over the countdown is empty until the shop opens again.
  Clock(kDay + 5);
  game->Step();
  EXPECT_EQ(Text(kShop + "Popup/TimeLeft"), "");
  EXPECT_EQ(PromoTitle(), "Welcome Pack");
}

TEST_F(ShopScreen, ThePromoScheduleOverDays) {
  struct Step {
    int days;
    const char* title;
  };
  for (const Step& s : {Step{0, "Welcome Pack"}, Step{1, "Super Pack"}, Step{2, "Platinum Deal"},
                        Step{3, "Loyalty Pack"}, Step{4, "Loyalty Pack"}}) {
    SCOPED_TRACE(s.days);
    Clock(s.days * double(kDay) + 60);
    OpenShop();
    EXPECT_EQ(PromoTitle(), s.title);
    CloseShop();
    Advance(31);  // so that every closing may offer
    SpecialDeal::HideScreen();
  }
  // The loyalty pack is renewed each day: it was made anew on day 4.
  EXPECT_EQ(LogCount("Promo expired"), 4);
}

TEST_F(ShopScreen, ABoughtPromoIsPassedOverAtOnce) {
  OpenShop();
  Store({{"next", "complete"}});
  game->Tap(kShop + "Popup/CtaButton");
  game->Step();
  EXPECT_EQ(Purchased(), std::vector<std::string>{"tavrinwelcomedeal"});
  EXPECT_EQ(Text(kShop + "Header/HintArea/Text"), std::to_string(data::Hints()));
  CloseShop();
  OpenShop();
  EXPECT_EQ(PromoTitle(), "Super Pack");
  EXPECT_EQ(Text(kShop + "Popup/Hint/Value"), "25");
}

TEST_F(ShopScreen, TheSpecialDealOpensOneAndAHalfSecondsAfterAnOfferAtMostEveryThirtySeconds) {
  OpenShop();
  CloseShop();  // the first closing offers
  EXPECT_TRUE(DealWaiting());
  Advance(1.4);
  EXPECT_FALSE(game->Visible(kDeal + "Popup"));
  Advance(0.2);
  EXPECT_TRUE(game->Visible(kDeal + "Popup"));
  EXPECT_TRUE(game->Visible(kDeal + "Background"));
  EXPECT_EQ(Text(kDeal + "Popup/Crown/Title"), "Welcome Pack");
  EXPECT_EQ(Text(kDeal + "Popup/CtaButton/PriceText"), "1,99 €");
  EXPECT_EQ(Text(kDeal + "Popup/Key/Value"), "5");
  EXPECT_FALSE(Text(kDeal + "Popup/TimeLeft").empty());
  // The panel catches taps on its contents, the crown's upper half above the panel included;
  // only the background closes the offer.
  json crown = game->Find(kDeal + "Popup/Crown")["rect"];
  game->Cmd({{"cmd", "tap"}, {"x", crown[0].get<float>() + 30}, {"y", crown[1].get<float>() + 10}});
  for (const char* inside : {"Popup/Crown/Title", "Popup/Heading", "Popup/ValueValue/Text", "Popup/Hint/Value",
                             "Popup/Key/Icon", "Popup/TimeLeft"})
    game->Tap(kDeal + inside);
  EXPECT_TRUE(game->Visible(kDeal + "Popup"));
  game->Cmd({{"cmd", "tap"}, {"x", 540}, {"y", 80}});  // on the dimmed background, beside the panel
  EXPECT_FALSE(game->Find("SpecialDeal")["active"].get<bool>());

  OpenShop();
  CloseShop();  // second: never offers
  OpenShop();
  CloseShop();  // third: within 30 seconds of the first offer, dropped
  EXPECT_FALSE(game->Find("SpecialDeal")["active"].get<bool>());
  EXPECT_EQ(Pref("ShopClosed"), 3);
  EXPECT_EQ(Pref("close_shop"), 3);
  Advance(30);
  OpenShop();
  CloseShop();
  OpenShop();
  CloseShop();  // fifth
  EXPECT_TRUE(DealWaiting());
  Advance(2.0);  // the popup's taps are held for its first 0.4 s
  game->Tap(kDeal + "Popup/Close");  // the panel's own close button
  EXPECT_FALSE(game->Find("SpecialDeal")["active"].get<bool>());
}

TEST_F(ShopScreen, TheSpecialDealOnAFailedLevelWithoutHints) {
  data::EventManager("LevelFailed");  // hints left: counted only
  EXPECT_FALSE(game->Find("SpecialDeal")["active"].get<bool>());
  data::HintChanged(-data::Hints());
  data::EventManager("LevelFailed");
  EXPECT_TRUE(DealWaiting());
  EXPECT_EQ(Pref("LevelFailed"), 2);
}

TEST_F(ShopScreen, TheSpecialDealFromTheSecondAppOpen) {
  EXPECT_EQ(Pref("AppOpened"), 1);
  EXPECT_FALSE(game->Find("SpecialDeal")["active"].get<bool>());
  Start();
  EXPECT_EQ(Pref("AppOpened"), 2);
  EXPECT_TRUE(game->Find("SpecialDeal")["active"].get<bool>());
  Advance(1.5);
  EXPECT_TRUE(game->Visible(kDeal + "Popup"));
}

// Its taps are held for its first 0.4 s (a tap on its way to the level lands on nothing).
TEST_F(ShopScreen, BuyingFromTheSpecialDealClosesItAndRetiresThePack) {
  OpenShop();
  CloseShop();
  Advance(1.6);
  ASSERT_TRUE(game->Visible(kDeal + "Popup"));
  // 0.1 s after it appeared: a tap that was meant for what lay under it buys nothing.
  game->Tap(kDeal + "Popup/CtaButton");
  EXPECT_FALSE(game->Visible("StoreDialog"));
  EXPECT_TRUE(Purchased().empty());
  Advance(0.3);  // 0.4 s after: the popup takes taps
  game->Tap(kDeal + "Popup/CtaButton");
  game->Tap("StoreDialog/Buy");
  game->Step();
  EXPECT_EQ(Purchased(), std::vector<std::string>{"tavrinwelcomedeal"});
  // Closed by the purchase; the purchase event comes within 30 seconds of the last offer.
  EXPECT_FALSE(game->Find("SpecialDeal")["active"].get<bool>());
  EXPECT_EQ(Pref("JustPurchased"), 1);
  Advance(30);
  data::EventManager("JustPurchase");  // every purchase offers: now the next pack
  Advance(1.6);
  EXPECT_EQ(Text(kDeal + "Popup/Crown/Title"), "Super Pack");
}

TEST_F(ShopScreen, AnyPurchaseClosesTheWaitingDealAndTheNextOfferFollowsTheGap) {
  Advance(31);
  Store({{"next", "complete"}});
  Purchaser::PurchasePack("tavrinpackhint1");
  game->Step(2);
  // The first app open made no offer, so the purchase event offers at once:
  EXPECT_TRUE(DealWaiting());
  Store({{"next", "complete"}});
  Purchaser::PurchasePack("tavrinpackhint1");
  game->Step(2);  // closes it; its own offer is within 30 seconds and dropped
  EXPECT_FALSE(game->Find("SpecialDeal")["active"].get<bool>());
  EXPECT_EQ(Pref("JustPurchased"), 2);
}

TEST_F(ShopScreen, ThePanelsShowTheLastRewardEntryOfThePromotionalPack) {
  auto* confirmation = game->engine().FindRoot("Purchaser")->GetComponent<IAPConfirmation>();
  ASSERT_TRUE(confirmation);
  // The welcome pack is current; a later entry for it overrides the configured one.
  confirmation->rewards.insert(confirmation->rewards.begin(),
                               classes::Reward{.hints = 1, .keys = 1, .id = "tavrinwelcomedeal", .idIos = "x"});
  confirmation->rewards.push_back({.hints = 7, .keys = 9, .id = "tavrinwelcomedeal", .idIos = "y"});
  OpenShop();
  EXPECT_EQ(PromoTitle(), "Welcome Pack");
  EXPECT_EQ(Text(kShop + "Popup/Hint/Value"), "7");
  EXPECT_EQ(Text(kShop + "Popup/Key/Value"), "9");
  CloseShop();  // the first closing offers the pack
  Advance(1.6);
  ASSERT_TRUE(game->Visible(kDeal + "Popup"));
  EXPECT_EQ(Text(kDeal + "Popup/Hint/Value"), "7");
  EXPECT_EQ(Text(kDeal + "Popup/Key/Value"), "9");
}

// The shop and the special deal write their promo to the log when it changes, not on every
// frame: ten seconds open add one line each, however many frames run.
TEST_F(ShopScreen, AnOpenShopOrDealLogsItsPromoOnceNotEveryFrame) {
  auto count = [&](const std::string& start) {
    int n = 0;
    for (auto& line : game->context().log.Since(0)) n += line.text.rfind(start, 0) == 0;
    return n;
  };
  const int before = count("20");  // the promo's start date, as the log writes it
  OpenShop();
  Advance(10);
  EXPECT_EQ(count("20") - before, 1);
  CloseShop();  // the first close offers the special deal
  Advance(12);
  ASSERT_TRUE(game->Visible(kDeal + "Popup"));
  EXPECT_EQ(count("20") - before, 2);
}
