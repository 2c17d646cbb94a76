// The boot scene through the driver: first and second boot, the geo lookup, the hand-over
// after one second, and the watchdog's error popup with its reload.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "data/data.h"
#include "engine/all.h"
#include "support/game_session.h"
#include "support/loopback_server.h"

using nlohmann::json;

namespace {

// A geo service on loopback; `delayMs` holds the answer back, `status` replaces 200.
struct GeoServer {
  LoopbackServer http;
  std::atomic<int> delayMs{0}, status{200}, hits{0};
  std::atomic<bool> emptyBody{true};
  const std::string body;
  explicit GeoServer(
      std::string reply = R"({"status":"success","country":"France","countryCode":"FR","city":"Paris","query":"x"})")
      : body(std::move(reply)) {
    http.server().Post("/json", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      emptyBody = req.body.empty();
      if (delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
      res.status = status;
      res.set_content(body, "application/json");
    });
    http.Start();
  }
  std::string setting() const { return "geo_base_url=" + http.url(); }
};

}  // namespace

TEST(Boot, FirstBootStoresDefaultsAndHandsOverAfterOneSecond) {
  GeoServer geo;
  TempDir dataDir("tavrin-boot");
  std::string userId;
  {
    GameSession game({.dataDir = dataDir.path(), .settings = {geo.setting()}});
    game.Step(1);  // frame 0: the boot starts and fills the bar
    EXPECT_EQ(game.Find("Loader/Progress")["fill"], 1.0);
    json prefs = game.Prefs();
    EXPECT_EQ(prefs["Key_Amount"], 15);
    EXPECT_EQ(prefs["Hint_Amount"], 5);
    userId = prefs["TavrinUserId"];
    EXPECT_TRUE(std::regex_match(userId, std::regex("[0-9a-zA-Z]{20}"))) << userId;
    EXPECT_TRUE(game.LogHas("User id : " + userId));
    json push = game.Cmd({{"cmd", "push"}});
    EXPECT_EQ(push["tags"]["Remaining_key"], "15");
    EXPECT_EQ(push["tags"]["Remaining_hint"], "5");

    game.Step(59);  // frames 1..59: still waiting
    EXPECT_FALSE(game.Find("CategoryScreen")["active"].get<bool>());
    EXPECT_TRUE(game.Find("Loader")["found"].get<bool>());
    game.Step(1);  // frame 60: one second of game time
    EXPECT_TRUE(game.Find("CategoryScreen")["active"].get<bool>());
    EXPECT_FALSE(game.Find("Loader")["found"].get<bool>());
    // The free categories are open.
    ASSERT_EQ(data::CategoriesUnlocked().size(), 2u);
    EXPECT_EQ(data::CategoriesUnlocked()[0]->id, 1);
    EXPECT_EQ(data::CategoriesUnlocked()[1]->id, 2);
  }
  GameSession again({.dataDir = dataDir.path(), .settings = {geo.setting()}});
  again.Step(61);
  json prefs = again.Prefs();
  EXPECT_EQ(prefs["TavrinUserId"], userId);
  EXPECT_EQ(prefs["Key_Amount"], 15);
  EXPECT_EQ(prefs["Hint_Amount"], 5);
  EXPECT_TRUE(again.LogHas("User id : " + userId));
}

TEST(Boot, GeoLookupWithinTheFirstSecondFillsUserInfo) {
  GeoServer geo;
  GameSession game({.settings = {geo.setting()}});
  game.Step(1);
  game.Settle(5);
  ASSERT_TRUE(data::user_info().has_value());
  EXPECT_EQ(data::user_info()->countryCode, "FR");
  EXPECT_EQ(data::user_info()->status, "success");
  json requests = game.Cmd({{"cmd", "requests"}})["requests"];
  ASSERT_GE(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["url"], geo.http.url() + "/json");
  EXPECT_TRUE(requests[0]["form"].empty());
  EXPECT_TRUE(geo.emptyBody.load());
}

TEST(Boot, GeoFieldsAreReadOneByOne) {
  struct Case {
    const char* reply;
    bool stored;
    const char* city;
    const char* warning;  // a log line that must appear
  };
  const Case cases[] = {
      {R"({"status":"success","countryCode":"FR","city":null})", true, "",
       "The geo answer's \"city\" is not a text; it is read as empty"},
      {R"({"status":"success","countryCode":"FR","city":["Paris"]})", true, "",
       "The geo answer's \"city\" is not a text; it is read as empty"},
      {R"({"status":"success","countryCode":"FR","country":7,"city":"Lyon"})", true, "Lyon",
       "The geo answer's \"country\" is not a text; it is read as empty"},
      {R"(["success"])", false, "", "The geo answer is not a JSON object: [\"success\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    GeoServer geo(c.reply);
    GameSession game({.settings = {geo.setting()}});
    game.Step(1);
    game.Settle(5);
    EXPECT_TRUE(game.LogHas(c.warning));
    ASSERT_EQ(data::user_info().has_value(), c.stored);
    if (!c.stored) continue;
    EXPECT_EQ(data::user_info()->status, "success");
    EXPECT_EQ(data::user_info()->countryCode, "FR");
    EXPECT_EQ(data::user_info()->city, c.city);
    for (auto& line : game.context().log.Since(0)) EXPECT_EQ(line.text.find("not a JSON object"), std::string::npos);
  }
}

TEST(Boot, FailingOrLateGeoLookupLeavesUserInfoAbsent) {
  {
    GeoServer geo;
    geo.status = 500;
    GameSession game({.settings = {geo.setting()}});
    game.Step(1);
    game.Settle(5);
    game.Step(60);
    EXPECT_FALSE(data::user_info().has_value());
    EXPECT_TRUE(game.Find("CategoryScreen")["active"].get<bool>());
  }
  {
    GeoServer geo;
    geo.delayMs = 400;  // answers after the hand-over, which takes no wall time here
    GameSession game({.settings = {geo.setting()}});
    game.Step(61);
    EXPECT_FALSE(game.Find("Loader")["found"].get<bool>());
    // Let the answer arrive: nobody reads it any more.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (geo.hits == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    game.Step(10);
    EXPECT_FALSE(data::user_info().has_value());
  }
}

TEST(Boot, MalformedCatalogueLineShowsTheLoadingErrorAndReloadFailsAgain) {
  for (const char* which : {"catalogue/categories.txt", "catalogue/levels.txt"}) {
    for (const char* language : {"English", "French"}) {
      SCOPED_TRACE(std::string(which) + " in " + language);
      TempDir assets("tavrin-assets");
      CopyAssets(assets.path());
      std::string text = ReadFile(assets / which);
      WriteFile(assets / which, text + "\n{\"id\": 9, oops");
      GameSession game({.assetsDir = assets.path(),
                        .settings = {"geo_base_url=http://127.0.0.1:9", std::string("language=") + language}});
      game.Step(421);  // frames 0..420: time 7.0, the watchdog waits for a later frame
      EXPECT_EQ(game.Find("Loader/Progress")["fill"], 0.0);
      EXPECT_FALSE(game.Find("CategoryScreen")["active"].get<bool>());
      EXPECT_FALSE(game.Visible("ErrorLoadPopup"));
      game.Step(1);  // frame 421: the first after seven seconds
      ASSERT_TRUE(game.Visible("ErrorLoadPopup"));
      auto& loc = game.context().localisation;
      EXPECT_EQ(game.Find("ErrorLoadPopup/Popup/Text")["text"], loc.Get("Errors/App Loading/message"));
      EXPECT_EQ(game.Find("ErrorLoadPopup/Popup/ValidButton/Text")["text"], loc.Get("Errors/App Loading/cta"));
      // The catalogue is the game's own: the message does not send the player to the network.
      std::string message = game.Find("ErrorLoadPopup/Popup/Text")["text"];
      EXPECT_EQ(message.find("connection"), std::string::npos) << message;
      EXPECT_EQ(message.find("connexion"), std::string::npos) << message;
      if (std::string(language) == "French")
        EXPECT_EQ(game.Find("ErrorLoadPopup/Popup/ValidButton/Text")["text"], "Réessayer");

      game.Tap("ErrorLoadPopup/Popup/ValidButton");  // confirms; the reload happens at the end of the frame
      EXPECT_TRUE(game.LogHas("Valid error"));
      EXPECT_FALSE(game.Visible("ErrorLoadPopup"));
      // The new boot fails the same way; its popup copies became the instances, and the
      // earlier hidden ones are still there, unused.
      EXPECT_EQ(game.Find("ErrorLoadPopup[1]")["found"], true);
      game.Step(421);
      EXPECT_FALSE(game.Find("CategoryScreen")["active"].get<bool>());
      EXPECT_FALSE(game.Visible("ErrorLoadPopup") || game.Visible("ErrorLoadPopup[1]"));
      game.Step(1);
      EXPECT_FALSE(game.Visible("ErrorLoadPopup"));
      EXPECT_TRUE(game.Visible("ErrorLoadPopup[1]"));
    }
  }
}

TEST(Boot, ABootFinishingAfterTheWatchdogFiredStillHandsOverAndConfirmingReloads) {
  {
    GameSession game({.settings = {"geo_base_url=http://127.0.0.1:9"}});
    game.Cmd({{"cmd", "advance"}, {"seconds", 10}});  // a normal boot is gone after one second
    EXPECT_FALSE(game.Visible("ErrorLoadPopup"));
    EXPECT_FALSE(game.Find("Loader")["found"].get<bool>());
    EXPECT_TRUE(game.Find("CategoryScreen")["active"].get<bool>());
  }
  GameSession game({.settings = {"geo_base_url=http://127.0.0.1:9"}});
  game.Step(1);  // frame 0: the boot starts and waits its second
  // A device so slow that its next frame comes 8 seconds later: in that one frame the
  // watchdog fires and the loading routine finishes.
  game.engine().SetFixedStep(0);
  game.engine().RunFrame(8.0);
  EXPECT_TRUE(game.Visible("ErrorLoadPopup"));
  EXPECT_TRUE(game.Find("CategoryScreen")["active"].get<bool>());
  game.engine().RunFrame(1.0 / 60);  // the removal takes effect at the end of the frame
  EXPECT_FALSE(game.Find("Loader")["found"].get<bool>());
  EXPECT_TRUE(game.Visible("ErrorLoadPopup"));  // until the player confirms
  game.Tap("ErrorLoadPopup/Popup/ValidButton");
  game.engine().RunFrame(1.0 / 60);
  EXPECT_TRUE(game.Find("Loader")["found"].get<bool>());  // the boot scene again
  EXPECT_FALSE(game.Visible("ErrorLoadPopup"));
}
