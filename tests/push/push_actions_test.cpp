// Opened notifications and in-app message clicks through the driver, on a whole game: what
// each additional-data key and click name does, the country outcome after a successful geo
// lookup, and nothing granted for bad values.
#include <gtest/gtest.h>

#include <atomic>

#include "data/data.h"
#include "monetisation/ad_manager.h"
#include "support/game_session.h"
#include "support/loopback_server.h"

using nlohmann::json;

namespace {

// Answers POST /json on a loopback port with one fixed body, by default a successful lookup for
// France. The handler captures the reply by value because it runs long after the constructor's
// argument is gone.
struct GeoServer {
  LoopbackServer http;
  explicit GeoServer(
      std::string reply = R"({"status":"success","country":"France","countryCode":"FR","city":"Paris"})") {
    http.server().Post("/json", [reply](const httplib::Request&, httplib::Response& res) {
      res.set_content(reply, "application/json");
    });
    // The route is registered before the server starts, so an early request cannot meet a server
    // without it.
    http.Start();
  }
};

// A fresh game for each test, with a working geo lookup. geo is declared before game and TearDown
// drops the game first, so the server outlives the session that calls it. Start can be called
// again with another address to replay the boot under a different lookup result.
struct PushActions : ::testing::Test {
  GeoServer geo;
  std::unique_ptr<GameSession> game;

  void Start(const std::string& geoUrl) {
    game = std::make_unique<GameSession>(GameSession::Config{
        .settings = {"geo_base_url=" + geoUrl, "content_base_url=http://127.0.0.1:9",
                     "tracking_base_url=http://127.0.0.1:9", "ads_ready_delay=0", "browser_dry_run=1"}});
    game->Settle();
    game->Step(61);  // the boot hands over after one second
    game->Step(2);   // the advert placements report ready
  }
  void SetUp() override { Start(geo.http.url()); }
  void TearDown() override { game.reset(); }

  // Returns the driver's push state after the notification was handled; the tests read the
  // reported outcomes from it.
  json Open(const json& notification) { return game->Cmd({{"cmd", "push"}, {"open", notification}}); }
  json Click(const std::string& name) { return game->Cmd({{"cmd", "push"}, {"click", name}}); }
  // Counts whole-line matches from the start of the session's log, so callers compare with an
  // earlier count or know the session is new.
  int LogCount(const std::string& text) {
    int n = 0;
    for (auto& line : game->context().log.Since(0)) n += line.text == text;
    return n;
  }
  json Store() { return game->Cmd({{"cmd", "store"}}); }
};

}  // namespace

TEST_F(PushActions, NotificationDataGrantsTheFirstKeyPresentAndReportsTheCountry) {
  // The country checks below only mean something after a successful lookup, so the test stops here
  // without one.
  ASSERT_TRUE(data::user_info() && data::user_info()->status == "success");
  struct Case {
    const char* data;  // additionalData, or "" for none
    int hints, keys;
    // False means the bad value also ended the handling before the country report, not merely that
    // nothing was granted.
    bool handled;  // the outcome step ran
  };
  // The rows run in order on one game, so the amounts are changes, not totals: the six handled
  // rows add up to 3+2+1 = 6 hints and -2 keys. The two large values sit on different limits:
  // 2147483648 is one more than a signed 32-bit integer holds, while 4294967296 cut to 32 bits
  // would be 0, which only the handled column could tell from a refusal.
  const Case cases[] = {
      {R"({"hintreward":"3"})", 3, 0, true},
      {R"({"keyreward":"-2"})", 0, -2, true},
      {R"({"hintreward":"2","keyreward":"5"})", 2, 0, true},  // only the first key of the order
      {R"({"keyreward":"5","hintreward":"1"})", 1, 0, true},
      {"", 0, 0, true},
      {R"({"gift":"9"})", 0, 0, true},
      {R"({"hintreward":"abc"})", 0, 0, false},
      {R"({"hintreward":"2.5"})", 0, 0, false},
      {R"({"keyreward":" 7 "})", 0, 0, false},  // digits and an optional '-' only
      {R"({"keyreward":"+4"})", 0, 0, false},
      {R"({"keyreward":"4294967296"})", 0, 0, false},  // beyond 32 bits
      {R"({"keyreward":"2147483648"})", 0, 0, false},
      {R"({"hintreward":3})", 0, 0, false},                     // not a text
      {R"({"hintreward":null,"keyreward":"4"})", 0, 0, false},  // the first present key decides
      {R"({"purchase":7})", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    int hints = data::Hints(), keys = data::Keys(), handled = LogCount("User info OK");
    json n = {{"body", std::string("body of ") + c.data}};
    // For the empty row the key is left out altogether; parsing an empty text would throw.
    if (*c.data) n["additionalData"] = json::parse(c.data);
    json state = Open(n);
    EXPECT_TRUE(game->LogHas(std::string("body of ") + c.data));
    EXPECT_EQ(data::Hints(), hints + c.hints);
    EXPECT_EQ(data::Keys(), keys + c.keys);
    EXPECT_EQ(LogCount("User info OK"), handled + (c.handled ? 1 : 0));
    // Outcomes accumulate over the session. The first row already reports the country, so refused
    // rows still find Country_FR from earlier ones, and both sides stay true.
    EXPECT_EQ(state["outcomes"].dump().find("Country_FR") != std::string::npos, LogCount("User info OK") > 0);
  }
  // Compares the stored preferences with the live totals once all rows have run, so a grant that
  // changed only memory would fail.
  EXPECT_EQ(game->Prefs()["Hint_Amount"], data::Hints());
  EXPECT_EQ(game->Prefs()["Key_Amount"], data::Keys());
}

// A purchase key only opens the dialog for that pack; the balances stay put because nothing has
// been bought. It still counts as handled, hence the one country report.
TEST_F(PushActions, NotificationPurchaseStartsTheStoreDialogAndGrantsNothing) {
  int hints = data::Hints(), keys = data::Keys();
  Open({{"body", "deal"}, {"additionalData", {{"purchase", "tavrinpackhint1"}}}});
  EXPECT_EQ(Store()["dialog"], "tavrinpackhint1");
  EXPECT_EQ(data::Hints(), hints);
  EXPECT_EQ(data::Keys(), keys);
  EXPECT_EQ(LogCount("User info OK"), 1);
}

TEST_F(PushActions, WithoutASuccessfulGeoLookupNoOutcomeIsSent) {
  // An answer read whole whose status is not "success", and no answer at all.
  GeoServer failed(R"({"status":"fail","message":"reserved range","country":"France","countryCode":"FR"})");
  // The first address answers with a country code but a failed status, so code that looked only at
  // the code would wrongly report FR. The second gives no answer.
  for (const std::string& url : {failed.http.url(), std::string("http://127.0.0.1:9")}) {
    SCOPED_TRACE(url);
    // Dropped explicitly because the assignment in Start would otherwise build the new session
    // while the old one is still alive.
    game.reset();
    Start(url);
    ASSERT_FALSE(data::user_info() && data::user_info()->status == "success");
    if (url == failed.http.url()) ASSERT_TRUE(data::user_info() && data::user_info()->countryCode == "FR");
    int hints = data::Hints();
    json state = Open({{"body", "gift"}, {"additionalData", {{"hintreward", "1"}}}});
    // The gift does not depend on the lookup; only the country report is withheld.
    EXPECT_EQ(data::Hints(), hints + 1);
    EXPECT_EQ(state["outcomes"], json::array());
    EXPECT_FALSE(game->LogHas("User info OK"));
  }
}

TEST_F(PushActions, ClickNamesAct) {
  struct Case {
    const char* click;
    int hints, keys;
  };
  // The name is split at '/': the first part picks the action, case included, and the second is
  // the amount. So "grantkey/1/extra" grants 1 key and ignores the rest, while "/granthint/3" has
  // an empty first part and does nothing. Amounts follow the same strict rules as notification
  // data.
  const Case cases[] = {
      {"granthint/3", 3, 0},
      {"grantkey/1/extra", 0, 1},
      {"grantkey/-2", 0, -2},
      {"GrantHint/3", 0, 0},
      {"granthint", 0, 0},
      {"granthint/", 0, 0},
      {"granthint/x", 0, 0},
      {"grantkey/99999999999", 0, 0},
      {"granthint/+4", 0, 0},
      {"grantkey/ 7", 0, 0},
      {"skiplevel", 0, 0},
      {"whatever/5", 0, 0},
      {"", 0, 0},
      {"/granthint/3", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.click);
    int hints = data::Hints(), keys = data::Keys();
    Click(c.click);
    EXPECT_TRUE(game->LogHas(std::string("In-App Message opened with action.clickName ") + c.click));
    EXPECT_EQ(data::Hints(), hints + c.hints);
    EXPECT_EQ(data::Keys(), keys + c.keys);
  }
  // Checked once after all the rows: none of these names, skiplevel included, may have shown an
  // advert or opened a page.
  EXPECT_EQ(game->Cmd({{"cmd", "ads"}})["shown"], 0);
  EXPECT_EQ(game->Cmd({{"cmd", "opened"}})["opened"], json::array());
  EXPECT_FALSE(game->LogHas("User info OK"));  // clicks report no country
}

TEST_F(PushActions, PurchaseAndContactUsClicks) {
  Click("purchase/tavrinpackkey2");
  EXPECT_EQ(Store()["dialog"], "tavrinpackkey2");

  // The part after the slash carries no meaning for this action.
  Click("contactus/anything");
  json opened = game->Cmd({{"cmd", "opened"}})["opened"];
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]["via"], "inApp");
  EXPECT_EQ(opened[0]["title"], "Marlowfen Support");
  // Only the start of the address is compared, so whatever follows it may vary.
  EXPECT_EQ(opened[0]["url"].get<std::string>().rfind("https://support.tavrin.invalid/support/new_ticket/", 0), 0u);
}

TEST_F(PushActions, RewardedVideoClicksGrantOnlyWhenWatchedToTheEnd) {
  struct Case {
    const char* click;
    const char* finish;
    int hints, keys;
    const char* logLine;
  };
  // The first two rows differ only in how the video ends: skipped gives 0 hints, finished gives 2.
  // A missing or unreadable amount costs the reward, not the video, and showadsskip grants nothing
  // even when finished.
  const Case cases[] = {
      {"showadshintreward/2", "skipped", 0, 0, "SHOW ADS REWARD"},
      {"showadshintreward/2", "finished", 2, 0, "SHOW ADS REWARD"},
      {"showadskeyreward/3/x", "finished", 0, 3, "SHOW ADS REWARD"},
      {"showadskeyreward/2", "failed", 0, 0, "SHOW ADS REWARD"},
      {"showadskeyreward/two", "finished", 0, 0, "SHOW ADS REWARD"},  // the video still shows
      {"showadshintreward", "finished", 0, 0, "SHOW ADS REWARD"},
      {"showadsskip", "finished", 0, 0, "SHOW ADS SKIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.click) + " " + c.finish);
    int hints = data::Hints(), keys = data::Keys(), lines = LogCount(c.logLine);
    Click(c.click);
    EXPECT_EQ(LogCount(c.logLine), lines + 1);
    // Fatal on failure, since the finish command below needs a video on screen.
    ASSERT_EQ(game->Cmd({{"cmd", "ads"}})["showing"], "rewardedVideo");
    EXPECT_EQ(data::Hints(), hints);  // nothing before the video ends
    game->Cmd({{"cmd", "ads"}, {"finish", c.finish}});
    // Without these frames the next row's click could find no advert ready to show.
    game->Step(2);  // the placement is ready again
    EXPECT_EQ(data::Hints(), hints + c.hints);
    EXPECT_EQ(data::Keys(), keys + c.keys);
  }
}

// The whole list is compared, so a missing, repeated or reordered step fails. Both handlers are
// registered before FinishInit.
TEST_F(PushActions, TheSetUpRunsItsStepsInOrderOncePerLaunch) {
  const json expected = {"Init 3f2a9c4e-8b1d-4e6f-9a7c-2d5b8e1f0a36",
                         "AutoPromptPermission false",
                         "InAppLaunchUrls true",
                         "NotificationOpenedHandler",
                         "InAppMessageClickHandler",
                         "FinishInit",
                         "InFocusDisplay Notification",
                         "LocationShared false"};
  EXPECT_EQ(game->Cmd({{"cmd", "push"}})["setup"], expected);
}

TEST_F(PushActions, DriverRefusesMalformedPushCommands) {
  // Covers wrong value types, two actions in one command and an unknown key.
  for (const char* bad :
       {R"({"cmd":"push","open":"x"})", R"({"cmd":"push","click":3})", R"({"cmd":"push","open":{"body":1}})",
        R"({"cmd":"push","open":{"additionalData":[1]}})", R"({"cmd":"push","click":"a","open":{}})",
        R"({"cmd":"push","permission":"yes"})", R"({"cmd":"push","nope":1})"}) {
    SCOPED_TRACE(bad);
    // The second argument lets the command be refused without failing the test, so the answer can
    // be examined.
    json answer = game->Cmd(json::parse(bad), true);
    EXPECT_FALSE(answer["ok"].get<bool>());
    EXPECT_TRUE(answer["error"].is_string());
  }
  // A plain push command must still return the full state after all those refusals.
  json state = game->Cmd({{"cmd", "push"}});
  EXPECT_EQ(state["appId"], "3f2a9c4e-8b1d-4e6f-9a7c-2d5b8e1f0a36");
  EXPECT_TRUE(state["tags"].contains("Remaining_key"));
}
