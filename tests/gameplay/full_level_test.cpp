// Whole levels as a player plays them, on the generated sample content served by the real
// dev server: the category screen, the waiting overlay, wrong taps and finds, the end of the
// level with its rewards, the next level, a lost level and its retry, hints from the stock
// and through an advert, the double and skip offers, and the plain video after every third
// victory.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/data.h"
#include "data/level_source.h"
#include "gameplay/game.h"
#include "gameplay/level_loader.h"
#include "support/devserver_process.h"
#include "support/game_session.h"
#include "ui/screen_singleton.h"

using nlohmann::json;

namespace {

const std::string kPicture1 = "CanvasGame(Clone)/Safe/Mask1/Image1";
const std::string kPicture2 = "CanvasGame(Clone)/Safe/Mask2/Image2";

struct FullLevel : ::testing::Test {
  TempDir work{"tavrin-full"};
  std::unique_ptr<DevServerProcess> server;
  std::unique_ptr<GameSession> game;

  void SetUp() override {
    std::string build = TAVRIN_BINARY_DIR;
    server = std::make_unique<DevServerProcess>(build + "/content/pictures", work / "sessions.sqlite", work.path());
    Boot(server->url());
  }
  void Boot(const std::string& base) {
    game.reset();
    game = std::make_unique<GameSession>(
        GameSession::Config{.assetsDir = std::string(TAVRIN_BINARY_DIR) + "/assets",
                            .settings = {"content_base_url=" + base, "tracking_base_url=" + base,
                                         "geo_base_url=" + base, "ads_ready_delay=1"}});
    // The geo lookup goes with the boot object: the boot's first frame sends it, and its answer
    // is let in (on the wall clock) before the boot's second of game time runs out at full speed.
    game->Step(1);
    game->Settle();
    game->Step(60);
    ASSERT_TRUE(game->Visible("CategoryScreen"));
  }
  Game* Screen() { return ::Screen<Game>(); }
  // Runs frames until the newest play screen is playing (its pictures come over the network).
  void WaitForPlay() {
    for (int i = 0; i < 200 && !(Screen() && Screen()->inGame); ++i) game->Settle(5);
    if (!(Screen() && Screen()->inGame)) {
      std::string tail;
      for (auto& l : game->context().log.Since(game->context().log.Count() - 30)) tail += "\n  " + l.text;
      FAIL() << "no level in play; the log ends:" << tail;
    }
  }
  int Markers() { return static_cast<int>(Screen()->level->points.size()); }
  std::string Marker(const std::string& picture, int k) {
    return picture + "/PointButton(Clone)" + (k ? "[" + std::to_string(k) + "]" : "");
  }
  int Plays(const std::string& sound) {
    return game->engine().FindPath("CanvasGame(Clone)/" + sound)->GetComponent<engine::SoundSource>()->playCount();
  }
  // A point of the first picture that no place covers.
  json EmptySpot() {
    json r = game->Find(kPicture1)["rect"];
    for (float fy = 0.05f; fy < 1; fy += 0.1f)
      for (float fx = 0.05f; fx < 1; fx += 0.1f) {
        float x = r[0].get<float>() + fx * r[2].get<float>(), y = r[1].get<float>() + fy * r[3].get<float>();
        engine::Graphic* g = game->engine().RaycastAt(game->engine().FromTopLeft({x, y}));
        if (g && g->gameObject()->name == "Image1") return {{"cmd", "tap"}, {"x", x}, {"y", y}};
      }
    ADD_FAILURE() << "no empty spot";
    return {};
  }
  void FindAll() {
    for (int k = 0; k < Markers(); ++k)
      if (!Screen()->discovered[k]) game->Tap(Marker(k % 2 ? kPicture2 : kPicture1, k));
  }
  json Ads() { return game->Cmd({{"cmd", "ads"}}); }
  // A level lost with no hints left offers the promotional pack 1.5 seconds later; the
  // player closes that offer as anyone would.
  void CloseOffer() {
    game->Cmd({{"cmd", "advance"}, {"seconds", 1.6}});
    json background = game->Find("SpecialDeal/Background");
    if (background["visible"] == true)  // on the dimmed background above the panel
      game->Cmd({{"cmd", "tap"}, {"x", background["rect"][2].get<float>() / 2}, {"y", 40}});
    EXPECT_FALSE(game->Visible("SpecialDeal"));
  }
};

}  // namespace

TEST_F(FullLevel, PlayWinNextLoseRetryHintsAdvertsAndThePlainVideo) {
  // A free category's entry starts its first level behind the waiting overlay.
  game->Tap("CategoryScreen/Safe/Scroll View/Viewport/Content/1");
  EXPECT_TRUE(game->Visible("LoadingScreen"));
  WaitForPlay();
  EXPECT_FALSE(game->Visible("LoadingScreen"));
  EXPECT_EQ(Screen()->level->id, data::Categories()[0]->levels[0]->id);

  // A wrong tap: marks on both pictures, the penalty cue, 30 seconds, the fail sound.
  float before = Screen()->fOver;
  game->Cmd(EmptySpot());
  EXPECT_FLOAT_EQ(Screen()->fOver, before - 30);
  EXPECT_TRUE(game->Visible(kPicture1 + "/Wrong(Clone)"));
  EXPECT_TRUE(game->Visible(kPicture2 + "/Wrong(Clone)"));
  EXPECT_TRUE(game->Visible("CanvasGame(Clone)/Safe/Header/Timer/Malus"));
  EXPECT_EQ(Plays("FailSound"), 1);

  // Every place, on either picture: indicators fire, no valid sound for the last one.
  int n = Markers();
  FindAll();
  EXPECT_EQ(Plays("ValidSound"), n - 1);
  for (int k = 0; k < n; ++k) {
    auto* r = game->engine().FindPath("CanvasGame(Clone)/Safe/Header/ListHidden/Result(Clone)" +
                                      (k ? "[" + std::to_string(k) + "]" : std::string()));
    EXPECT_EQ(r->GetComponent<engine::Animator>()->TriggerCount("found"), 1);
  }
  ASSERT_TRUE(game->Visible("CanvasGameOver(Clone)/PopupVictory"));
  EXPECT_EQ(game->Find("CanvasGameOver(Clone)/PopupVictory/LevelText")["text"], "Level 1/26");
  EXPECT_EQ(game->Prefs()["Key_Amount"], 16);
  EXPECT_EQ(game->Prefs()["Finished_level"], std::to_string(data::Categories()[0]->levels[0]->id));
  game->Cmd({{"cmd", "advance"}, {"seconds", 1.1}});  // first victory seen out: the video counter is 1

  // Next: the next level of the category.
  game->Tap("CanvasGameOver(Clone)/PopupVictory/NextButton");
  WaitForPlay();
  int second = data::Categories()[0]->levels[1]->id;
  EXPECT_EQ(Screen()->level->id, second);

  // A hint from the stock, then one through an advert watched to the end.
  game->Tap("CanvasGame(Clone)/Safe/HintButton");
  EXPECT_EQ(data::Hints(), 4);
  EXPECT_TRUE(Screen()->discovered[0]);
  data::HintChanged(-4);
  game->Step(1);
  EXPECT_TRUE(game->Visible("CanvasGame(Clone)/Safe/HintButton/Ads"));
  ASSERT_TRUE(Ads()["ready"]["rewardedVideo"].get<bool>());
  game->Tap("CanvasGame(Clone)/Safe/HintButton");
  EXPECT_TRUE(game->Visible("Advert"));
  game->Cmd({{"cmd", "ads"}, {"finish", "finished"}});
  EXPECT_TRUE(Screen()->discovered[1]);
  EXPECT_EQ(Screen()->tracking.hints, 2);
  EXPECT_EQ(data::Hints(), 0);

  // The clock runs out: "00:00", the failure popup; retry starts the same level again.
  game->Cmd({{"cmd", "advance"}, {"seconds", 121}});
  EXPECT_EQ(game->Find("CanvasGame(Clone)/Safe/Header/Timer")["text"], "00:00");
  ASSERT_TRUE(game->Visible("CanvasGameOver(Clone)/PopupFailed"));
  CloseOffer();
  game->Tap("CanvasGameOver(Clone)/PopupFailed/RetryButton");
  WaitForPlay();
  EXPECT_EQ(Screen()->level->id, second);

  // A victory doubled through an advert.
  FindAll();
  ASSERT_TRUE(game->Visible("CanvasGameOver(Clone)/PopupVictory"));
  int keys = data::Keys();
  game->Cmd({{"cmd", "advance"}, {"seconds", 1.1}});  // second victory seen out: counter 2
  game->Tap("CanvasGameOver(Clone)/PopupVictory/DoubleButton");
  game->Cmd({{"cmd", "ads"}, {"finish", "finished"}});
  EXPECT_EQ(data::Keys(), keys + 1);
  EXPECT_FALSE(game->Visible("CanvasGameOver(Clone)/PopupVictory/DoubleButton"));

  // The third level is lost, then skipped through an advert: finished without a key.
  game->Tap("CanvasGameOver(Clone)/PopupVictory/NextButton");
  WaitForPlay();
  int third = Screen()->level->id;
  game->Cmd({{"cmd", "advance"}, {"seconds", 121}});
  ASSERT_TRUE(game->Visible("CanvasGameOver(Clone)/PopupFailed"));
  keys = data::Keys();
  CloseOffer();
  game->Tap("CanvasGameOver(Clone)/PopupFailed/SkipButton");
  game->Cmd({{"cmd", "ads"}, {"finish", "finished"}});
  WaitForPlay();
  EXPECT_EQ(data::Keys(), keys);
  bool skippedIsFinished = false;
  for (auto& l : data::LevelFinished()) skippedIsFinished |= l->id == third;
  EXPECT_TRUE(skippedIsFinished);

  // The third victory without purchases shows the plain video a second later.
  FindAll();
  ASSERT_TRUE(game->Visible("CanvasGameOver(Clone)/PopupVictory"));
  EXPECT_TRUE(Ads()["showing"].is_null());
  game->Cmd({{"cmd", "advance"}, {"seconds", 1.1}});
  EXPECT_EQ(Ads()["showing"], "video");
  EXPECT_EQ(data::LevelWithoutAds(), 0);
}

// A session starts with the level's own id, not its place in its category: the second
// category's first level is level 27 (the sample draws 26 levels a category).
TEST_F(FullLevel, ASessionStartsWithTheLevelsOwnId) {
  game->Tap("CategoryScreen/Safe/Scroll View/Viewport/Content/2");
  WaitForPlay();
  ASSERT_EQ(Screen()->level->id, 27);
  ASSERT_EQ(Screen()->level->ordre, 1);
  game->Settle();
  json start, requests = game->Cmd({{"cmd", "requests"}})["requests"];
  for (const json& r : requests)
    if (r["url"].get<std::string>().find("startsession.php") != std::string::npos) start = r;
  ASSERT_FALSE(start.is_null()) << requests.dump();
  EXPECT_EQ(start["form"], json::array({json::array({"userId", data::UserId()}), json::array({"levelId", "27"})}));
  EXPECT_TRUE(game->LogHas("Tracking level id 27 - " + data::UserId()));
  json sessions = json::parse(server->Get("/sessions"));
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["levelId"], 27);
}

TEST_F(FullLevel, BaseAddressesEndingInASlashServeTheGeoLookupPicturesAndSessions) {
  Boot(server->url() + "/");
  game->Tap("CategoryScreen/Safe/Scroll View/Viewport/Content/1");
  WaitForPlay();
  FindAll();
  ASSERT_TRUE(game->Visible("CanvasGameOver(Clone)/PopupVictory"));
  game->Settle();
  json requests = game->Cmd({{"cmd", "requests"}})["requests"];
  ASSERT_GE(requests.size(), 5u);  // geo, two pictures, start and update of the session
  for (const json& r : requests) {
    std::string url = r["url"];
    EXPECT_EQ(url.find("//", url.find("://") + 3), std::string::npos) << url;
    EXPECT_EQ(r["outcome"], "ok") << url;
  }
}

TEST_F(FullLevel, TheNextLevelIsPreloadedIntoMemoryAndCacheButNotPastTheCategory) {
  const auto& levels = data::Categories()[0]->levels;
  ASSERT_GE(levels.size(), 2u);
  auto cached = [&](const std::string& name) {
    return std::filesystem::exists(game->dataDir() + "/" + LevelLoader::kPictureFolder + "/" + name);
  };
  game->Tap("CategoryScreen/Safe/Scroll View/Viewport/Content/1");
  WaitForPlay();
  game->Settle();
  EXPECT_TRUE(levels[1]->image1 && levels[1]->image2);
  EXPECT_TRUE(cached(levels[1]->url1) && cached(levels[1]->url2));
  ASSERT_TRUE(level_source::Complete(levels[2]));              // its picture names, never played
  EXPECT_FALSE(levels[2]->image1 || cached(levels[2]->url1));  // one level ahead only

  // The category's last level has nothing after it: only its own two pictures are asked for.
  Game::DestroyGame();
  game->Step(2);
  size_t before = game->Cmd({{"cmd", "requests"}})["requests"].size();
  const int64_t mark = game->context().log.Count();
  game->engine().Instantiate("CanvasGame")->GetComponent<Game>()->StartLevel(levels.back());
  for (int i = 0; i < 200 && !(Screen() && Screen()->inGame && Screen()->level == levels.back()); ++i) game->Settle(5);
  ASSERT_TRUE(Screen() && Screen()->inGame);
  game->Settle();
  json requests = game->Cmd({{"cmd", "requests"}})["requests"];
  int pictures = 0;
  for (size_t i = before; i < requests.size(); ++i)
    pictures += requests[i]["url"].get<std::string>().find("/Tavrins/Level/") != std::string::npos;
  EXPECT_EQ(pictures, 2);
  int loads = 0;  // from memory or not, every load says so
  for (auto& line : game->context().log.Since(mark)) loads += line.text.rfind("Load level ", 0) == 0;
  EXPECT_EQ(loads, 1);
  const auto& next = data::Categories()[1]->levels[0];
  EXPECT_FALSE(next->image1 || next->image2);
}
