// Play sessions on the real dev server: a start and an update for each level played, with
// the result, the time, the hints and the find times; no network gives session id 0.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <regex>

#include "data/data.h"
#include "gameplay/game.h"
#include "platform/image.h"
#include "support/devserver_process.h"
#include "support/game_session.h"
#include "support/loopback_server.h"

using nlohmann::json;

namespace {

struct Tracking : ::testing::Test {
  TempDir work{"tavrin-tracking"};
  std::unique_ptr<DevServerProcess> server;
  std::unique_ptr<GameSession> game;
  Game* screen = nullptr;

  void SetUp() override {
    // The sample catalogue's first level, served by the dev server.
    for (const char* name : {"sample1a.jpg", "sample1b.jpg"}) {
      auto png = platform::EncodePng(*platform::SolidTexture(800, 600, 0x884422FF));
      WriteFile(work / ("content/" + std::string(name)), std::string(png.begin(), png.end()));
    }
    server = std::make_unique<DevServerProcess>(work / "content", work / "sessions.sqlite", work.path());
  }
  // `settle` false: frames run while waiting for the pictures, without waiting for every
  // request (a tracking server may hold its reply).
  void Boot(const std::string& trackingUrl, const std::string& locale = "C", bool settle = true) {
    game = std::make_unique<GameSession>(GameSession::Config{
        .settings = {"content_base_url=" + server->url(), "geo_base_url=" + server->url(),
                     "tracking_base_url=" + trackingUrl, "locale=" + locale}});
    game->Step(61);
    engine::GameObject* o = game->engine().Instantiate("CanvasGame");
    screen = o->GetComponent<Game>();
    screen->StartLevel(data::getLevelWithId(1));
    for (int i = 0; i < 3000 && !screen->inGame; ++i) {
      if (settle) game->Settle(5);
      else game->Cmd({{"cmd", "settle"}, {"timeout", 0.005}});
    }
    ASSERT_TRUE(screen->inGame);
  }
  void Find(int place) {
    std::string marker = "CanvasGame(Clone)/Safe/Mask1/Image1/PointButton(Clone)" +
                         (place ? "[" + std::to_string(place) + "]" : std::string());
    game->Tap(marker);
  }
  // Runs frames until `seconds` of play have passed since the level started.
  void PlayUntil(double seconds) {
    double frames = (screen->fStart + seconds - game->engine().time()) * 60;
    ASSERT_GE(frames, 0.5);
    game->Step(static_cast<int>(frames + 0.5) - 1);  // the tap itself runs the last frame
  }
  json UpdateForm() {
    json update, requests = game->Cmd({{"cmd", "requests"}})["requests"];
    for (auto& r : requests)
      if (r["url"].get<std::string>().find("updatesession.php") != std::string::npos) update = r["form"];
    return update;
  }
};

}  // namespace

TEST_F(Tracking, AWonLevelOpensAndUpdatesItsSession) {
  Boot(server->url());
  game->Settle(5);  // the start-session reply
  EXPECT_GT(screen->tracking.id, 0);
  game->Cmd({{"cmd", "advance"}, {"seconds", 2}});
  game->Tap("CanvasGame(Clone)/Safe/HintButton");  // the first place, by a hint
  Find(1);
  game->Cmd({{"cmd", "advance"}, {"seconds", 1.5}});
  Find(2);
  ASSERT_FALSE(screen->inGame);
  game->Settle(5);
  json sessions = json::parse(server->Get("/sessions"));
  ASSERT_EQ(sessions.size(), 1u);
  json s = sessions[0];
  EXPECT_EQ(s["levelId"], 1);
  EXPECT_EQ(s["userId"], data::UserId());
  ASSERT_EQ(s["updates"].size(), 1u);
  json u = s["updates"][0];
  EXPECT_EQ(u["finished"], "1");
  EXPECT_EQ(u["hints"], "1");
  EXPECT_TRUE(std::regex_match(u["time"].get<std::string>(), std::regex("[0-9]+\\.[0-9]"))) << u.dump();
  json timings = json::parse(u["timingfound"].get<std::string>());
  ASSERT_EQ(timings["array"].size(), 3u);
  for (auto& t : timings["array"]) EXPECT_TRUE(std::regex_match(t.get<std::string>(), std::regex("[0-9]+\\.[0-9]")));
  EXPECT_NE(timings["array"][0], "0.0");
}

TEST_F(Tracking, NoTrackingServerGivesSessionIdZeroAndTheGameGoesOn) {
  Boot("http://127.0.0.1:9");
  game->Settle(5);
  EXPECT_EQ(screen->tracking.id, 0);
  game->Cmd({{"cmd", "advance"}, {"seconds", 121}});  // the clock runs out
  EXPECT_FALSE(screen->inGame);
  game->Settle(5);
  json requests = game->Cmd({{"cmd", "requests"}})["requests"];
  json update;
  for (auto& r : requests)
    if (r["url"].get<std::string>().find("updatesession.php") != std::string::npos) update = r;
  ASSERT_FALSE(update.is_null());
  EXPECT_EQ(update["form"][0], json::array({"sessionId", "0"}));
  EXPECT_EQ(update["form"][2], json::array({"finished", "0"}));
  EXPECT_EQ(update["form"][3], json::array({"time", "0.0"}));
  EXPECT_TRUE(game->Visible("CanvasGameOver(Clone)/PopupFailed"));
}

TEST_F(Tracking, TimesAreExactTenthsInTheDevicesLocale) {
  struct Case {
    const char* locale;
    const char *time, *timingfound;
  };
  const Case cases[] = {
      {"fr_FR.UTF-8", "9,5", R"({"array":["2,5","7,3","9,5"]})"},
      {"en_US.UTF-8", "9.5", R"({"array":["2.5","7.3","9.5"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    Boot(server->url(), c.locale);
    game->Settle(5);
    PlayUntil(2.5);
    Find(0);
    PlayUntil(7.3);
    Find(1);
    PlayUntil(9.5);
    Find(2);
    ASSERT_FALSE(screen->inGame);
    game->Settle(5);
    json s = json::parse(server->Get("/sessions")).back();  // updated under its own session id
    EXPECT_EQ(s["id"], screen->tracking.id);
    ASSERT_EQ(s["updates"].size(), 1u);
    json u = s["updates"][0];
    EXPECT_EQ(u["finished"], "1");
    EXPECT_EQ(u["hints"], "0");
    EXPECT_EQ(u["time"], c.time);
    EXPECT_EQ(u["timingfound"], c.timingfound);
    game.reset();
  }
}

TEST_F(Tracking, ALevelEndingBeforeTheStartReplySendsSessionIdZero) {
  // A tracking server that holds the start-session reply until the test lets it go.
  std::mutex mutex;
  std::condition_variable wake;
  bool answer = false;
  LoopbackServer tracking;
  tracking.server().Post("/Tavrin/plomvex/startsession.php", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    wake.wait_for(lock, std::chrono::seconds(10), [&] { return answer; });
    res.set_content("77", "text/plain");
  });
  tracking.server().Post("/Tavrin/plomvex/updatesession.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "text/plain");
  });
  tracking.Start();
  Boot(tracking.url(), "C", false);
  game->Cmd({{"cmd", "advance"}, {"seconds", 121}});  // the clock runs out, the reply still held
  ASSERT_FALSE(screen->inGame);
  json form = UpdateForm();
  ASSERT_FALSE(form.is_null());
  EXPECT_EQ(form[0], json::array({"sessionId", "0"}));
  {
    std::lock_guard lock(mutex);
    answer = true;
  }
  wake.notify_all();
  game->Settle(5);
  game.reset();
}
