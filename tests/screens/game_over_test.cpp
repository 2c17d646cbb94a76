// The end-of-level screen over a real play screen: what a victory records and pays, where
// next, retry, menu and skip lead, the rewarded offers through the local advertising
// service, and the plain video after every third victory.
#include <gtest/gtest.h>

#include "data/data.h"
#include "foundation/image.h"
#include "gameplay/game.h"
#include "monetisation/ad_manager.h"
#include "monetisation/shop.h"
#include "screens/category_screen.h"
#include "screens/game_over.h"
#include "services/local/ads_sim.h"
#include "support/game_session.h"
#include "ui/screen_singleton.h"

namespace {

// The trailing slash lets a child's name be appended directly. The prefix is also passed to
// Visible as it stands, so a lookup has to accept a path that ends in a slash.
const std::string kVictory = "CanvasGameOver(Clone)/PopupVictory/";
const std::string kFailed = "CanvasGameOver(Clone)/PopupFailed/";

// The sample catalogue: levels 1-3 in category 1, 4-6 in category 2, 7-8 in category 3.
struct EndOfLevel : ::testing::Test {
  // With no delay on adverts, a placement is ready again a step or two after a video, which the
  // tests that loop over several videos count on.
  GameSession game{
      GameSession::Config{.settings = {"geo_base_url=http://127.0.0.1:9", "content_base_url=http://127.0.0.1:9",
                                       "tracking_base_url=http://127.0.0.1:9", "ads_ready_delay=0"}}};
  // Borrowed from the session's context in SetUp, so it must not be used once game is gone.
  platform::AdsSimulator* ads = nullptr;

  void SetUp() override {
    game.Step(61);  // the boot hands over after one second
    // Both pictures of a level share one texture already in memory, so StartLevel has nothing to
    // download and the step counts below stay exact.
    for (auto& cat : data::Categories())
      for (auto& level : cat->levels) level->image1 = level->image2 = platform::SolidTexture(64, 48, 0xffffffff);
    ads = game.context().adsSim;  // the local advertising service
    ASSERT_TRUE(ads && Screen<AdManager>());
    game.Step(2);  // both placements report ready
    // An offer tapped without a ready rewarded video does nothing, so the tests below would fail
    // for the wrong reason if this did not hold first.
    ASSERT_TRUE(game.context().ads->IsReady("rewardedVideo"));
  }
  // Starts the level on a play screen as the menu does, then ends it as the play screen does.
  GameOver* End(int levelId, bool success) {
    // By the time this returns, a victory is already recorded and its key paid. A key count read
    // before the call therefore sees that key as a difference, while one read after it sees just
    // what the offers add. The play screen comes first because it has to lie under the end screen,
    // and leaving must remove both.
    auto level = data::getLevelWithId(levelId);
    game.engine().Instantiate("CanvasGame")->GetComponent<Game>()->StartLevel(level);
    game.Step(2);
    auto* screen = game.engine().Instantiate("CanvasGameOver")->GetComponent<GameOver>();
    screen->ShowGameOver(level, success);
    // At 60 steps a second, 24 steps are exactly 0.4 s. The tests that time the plain video count
    // these steps too.
    game.Step(24);  // the popup takes taps 0.4 s after it opens
    return screen;
  }
  std::vector<Game*> PlayScreens() {
    std::vector<Game*> out;
    // A screen already marked for removal may still be among the roots, so it is skipped;
    // otherwise a retry could appear to leave two play screens.
    for (engine::GameObject* r : game.engine().Roots())
      if (r->name == "CanvasGame(Clone)" && !r->pendingRemoval()) out.push_back(r->GetComponent<Game>());
    return out;
  }
  bool OverScreenExists() { return game.engine().FindRoot("CanvasGameOver(Clone)") != nullptr; }
  void ClearScreens() {
    for (engine::GameObject* r : game.engine().Roots())
      if (r->name == "CanvasGame(Clone)" || r->name == "CanvasGameOver(Clone)") game.engine().Destroy(r);
    // The step lets the removals complete, so the next case does not find the old screens under
    // the same names.
    game.Step();
  }
  // Writes straight to the store: no key is paid and the menu is not refreshed. Ids are added to
  // what is there without a check for duplicates, so looping tests clear the list first.
  static void Finish(std::initializer_list<int> levelIds) {
    for (int id : levelIds) data::LevelFinished().push_back(data::getLevelWithId(id));
    data::SaveLevelFinished();
  }
  static bool Finished(int levelId) {
    auto& f = data::LevelFinished();
    return std::find(f.begin(), f.end(), data::getLevelWithId(levelId)) != f.end();
  }
  // Matches whole lines, over the log since it was last cleared. Callers either clear it
  // beforehand or compare counts from before and after.
  int LogCount(const std::string& text) {
    int n = 0;
    for (auto& line : game.context().log.Since(0)) n += line.text == text;
    return n;
  }
  // Empty while no advert is on screen.
  std::string Showing() { return ads->GetState().showing; }
};

}  // namespace

TEST_F(EndOfLevel, VictoryRecordsAndPaysOneKeyFailureNeither) {
  struct Case {
    int levelId;
    bool success;
    const char* text;
  };
  // The failure has to run first: the log is not cleared between cases, so a victory's SUCCESS
  // line would still be there when the failure is checked. Level 8 is the second of two in
  // category 3, level 2 the second of three in category 1.
  for (const Case& c : {Case{8, false, "Level 2/2"}, Case{2, true, "Level 2/3"}}) {
    SCOPED_TRACE(c.levelId);
    int keys = data::Keys();
    End(c.levelId, c.success);
    EXPECT_EQ(game.Visible(kVictory), c.success);
    EXPECT_EQ(game.Visible(kFailed), !c.success);
    EXPECT_EQ(game.Find((c.success ? kVictory : kFailed) + "LevelText")["text"], c.text);
    EXPECT_EQ(game.LogHas("SUCCESS"), c.success);
    EXPECT_EQ(Finished(c.levelId), c.success);
    EXPECT_EQ(data::Keys(), keys + (c.success ? 1 : 0));
    EXPECT_EQ(game.Prefs()["Key_Amount"], data::Keys());
    ClearScreens();
  }
  // Level 8 was played too, but its failure left no trace in the saved list.
  EXPECT_EQ(game.Prefs()["Finished_level"], "2");
}

TEST_F(EndOfLevel, NextAfterTheLastLevelOfACategoryLeavesTheCompletedMenu) {
  Finish({1, 2});
  // With 1 and 2 done, winning 3 completes category 1, so Next finds no level to start and goes
  // back to the menu.
  End(3, true);
  game.Tap(kVictory + "NextButton");
  EXPECT_FALSE(OverScreenExists());
  EXPECT_TRUE(PlayScreens().empty());
  EXPECT_TRUE(game.Visible("CategoryScreen/Safe/Scroll View/Viewport/Content/1/Completed"));
  EXPECT_EQ(game.Find("CategoryScreen/Safe/Scroll View/Viewport/Content/1/Progress/Text")["text"], "3/3");
}

TEST_F(EndOfLevel, MenuRemovesBothScreensAndRefreshesTheList) {
  End(4, true);
  game.Tap(kVictory + "MenuButton");
  EXPECT_FALSE(OverScreenExists());
  EXPECT_TRUE(PlayScreens().empty());
  // Nothing here calls RefreshScreen, so 1/3 shows that leaving through the menu button did it.
  EXPECT_EQ(game.Find("CategoryScreen/Safe/Scroll View/Viewport/Content/2/Progress/Text")["text"], "1/3");
}

TEST_F(EndOfLevel, RetryStartsTheFirstUnfinishedLevelOfTheCategory) {
  Finish({1});
  End(3, false);  // level 2 is still open, and comes first
  game.Tap(kFailed + "RetryButton");
  EXPECT_FALSE(OverScreenExists());
  auto screens = PlayScreens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0]->level, data::getLevelWithId(2));
  game.Step(3);  // the pictures are in memory: the level is in play a frame later
  // The singleton must point at the new play screen, not at the one End made, which has been
  // removed.
  EXPECT_EQ(Screen<Game>(), screens[0]);
  EXPECT_TRUE(screens[0]->inGame);
}

// The menu and the end-of-level screen start levels the same way; a template without a Game is
// named by the screen that asked for it, and its copy goes.
TEST_F(EndOfLevel, APlayTemplateWithoutAGameIsReportedByTheScreenThatAskedAndRemoved) {
  // CanvasGameOver serves as the wrong template because it can be instantiated but carries no
  // Game.
  struct Case {
    const char* who;
    std::function<void()> start;
  };
  const Case cases[] = {
      {"CategoryScreen",
       [&] {
         Screen<CategoryScreen>()->GameTemplate = "CanvasGameOver";
         game.Tap("CategoryScreen/Safe/Scroll View/Viewport/Content/1");
       }},
      {"GameOver",
       [&] {
         // The template is changed after End, which makes its own play screen by name. Winning
         // level 1 leaves level 2 open, so Next really does try to start something.
         End(1, true)->GameTemplate = "CanvasGameOver";
         game.Tap(kVictory + "NextButton");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    // Clearing here makes the count of 1 below belong to this case alone.
    game.context().log.Clear();
    c.start();
    game.Step();
    EXPECT_EQ(LogCount(std::string(c.who) + ": the template \"CanvasGameOver\" has no Game"), 1);
    EXPECT_TRUE(PlayScreens().empty());
    // The faulty copy would carry this very name, so the check covers it as well as the end screen
    // that asked for it.
    EXPECT_FALSE(OverScreenExists());
  }
}

TEST_F(EndOfLevel, CompletedSkipVideoFinishesTheLevelWithoutAKeyAndGoesOn) {
  struct Case {
    const char* name;
    std::initializer_list<int> finished;
    int skipped;
    int nextLevel;  // 0: back on the menu
  };
  // Skipping 2 with 1 finished leaves 3 as the next level; skipping 3 with 1 and 2 finished leaves
  // none. Level ids start at 1, so 0 is free to mean the menu.
  for (const Case& c : {Case{"a level follows", {1}, 2, 3}, Case{"the last level", {1, 2}, 3, 0}}) {
    SCOPED_TRACE(c.name);
    // The first case leaves 1 and 2 finished, so the list is emptied before the second sets up its
    // own.
    data::LevelFinished().clear();
    Finish(c.finished);
    End(c.skipped, false);
    int keys = data::Keys();
    game.Tap(kFailed + "SkipButton");
    ASSERT_EQ(Showing(), "rewardedVideo");
    ads->FinishShowing(platform::ShowResult::Finished);
    game.Step();
    EXPECT_TRUE(Finished(c.skipped));
    EXPECT_EQ(data::Keys(), keys);
    EXPECT_FALSE(OverScreenExists());
    auto screens = PlayScreens();
    if (c.nextLevel) {
      ASSERT_EQ(screens.size(), 1u);
      EXPECT_EQ(screens[0]->level, data::getLevelWithId(c.nextLevel));
    } else {
      EXPECT_TRUE(screens.empty());
    }
    ClearScreens();
    game.Step(2);  // the placement is ready again
  }
}

TEST_F(EndOfLevel, UnfinishedRewardedVideoOnlyLogs) {
  struct Case {
    const char* name;
    bool victory;
    platform::ShowResult result;
  };
  const Case cases[] = {
      {"double, skipped", true, platform::ShowResult::Skipped},
      {"double, failed", true, platform::ShowResult::Failed},
      {"skip, skipped", false, platform::ShowResult::Skipped},
      {"skip, failed", false, platform::ShowResult::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    End(5, c.victory);
    // Read after End, because a victory has by then paid its key and recorded level 5; whatever
    // changes from here on would come from the video.
    int keys = data::Keys();
    size_t finished = data::LevelFinished().size();
    int logged = LogCount("Video not ready");
    game.Tap(c.victory ? kVictory + "DoubleButton" : kFailed + "SkipButton");
    ASSERT_FALSE(Showing().empty());
    ads->FinishShowing(c.result);
    game.Step();
    EXPECT_EQ(LogCount("Video not ready"), logged + 1);
    EXPECT_EQ(data::Keys(), keys);
    EXPECT_EQ(data::LevelFinished().size(), finished);
    EXPECT_TRUE(OverScreenExists());
    // The button stays, so the offer can be taken again after a video that was not completed.
    if (c.victory) EXPECT_TRUE(game.Visible(kVictory + "DoubleButton"));
    // A victory case records level 5, and the next case would otherwise add to that list.
    data::LevelFinished().clear();
    ClearScreens();
    game.Step(2);
  }
}

TEST_F(EndOfLevel, NoAdvertReadyMeansOffersDoNothing) {
  for (bool victory : {true, false}) {
    SCOPED_TRACE(victory);
    End(6, victory);
    // Withdrawn once the screen is already open, so readiness has to be checked at the tap and not
    // just when the popup is built.
    ads->SetReady("rewardedVideo", false);
    int keys = data::Keys();
    size_t finished = data::LevelFinished().size();
    game.Tap(victory ? kVictory + "DoubleButton" : kFailed + "SkipButton");
    game.Step();
    EXPECT_TRUE(Showing().empty());
    EXPECT_EQ(data::Keys(), keys);
    EXPECT_EQ(data::LevelFinished().size(), finished);
    EXPECT_TRUE(OverScreenExists());
    ClearScreens();
  }
}

TEST_F(EndOfLevel, CompletedDoubleVideoPaysASecondKeyOnce) {
  // Read before End, so the +2 below is one key for the victory and one for the video.
  int keys = data::Keys();
  End(1, true);
  game.Step(30);
  EXPECT_EQ(game.Find(kVictory + "Reward/Amount")["text"], "+1");
  auto gap = [&] {  // from the next button down to the menu and shop buttons
    // A rect is x, y, width, height from the top left, so this is the top of the menu button minus
    // the bottom of the next button.
    return game.Find(kVictory + "MenuButton")["rect"][1].get<float>() -
           (game.Find(kVictory + "NextButton")["rect"][1].get<float>() +
            game.Find(kVictory + "NextButton")["rect"][3].get<float>());
  };
  float before = gap();
  game.Tap(kVictory + "DoubleButton");
  ASSERT_EQ(Showing(), "rewardedVideo");
  ads->FinishShowing(platform::ShowResult::Finished);
  game.Step();
  EXPECT_EQ(data::Keys(), keys + 2);
  EXPECT_FALSE(game.Visible(kVictory + "DoubleButton"));
  EXPECT_TRUE(OverScreenExists());
  EXPECT_EQ(game.Find(kVictory + "Reward/Amount")["text"], "+2") << "the badge shows the total paid";
  EXPECT_LT(gap(), before - 150) << "the popup closes up the hidden button's room";
}

TEST_F(EndOfLevel, RewardedVideoEndingAfterTheScreenLeftPaysNothing) {
  GameOver* screen = End(1, true);
  int keys = data::Keys();
  game.Tap(kVictory + "DoubleButton");
  ASSERT_EQ(Showing(), "rewardedVideo");
  screen->Menu();  // the screen goes while the advert plays
  // The removal completes here; screen must not be used after this step.
  game.Step();
  ASSERT_FALSE(OverScreenExists());
  // The result now arrives with its asker gone, so its handler must neither pay nor touch the
  // removed screen.
  ads->FinishShowing(platform::ShowResult::Finished);
  game.Step();
  EXPECT_EQ(data::Keys(), keys);
}

TEST_F(EndOfLevel, PlainVideoAfterEveryThirdVictoryWithoutPurchases) {
  for (bool bought : {false, true}) {
    SCOPED_TRACE(bought ? "with a purchase" : "without purchases");
    data::LevelWithoutAds() = 0;
    data::LevelFinished().clear();
    data::ListPackPurchased() = bought ? std::vector<std::string>{"pack_keys_small"} : std::vector<std::string>{};
    int shown = ads->GetState().shown;
    std::vector<int> counters;
    for (int levelId : {1, 2, 3}) {
      End(levelId, true);
      // With End's 24 steps this makes 85, past the 60 after which a due video shows.
      game.Step(61);  // the screen stays open for more than a second
      // Read after that second, because the count moves only then. Starting from 0 it goes 1, 2,
      // and on the third victory the video shows and sets it back to 0. With a purchase it never
      // leaves 0.
      counters.push_back(data::LevelWithoutAds());
      if (!Showing().empty()) {
        EXPECT_EQ(Showing(), "video");
        ads->FinishShowing(platform::ShowResult::Finished);
      }
      game.Tap(kVictory + "MenuButton");
      game.Step(2);
    }
    EXPECT_EQ(counters, bought ? (std::vector<int>{0, 0, 0}) : (std::vector<int>{1, 2, 0}));
    // The shown total runs on across both cases, so the difference is compared.
    EXPECT_EQ(ads->GetState().shown - shown, bought ? 0 : 1);
  }
}

TEST_F(EndOfLevel, ADoubleWatchedOverTheDuePlainVideoStillPays) {
  data::LevelWithoutAds() = 2;  // this victory is due a plain video
  int keys = data::Keys();
  End(1, true);
  // 24 + 30 = 54 steps, so the double is tapped just before the plain video's second is up.
  game.Step(30);
  game.Tap(kVictory + "DoubleButton");
  ASSERT_EQ(Showing(), "rewardedVideo");
  game.Step(60);  // the plain video's second passes while the rewarded advert plays
  EXPECT_EQ(Showing(), "rewardedVideo");
  EXPECT_EQ(data::LevelWithoutAds(), 3);  // kept: the next victory shows it
  ads->FinishShowing(platform::ShowResult::Finished);
  game.Step();
  EXPECT_EQ(data::Keys(), keys + 2);
  EXPECT_FALSE(game.Visible(kVictory + "DoubleButton"));

  game.Tap(kVictory + "MenuButton");
  game.Step(2);
  End(2, true);
  // The count is already 3 when this victory comes, so the video must be due at three or more; a
  // test for exactly three would miss it.
  game.Step(61);
  EXPECT_EQ(Showing(), "video");
  EXPECT_EQ(data::LevelWithoutAds(), 0);
}

TEST_F(EndOfLevel, LeavingWithinTheSecondDropsThePlainVideo) {
  data::LevelWithoutAds() = 2;  // the next victory would show one
  End(1, true);
  game.Step(30);
  game.Tap(kVictory + "MenuButton");
  // 54 steps had passed at the tap, and these go well beyond the 60th. A count still at 2, not 3
  // or 0, shows that the pending video went with its screen.
  game.Step(90);
  EXPECT_EQ(data::LevelWithoutAds(), 2);
  EXPECT_EQ(ads->GetState().shown, 0);
}

TEST_F(EndOfLevel, ScreenCoversThePlayScreenWithLocalisedButtonsAndKeepsItForTheShop) {
  End(1, true);
  // The backdrop takes the taps meant for the play screen below.
  auto shopRect = game.Find("CanvasGame(Clone)/Safe/Header/ShopButton")["rect"];
  // The centre of the button: left plus half the width, top plus half the height.
  engine::Vector2 point{shopRect[0].get<float>() + shopRect[2].get<float>() / 2,
                        shopRect[1].get<float>() + shopRect[3].get<float>() / 2};
  // Find reports positions from the top left, so the point is converted to the engine's
  // coordinates before the raycast.
  engine::Graphic* hit = game.engine().RaycastAt(game.engine().FromTopLeft(point));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->gameObject()->Path(), "CanvasGameOver(Clone)/Dim");

  auto& loc = game.context().localisation;
  const std::pair<std::string, const char*> captions[] = {
      {kVictory + "NextButton", "GameOver/Next"},  {kVictory + "MenuButton", "GameOver/Menu"},
      {kVictory + "ShopButton", "GameOver/Shop"},  {kVictory + "DoubleButton", "GameOver/Double"},
      {kFailed + "RetryButton", "GameOver/Retry"}, {kFailed + "MenuButton", "GameOver/Menu"},
      {kFailed + "ShopButton", "GameOver/Shop"},   {kFailed + "SkipButton", "GameOver/Skip"},
  };
  for (const auto& [button, term] : captions) {
    SCOPED_TRACE(button);
    // Checked apart from the text, since a caption and Get could agree on a term that does not
    // exist.
    EXPECT_TRUE(loc.Has(term));
    EXPECT_EQ(game.Find(button + "/Caption")["text"], loc.Get(term));
    // rfind with position 0 is a prefix test. The failed popup is hidden after a victory, so its
    // buttons are checked for their captions but not their place.
    if (button.rfind(kVictory, 0) == 0) {  // on screen, whole
      auto r = game.Find(button)["rect"];
      EXPECT_GE(r[0].get<double>(), 0);
      EXPECT_LE(r[0].get<double>() + r[2].get<double>(), game.engine().screenWidth());
    }
  }

  ASSERT_TRUE(Screen<Shop>());
  game.Tap(kVictory + "ShopButton");
  EXPECT_TRUE(Screen<Shop>()->gameObject()->activeInHierarchy());
  // Unlike the menu button, the shop leaves the end screen in place underneath.
  EXPECT_TRUE(OverScreenExists());
}
