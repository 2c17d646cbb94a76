// Event counters, push trigger counters, the offer gap and the promotional schedule.
#include <gtest/gtest.h>

#include "data/data.h"
#include "engine/engine.h"
#include "support/service_context.h"

namespace {

constexpr int64_t kHour = 3600;
// Clock offsets are in seconds, so a day is 86400.
constexpr int64_t kDay = 24 * kHour;

// Two separate clocks drive these tests: the engine's game time decides the gap between offers,
// and the device clock decides which pack the schedule is at. Shown offers are collected by id
// through the presenter.
class PromoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data::ResetForTests();
    // The presenter captures the fixture, so the reset in TearDown has to drop it before the
    // fixture is destroyed.
    data::SetPromoPresenter([this](const classes::PromoDisplay& promo) { offers.push_back(promo.id); });
    // The offer gap runs on the context's engine: game time 0.
    platform::Context& ctx = services.context();
    // Resources come first because the engine is given a plain pointer to them and does not own
    // them.
    ctx.resources = std::make_unique<platform::Resources>(services.dir());
    ctx.engine = std::make_unique<engine::Engine>(ctx.resources.get());
    engine().RunFrame(0);
  }
  void TearDown() override { data::ResetForTests(); }

  engine::Engine& engine() { return *services.context().engine; }
  void AdvanceGameTime(double seconds) { engine().RunFrame(seconds); }
  // Moves the device's clock to `seconds` after the real time.
  void SetClock(int64_t seconds) { services.device().SetClockOffset(double(seconds)); }
  // A missing counter reads as -1, which no test can mistake for a count of zero.
  int Pref(const std::string& key) { return services.prefs().GetInt(key, -1); }

  ServiceContext services;
  std::vector<std::string> offers;
};

// ---- counters and offers

TEST_F(PromoTest, EachEventCountsAndOffersByItsOwnRule) {
  // A row raises the same event several times and says for each whether an offer appears. The hint
  // stock is part of the row because failed levels depend on it.
  struct Case {
    std::string event, key;
    int hints;
    std::vector<bool> offered;  // one entry per event raised, each 31 s after the previous
  };
  // Opening the app offers from the second time on, closing the shop on the first, third and fifth
  // close. A failed level offers only when no hints are left, and a purchase offers each time.
  const std::vector<Case> cases = {
      {"AppOpen", "AppOpened", 5, {false, true, true}},
      {"CloseShop", "ShopClosed", 5, {true, false, true, false, true}},
      {"LevelFailed", "LevelFailed", 5, {false, false}},
      {"LevelFailed", "LevelFailed", 0, {true, true}},
      {"JustPurchase", "JustPurchased", 5, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event + " with " + std::to_string(c.hints) + " hints");
    services.prefs().DeleteKey(c.key);
    services.prefs().SetInt("Hint_Amount", c.hints);
    // SetInt changes only the stored value; this load brings it into memory.
    data::LoadHintsInfo();
    for (size_t i = 0; i < c.offered.size(); ++i) {
      // 31 seconds keeps every event clear of the thirty-second gap, so only the event's own rule
      // decides.
      AdvanceGameTime(31);
      offers.clear();
      data::EventManager(c.event);
      // The counter rises by one for each event, whether or not an offer was shown.
      EXPECT_EQ(Pref(c.key), int(i) + 1);
      EXPECT_EQ(offers.size(), c.offered[i] ? 1u : 0u) << "event " << i + 1;
    }
  }
}

TEST_F(PromoTest, OtherTextsDoNothing) {
  // Names must match exactly, including case and spaces. "ShopClosed" is the counter's key, not
  // the event's name, and does nothing either.
  for (const std::string other : {"", "appopen", "ShopClosed", "Close Shop"}) data::EventManager(other);
  EXPECT_TRUE(offers.empty());
  for (const std::string key : {"AppOpened", "ShopClosed", "LevelFailed", "JustPurchased", "PromoProgress"})
    EXPECT_FALSE(services.prefs().HasKey(key)) << key;
}

TEST_F(PromoTest, OffersWithinThirtySecondsAreDroppedButCounted) {
  struct Case {
    double gap;
    size_t offersMade;
  };
  // The limit is inclusive: after 29.5 seconds the second offer is dropped, after exactly 30 it is
  // made.
  for (const Case& c : std::vector<Case>{{10, 1}, {29.5, 1}, {30, 2}, {45, 2}}) {
    SCOPED_TRACE("gap " + std::to_string(c.gap));
    data::ResetForTests();
    // The reset just above also removed the presenter, so it has to be set again for each row.
    data::SetPromoPresenter([this](const classes::PromoDisplay& promo) { offers.push_back(promo.id); });
    services.prefs().DeleteKey("JustPurchased");
    offers.clear();
    AdvanceGameTime(100);
    data::EventManager("JustPurchase");
    AdvanceGameTime(c.gap);
    data::EventManager("JustPurchase");
    EXPECT_EQ(offers.size(), c.offersMade);
    EXPECT_EQ(Pref("JustPurchased"), 2);
  }
}

TEST_F(PromoTest, TheGapHoldsAcrossEvents) {
  data::EventManager("JustPurchase");
  AdvanceGameTime(5);
  // Game time is 5 s here and the last offer was at 0 s, so this one is dropped. The failed level
  // comes at 35 s and gets through, which makes two offers in all.
  data::EventManager("CloseShop");  // first close: would offer
  AdvanceGameTime(30);
  services.prefs().SetInt("Hint_Amount", 0);
  data::LoadHintsInfo();
  data::EventManager("LevelFailed");
  EXPECT_EQ(offers, (std::vector<std::string>{"tavrinwelcomedeal", "tavrinwelcomedeal"}));
}

TEST_F(PromoTest, WithoutAPresenterTheOfferIsLoggedOnceAndTheScheduleStillStarts) {
  data::SetPromoPresenter(nullptr);
  data::EventManager("JustPurchase");
  // Moving past the gap makes the second purchase a real offer, so the single warning is not just
  // the gap at work.
  AdvanceGameTime(31);
  data::EventManager("JustPurchase");
  int warnings = 0;
  for (const platform::LogLine& line : services.log().Since(0))
    if (line.level == platform::LogLevel::Warning && line.text == "SpecialDeal.ShowPack: no special deal screen")
      ++warnings;
  EXPECT_EQ(warnings, 1);
  // The promo record is stored even though nothing could show it, so the pack's day starts
  // running.
  EXPECT_TRUE(services.prefs().HasKey("PromoProgress"));
}

TEST_F(PromoTest, PushTriggerCountsAreStoredAndSent) {
  for (int i = 0; i < 3; ++i) data::IncreaseAmountForPushTrigger("close_shop");
  data::IncreaseAmountForPushTrigger("purchase_tavrinkeys10");
  EXPECT_EQ(Pref("close_shop"), 3);
  EXPECT_EQ(services.push().Triggers().at("close_shop"), "3");
  EXPECT_EQ(services.push().Tags().at("close_shop"), "3");
  EXPECT_EQ(services.push().Triggers().at("purchase_tavrinkeys10"), "1");

  // A counter holding a text goes on from what can be read of it, and keeps the text.
  services.prefs().SetString("Level_done", "4");
  services.prefs().SetString("Level_fail", "many");
  // The text "4" is read as 4 and becomes 5. "many" has no number to read, so that counter starts
  // from zero and becomes 1.
  data::IncreaseAmountForPushTrigger("Level_done");
  data::IncreaseAmountForPushTrigger("Level_fail");
  EXPECT_EQ(Pref("Level_done"), 5);
  EXPECT_EQ(Pref("Level_fail"), 1);
  EXPECT_EQ(services.prefs().GetString("Level_fail.unreadable"), "many");
}

// ---- the promotional schedule

TEST_F(PromoTest, WelcomePackLastsOneDayThenTheSuperPackStarts) {
  // The start time is taken inside the call, so the test brackets it between two readings of the
  // clock instead of expecting an exact value.
  platform::DateTime before = services.device().Now();
  classes::PromoDisplay first = data::GetCurrentPromo();
  platform::DateTime after = services.device().Now();
  EXPECT_EQ(first.id, "tavrinwelcomedeal");
  EXPECT_GE(first.date_start, before);
  EXPECT_LE(first.date_start, after);
  EXPECT_EQ(first.strDate, first.date_start.Format());
  EXPECT_EQ(services.prefs().GetString("PromoProgress"),
            R"({"strDate":")" + first.strDate + R"(","id":"tavrinwelcomedeal"})");

  SetClock(23 * kHour);
  classes::PromoDisplay later = data::GetCurrentPromo();
  EXPECT_EQ(later.id, "tavrinwelcomedeal");
  EXPECT_EQ(later.strDate, first.strDate);
  // The second record comes from the stored text, so equality holds only while date_start carries
  // nothing finer than that text keeps.
  EXPECT_EQ(later.date_start, first.date_start);
  EXPECT_FALSE(services.log().Contains("Promo expired"));

  // The offset is exactly one day and the real clock never counts against it, so a full day must
  // already be enough to expire.
  SetClock(kDay);
  before = services.device().Now();
  classes::PromoDisplay next = data::GetCurrentPromo();
  EXPECT_EQ(next.id, "tavrinsuperpack");
  EXPECT_GE(next.date_start, before);
  EXPECT_LE(next.date_start, services.device().Now());
  EXPECT_TRUE(services.log().Contains("Promo expired"));
  EXPECT_EQ(services.prefs().GetString("PromoProgress"),
            R"({"strDate":")" + next.strDate + R"(","id":"tavrinsuperpack"})");
}

TEST_F(PromoTest, ScheduleRunsDayByDayIntoTheLoyaltyPackForGood) {
  std::vector<std::string> ids;
  for (int day = 0; day < 5; ++day) {
    // Each step is 25 hours and every new pack starts at the time of its call, so the previous one
    // is always past its day. The offsets are 0, 25, 50, 75 and 100 hours.
    SetClock(day * (kDay + kHour));
    ids.push_back(data::GetCurrentPromo().id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"tavrinwelcomedeal", "tavrinsuperpack", "tavrinplatinumdeal",
                                           "tavrinloyaltypack", "tavrinloyaltypack"}));

  // A new loyalty record counts down three years ahead, but is stored as made now, so read
  // back it ends a day after it was made.
  SetClock(6 * kDay);
  platform::DateTime now = services.device().Now();
  // The last loyalty record was stored at 100 hours and the clock is now at 144, so it has run out
  // and a new one is made.
  classes::PromoDisplay fresh = data::GetCurrentPromo();
  ASSERT_EQ(fresh.id, "tavrinloyaltypack");
  EXPECT_GE(fresh.date_start, now.AddYears(3));
  EXPECT_LE(fresh.date_start, services.device().Now().AddYears(3));
  classes::PromoDisplay readBack = data::GetCurrentPromo();
  EXPECT_EQ(readBack.strDate, fresh.strDate);
  // The call that creates the record returns a date three years ahead; the next call returns the
  // stored creation time instead.
  EXPECT_EQ(readBack.date_start, platform::DateTime::Parse(fresh.strDate));
}

TEST_F(PromoTest, BuyingThePackEndsItsOfferAtOnce) {
  EXPECT_EQ(data::GetCurrentPromo().id, "tavrinwelcomedeal");
  // Setting the list in memory is enough; the schedule does not need the purchase to be saved
  // first.
  data::ListPackPurchased() = {"tavrinwelcomedeal"};
  EXPECT_EQ(data::GetCurrentPromo().id, "tavrinsuperpack");
  EXPECT_EQ(data::GetCurrentPromo().id, "tavrinsuperpack");

  // With the super pack bought too, the schedule moves one pack per call.
  data::ListPackPurchased() = {"tavrinwelcomedeal", "tavrinsuperpack"};
  services.prefs().DeleteKey("PromoProgress");
  // With no record, the schedule begins at the welcome pack, finds it bought and moves on once. It
  // returns the super pack although that is bought too; only the next call moves past it.
  EXPECT_EQ(data::GetCurrentPromo().id, "tavrinsuperpack");
  EXPECT_EQ(data::GetCurrentPromo().id, "tavrinplatinumdeal");
}

TEST_F(PromoTest, BoughtLoyaltyPackIsRenewedOnEveryCall) {
  // The clock goes back an hour just to write a record that is one hour old. It is well within its
  // day, so the expiry below can come only from the purchase.
  SetClock(-kHour);
  services.prefs().SetString("PromoProgress",
                             R"({"strDate":")" + services.device().Now().Format() + R"(","id":"tavrinloyaltypack"})");
  SetClock(0);
  data::ListPackPurchased() = {"tavrinloyaltypack"};
  for (int i = 0; i < 3; ++i) {
    // Clearing the log each time makes every call prove its own renewal.
    services.log().Clear();
    EXPECT_EQ(data::GetCurrentPromo().id, "tavrinloyaltypack");
    EXPECT_TRUE(services.log().Contains("Promo expired"));
  }
}

TEST_F(PromoTest, StoredRecordsOfOtherFormsAreFollowedSensibly) {
  const std::string twoDaysAgo = services.device().Now().AddDays(-2).Format();
  struct Case {
    std::string stored;
    std::string id;
    bool kept;  // copied under "PromoProgress.unreadable"
  };
  // An expired record with an unknown pack leads to the loyalty pack and is not a fault. Text that
  // is no record, or an array, starts over at the welcome pack. A known pack with an unreadable
  // date stays, starting now, and its old text is kept.
  const std::vector<Case> cases = {
      {R"({"strDate":")" + twoDaysAgo + R"(","id":"tavrinspringpack"})", "tavrinloyaltypack", false},
      {"not a record", "tavrinwelcomedeal", true},
      {R"({"strDate":"yesterday","id":"tavrinplatinumdeal"})", "tavrinplatinumdeal", true},
      {R"(["tavrinsuperpack"])", "tavrinwelcomedeal", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // An older copy would make the check of kept pass or fail for the wrong row.
    services.prefs().DeleteKey("PromoProgress.unreadable");
    services.prefs().SetString("PromoProgress", c.stored);
    platform::DateTime before = services.device().Now();
    classes::PromoDisplay promo = data::GetCurrentPromo();
    EXPECT_EQ(promo.id, c.id);
    EXPECT_GE(promo.date_start, before);  // starts now (or, for loyalty, years ahead)
    EXPECT_EQ(services.prefs().HasKey("PromoProgress.unreadable"), c.kept);
    if (c.kept) EXPECT_EQ(services.prefs().GetString("PromoProgress.unreadable"), c.stored);
    // What is stored now reads back as the same offer.
    EXPECT_EQ(data::GetCurrentPromo().id, c.id);
  }
}

}  // namespace
