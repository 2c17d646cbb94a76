// Play sessions on the real dev server (on SQLite and on PostgreSQL): a start and an update
// for each level played, with the result, the time, the hints and the find times; no network
// gives session id 0; a server that never answers does not pile requests up.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "data/data.h"
#include "foundation/image.h"
#include "gameplay/game.h"
#include "support/devserver_process.h"
#include "support/game_session.h"
#include "support/loopback_server.h"
#include "support/pg_cluster.h"
#include "ui/screen_singleton.h"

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
  // `settle` false: frames run while waiting for the pictures, without waiting for every
  // request (a tracking server may hold its reply).
  void Boot(const std::string& trackingUrl, const std::string& locale = "C", bool settle = true) {
    game = std::make_unique<GameSession>(
        GameSession::Config{.settings = {"content_base_url=" + server->url(), "geo_base_url=" + server->url(),
                                         "tracking_base_url=" + trackingUrl, "locale=" + locale}});
    game->Step(61);
    engine::GameObject* o = game->engine().Instantiate("CanvasGame");
    screen = o->GetComponent<Game>();
    screen->StartLevel(data::getLevelWithId(1));
    for (int i = 0; i < 3000 && !screen->inGame; ++i) {
      if (settle)
        game->Settle(5);
      else
        game->Cmd({{"cmd", "settle"}, {"timeout", 0.005}});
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

// Accepts every connection on 127.0.0.1 and never answers, until the test ends.
class SilentServer {
 public:
  SilentServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listen_, 64) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) held_.push_back(client);
      }
    });
  }
  ~SilentServer() {
    stop_ = true;
    thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(listen_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int listen_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> held_;
  std::thread thread_;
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

// Twenty levels lost and retried against tracking and geo servers that accept and never
// answer: requests in flight stay bounded (the play screen's start request goes with it, the
// oldest unanswered update is dropped with a warning), and every request has the time-out of
// the setting.
TEST(TrackingSilentServer, RequestsInFlightStayBoundedOverTwentyLevels) {
  SilentServer silent;
  TempDir assets("tavrin-assets"), data("tavrin-data");
  CopyAssets(assets.path());
  WriteFile(assets / "catalogue/categories.txt", R"({"id":1,"imageName":"city","price":0})");
  WriteFile(assets / "catalogue/levels.txt",
            R"({"id":1,"category_id":1,"url1":"a.png","url2":"b.png","points":[{"type":0,"size":{"x":0.1,"y":0.1},)"
            R"("position":{"x":0,"y":0,"z":0},"rotation":{"x":0,"y":0,"z":0},"scale":{"x":1,"y":1,"z":1}}]})");
  for (const char* name : {"a.png", "b.png"}) {
    auto png = platform::EncodePng(*platform::SolidTexture(400, 300, 0x884422FF));
    WriteFile(data / ("pictures/" + std::string(name)), std::string(png.begin(), png.end()));
  }
  GameSession game(
      GameSession::Config{.assetsDir = assets.path(),
                          .dataDir = data.path(),
                          // Long enough that no request ends by its time-out during the test, however slow the build.
                          .settings = {"geo_base_url=" + silent.url(), "tracking_base_url=" + silent.url(),
                                       "content_base_url=" + silent.url(), "request_timeout=600"}});
  game.Step(61);
  game.Tap("CategoryScreen/Safe/Scroll View/Viewport/Content/1");
  int most = 0;
  for (int played = 0; played < 20; ++played) {
    SCOPED_TRACE("level " + std::to_string(played + 1));
    for (int i = 0; i < 100 && !(Screen<Game>() && Screen<Game>()->inGame); ++i) game.Step();
    ASSERT_TRUE(Screen<Game>() && Screen<Game>()->inGame);
    game.Cmd({{"cmd", "advance"}, {"seconds", 121}});  // the clock runs out
    game.Cmd({{"cmd", "advance"}, {"seconds", 1.6}});  // past a special offer's delay
    if (game.Visible("SpecialDeal")) game.Tap("SpecialDeal/Background");
    ASSERT_TRUE(game.Visible("CanvasGameOver(Clone)/PopupFailed"));
    most = std::max(most, game.context().http->InFlight());
    game.Tap("CanvasGameOver(Clone)/PopupFailed/RetryButton");
  }
  EXPECT_LE(most, int(Game::kMaxTrackingPosts) + 1);
  EXPECT_TRUE(game.LogHas("Tracking: an earlier session update is still unanswered; it is dropped"));
  json requests = game.Cmd({{"cmd", "requests"}})["requests"];
  EXPECT_GE(requests.size(), 40u);
  for (const auto& r : game.context().http->History()) EXPECT_EQ(r->timeoutSeconds, 600) << r->url;
}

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
  tracking.server().Post("/Tavrin/plomvex/updatesession.php",
                         [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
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
