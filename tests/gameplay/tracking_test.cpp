// Play sessions on the real dev server (on SQLite and on PostgreSQL): a start and an update
// for each level played, with the result, the time, the hints and the find times; no network
// gives session id 0.
#include <gtest/gtest.h>

#include <regex>

#include "data/data.h"
#include "gameplay/game.h"
#include "platform/image.h"
#include "support/devserver_process.h"
#include "support/game_session.h"
#include "support/pg_cluster.h"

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
    server = std::make_unique<DevServerProcess>(work / "content", Database(), work.path());
  }
  virtual std::string Database() { return work / "sessions.sqlite"; }
  void Boot(const std::string& trackingUrl) {
    game = std::make_unique<GameSession>(GameSession::Config{
        .settings = {"content_base_url=" + server->url(), "geo_base_url=" + server->url(), "tracking_base_url=" + trackingUrl}});
    game->Step(61);
    engine::GameObject* o = game->engine().Instantiate("CanvasGame");
    screen = o->GetComponent<Game>();
    screen->StartLevel(data::getLevelWithId(1));
    for (int i = 0; i < 600 && !screen->inGame; ++i) game->Settle(5);
    ASSERT_TRUE(screen->inGame);
  }
  void Find(int place) {
    std::string marker = "CanvasGame(Clone)/Safe/Mask1/Image1/PointButton(Clone)" +
                         (place ? "[" + std::to_string(place) + "]" : std::string());
    game->Tap(marker);
  }
};

struct TrackingOn : Tracking, ::testing::WithParamInterface<std::string> {
  std::string postgres;
  void SetUp() override {
    if (GetParam() == "postgresql") {
      std::string why;
      std::optional<std::string> url = NewPostgresDatabase(why);
      if (!url) GTEST_SKIP() << "no PostgreSQL for this test: " << why;
      postgres = *url;
    }
    Tracking::SetUp();
  }
  std::string Database() override { return postgres.empty() ? Tracking::Database() : postgres; }
};

INSTANTIATE_TEST_SUITE_P(Databases, TrackingOn, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace

TEST_P(TrackingOn, AWonLevelOpensAndUpdatesItsSession) {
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
