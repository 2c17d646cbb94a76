// The category menu through the driver: the list and its marks, unlocking with keys, taps
// that start a level or do nothing, the live counters, the rating prompt and the singleton.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/data.h"
#include "foundation/image.h"
#include "gameplay/game.h"
#include "monetisation/shop.h"
#include "screens/category_screen.h"
#include "services/local/analytics_sim.h"
#include "services/portable/browser_sim.h"
#include "support/game_session.h"
#include "support/temp_dir.h"
#include "ui/error_load_popup.h"
#include "ui/screen_singleton.h"

namespace {

// The sample catalogue: categories 1 and 2 are free, 3 costs 10 keys; 3, 3 and 2 levels.
struct CategoryMenu : ::testing::Test {
  GameSession game{
      GameSession::Config{.settings = {"geo_base_url=http://127.0.0.1:9", "content_base_url=http://127.0.0.1:9",
                                       "tracking_base_url=http://127.0.0.1:9", "browser_dry_run=1"}}};

  void SetUp() override {
    game.Step(61);  // the boot hands over after one second
    ASSERT_TRUE(Screen<CategoryScreen>());
    // The rating prompt stays closed, so it never covers the list; its own tests open it.
    game.context().prefs->SetInt("RateFeedbackShown", 1);
    // Every level's pictures in memory, so a started level needs no server.
    for (auto& cat : data::Categories())
      for (auto& level : cat->levels) level->image1 = level->image2 = platform::SolidTexture(64, 48, 0xffffffff);
  }
  static std::string Entry(int id) { return "CategoryScreen/Safe/Scroll View/Viewport/Content/" + std::to_string(id); }
  bool Shown(int id, const std::string& part) { return game.Visible(Entry(id) + "/" + part); }
  std::string Progress(int id) { return game.Find(Entry(id) + "/Progress/Text")["text"]; }
  static void SetKeys(int n) { data::KeyChanged(n - data::Keys()); }
  static void Finish(std::initializer_list<int> levelIds) {
    for (int id : levelIds) data::LevelFinished().push_back(data::getLevelWithId(id));
    data::SaveLevelFinished();
  }
  bool PlayScreenExists() { return game.engine().FindRoot("CanvasGame(Clone)") != nullptr; }
};

}  // namespace

// A banner that comes after the boot (as on the web, where the page fetches them once the game
// runs) is taken by its category and shown by the menu's entry when it arrives.
TEST(CategoryMenuBanners, ABannerThatComesAfterTheBootIsShownWhenItArrives) {
  TempDir dir;
  CopyAssets(dir.path());
  const std::string banner = dir / "Banners/forest.jpg";
  const std::string bytes = ReadFile(banner);
  std::filesystem::remove(banner);
  GameSession game{GameSession::Config{.assetsDir = dir.path(),
                                       .settings = {"geo_base_url=http://127.0.0.1:9", "content_base_url=http://127.0.0.1:9",
                                                    "tracking_base_url=http://127.0.0.1:9"}}};
  game.Step(61);
  ASSERT_TRUE(Screen<CategoryScreen>());
  auto forest = data::getCategoryWithId(2);
  EXPECT_EQ(forest->sprite, nullptr);
  const std::string entry = "CategoryScreen/Safe/Scroll View/Viewport/Content/2/Image";
  auto* image = game.engine().FindPath(entry)->GetComponent<engine::Image>();
  const platform::TexturePtr shown = image->sprite ? image->sprite->texture : nullptr;  // the layout's own

  WriteFile(banner, bytes);
  CategoryScreen::BannerArrived("Banners/forest.jpg");
  ASSERT_NE(forest->sprite, nullptr);
  ASSERT_TRUE(image->sprite);
  EXPECT_EQ(image->sprite->texture, forest->sprite);
  EXPECT_NE(forest->sprite, shown);
  game.Step(1);
  EXPECT_EQ(game.engine().FindPath(entry)->GetComponent<engine::Image>()->sprite->texture, forest->sprite);
  // The other categories keep theirs.
  EXPECT_NE(data::getCategoryWithId(1)->sprite, nullptr);
}

TEST_F(CategoryMenu, ListShowsEveryCategoryInCatalogueOrderWithItsMarks) {
  auto content = game.Find("CategoryScreen/Safe/Scroll View/Viewport/Content");
  EXPECT_EQ(content["children"], (nlohmann::json{"Entry", "1", "2", "3"}));
  EXPECT_FALSE(game.Visible("CategoryScreen/Safe/Scroll View/Viewport/Content/Entry"));
  for (int id : {1, 2, 3}) {
    SCOPED_TRACE(id);
    auto cat = data::getCategoryWithId(id);
    EXPECT_EQ(game.Find(Entry(id) + "/TitleBanner/Title")["text"], cat->name);
    EXPECT_EQ(game.Find(Entry(id) + "/Locked/PriceCircle/Amount")["text"], std::to_string(cat->price));
    auto* banner = game.engine().FindPath(Entry(id) + "/Image")->GetComponent<engine::Image>();
    ASSERT_TRUE(banner->sprite);
    EXPECT_EQ(banner->sprite->texture, cat->sprite);
    EXPECT_EQ(Shown(id, "Locked"), id == 3);
    EXPECT_FALSE(Shown(id, "Completed"));
  }
  EXPECT_EQ(Progress(1), "0/3");
  EXPECT_EQ(Progress(3), "0/2");
  // Entries stack downwards without overlapping.
  auto r1 = game.Find(Entry(1))["rect"], r2 = game.Find(Entry(2))["rect"];
  EXPECT_GE(r2[1].get<double>(), r1[1].get<double>() + r1[3].get<double>());
}

TEST_F(CategoryMenu, MarksAndProgressFollowTheStoreOnRefresh) {
  // Category 1 complete, one level of 2 finished, category 3 emptied: locked and completed.
  Finish({1, 2, 3, 4});
  data::getCategoryWithId(3)->levels.clear();
  CategoryScreen::RefreshScreen();
  struct Case {
    int id;
    const char* progress;
    bool locked, completed;
  };
  for (const Case& c : {Case{1, "3/3", false, true}, Case{2, "1/3", false, false}, Case{3, "0/0", true, true}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Progress(c.id), c.progress);
    EXPECT_EQ(Shown(c.id, "Locked"), c.locked);
    EXPECT_EQ(Shown(c.id, "Completed"), c.completed);
  }
  // A refresh fills the entries again but never adds any.
  EXPECT_EQ(game.Find("CategoryScreen/Safe/Scroll View/Viewport/Content")["children"].size(), 4u);
}

TEST_F(CategoryMenu, UnlockTakesThePriceOrRefusesWithoutChangingAnything) {
  struct Case {
    const char* name;
    int price, keys;
    bool unlocks;
    int keysAfter;
  };
  const Case cases[] = {
      {"free category with no keys", 0, 0, true, 0},
      {"keys exactly the price", 10, 10, true, 0},
      {"more keys than the price", 10, 14, true, 4},
      {"one key short", 10, 9, false, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cat = data::getCategoryWithId(3);
    auto& unlocked = data::CategoriesUnlocked();
    unlocked.Remove(cat);
    data::SaveCategoryUnlocked();
    cat->price = c.price;
    SetKeys(c.keys);
    CategoryScreen::RefreshScreen();
    Screen<ErrorLoadPopup>()->gameObject()->SetActive(false);
    auto* keysPill = game.engine().FindPath("CategoryScreen/Safe/Header/Keys")->GetComponent<engine::Animator>();
    int shakes = keysPill->TriggerCount("anim");
    nlohmann::json prefsBefore = game.Prefs();

    game.Tap(Entry(3));
    EXPECT_EQ(data::Keys(), c.keysAfter);
    EXPECT_EQ(std::count(unlocked.begin(), unlocked.end(), cat), c.unlocks ? 1 : 0);
    EXPECT_EQ(Shown(3, "Locked"), !c.unlocks);  // at once
    EXPECT_FALSE(PlayScreenExists());           // unlocking does not enter the category
    if (c.unlocks) {
      EXPECT_EQ(game.Prefs()["Unlocked_Category"], "1/2/3");
      EXPECT_EQ(game.Prefs()["category_unlock"], prefsBefore.value("category_unlock", 0) + 1);
      EXPECT_FALSE(game.Visible("ErrorLoadPopup"));
    } else {
      EXPECT_EQ(game.Prefs(), prefsBefore);
      EXPECT_TRUE(game.Visible("ErrorLoadPopup"));
      EXPECT_EQ(game.Find("ErrorLoadPopup/Popup/Text")["text"],
                game.context().localisation.Get("Errors/Not enough keys/message"));
      EXPECT_EQ(keysPill->TriggerCount("anim"), shakes + 1);
    }
  }
}

TEST_F(CategoryMenu, TapOnAnOpenCategoryStartsItsFirstUnfinishedLevel) {
  Finish({4});  // the first level of category 2
  game.Tap(Entry(2));
  ASSERT_TRUE(PlayScreenExists());
  EXPECT_EQ(game.engine().FindRoot("CanvasGame(Clone)")->GetComponent<Game>()->level, data::getLevelWithId(5));
  EXPECT_TRUE(game.Visible("CategoryScreen"));  // the menu stays as it was, under the play screen
}

TEST_F(CategoryMenu, UnlockedCategoryStartsOnTheSecondTap) {
  SetKeys(10);
  game.Tap(Entry(3));
  EXPECT_FALSE(PlayScreenExists());
  game.Tap(Entry(3));
  ASSERT_TRUE(PlayScreenExists());
  EXPECT_EQ(game.engine().FindRoot("CanvasGame(Clone)")->GetComponent<Game>()->level,
            data::getCategoryWithId(3)->levels.front());
}

TEST_F(CategoryMenu, CompletedOrEmptyOpenCategoriesIgnoreTaps) {
  Finish({1, 2, 3});
  data::getCategoryWithId(2)->levels.clear();
  CategoryScreen::RefreshScreen();
  int keys = data::Keys();
  for (int id : {1, 2}) {
    SCOPED_TRACE(id);
    game.Tap(Entry(id));
    EXPECT_FALSE(PlayScreenExists());
    EXPECT_FALSE(game.Visible("ErrorLoadPopup"));
  }
  EXPECT_EQ(data::Keys(), keys);
}

TEST_F(CategoryMenu, CountersFollowTheStocksEveryFrame) {
  data::KeyChanged(7);
  data::HintChanged(-2);
  game.Step();
  EXPECT_EQ(game.Find("CategoryScreen/Safe/Header/Keys/Text")["text"], std::to_string(data::Keys()));
  EXPECT_EQ(game.Find("CategoryScreen/Safe/Header/Hints/Text")["text"], std::to_string(data::Hints()));
}

TEST_F(CategoryMenu, ShopButtonOpensTheShop) {
  ASSERT_TRUE(Screen<Shop>());
  EXPECT_FALSE(Screen<Shop>()->gameObject()->activeInHierarchy());
  game.Tap("CategoryScreen/Safe/Header/ShopButton");
  EXPECT_TRUE(Screen<Shop>()->gameObject()->activeInHierarchy());
}

TEST_F(CategoryMenu, RatingPromptOpensFromTheThirdFinishedLevelUntilSilenced) {
  // Eight panels under one parent; the screen's rating panels are the last two.
  engine::GameObject* holder = game.engine().FindPath("CategoryScreen/Safe");
  std::vector<engine::GameObject*> panels;
  for (int i = 0; i < 8; ++i) {
    panels.push_back(game.engine().CreateObject("P" + std::to_string(i), holder));
    panels.back()->SetActive(false);
  }
  auto& screen = *Screen<CategoryScreen>();
  screen.RateObjs = {panels[6], panels[7]};
  auto order = [&] {
    std::string out;
    for (engine::GameObject* c : holder->Children())
      if (c->name[0] == 'P') out += c->name.substr(1);
    return out;
  };

  game.context().prefs->DeleteKey("RateFeedbackShown");
  Finish({1, 4});
  CategoryScreen::RefreshScreen();
  EXPECT_FALSE(panels[6]->activeSelf());
  // Each panel went to position 5 among the parent's children, in array order.
  EXPECT_EQ(holder->Children()[5], panels[7]);
  EXPECT_EQ(holder->Children()[6], panels[6]);

  Finish({7});  // the third, in a third category
  CategoryScreen::RefreshScreen();
  EXPECT_TRUE(panels[6]->activeSelf());
  EXPECT_FALSE(panels[7]->activeSelf());

  // Silenced by any stored value: neither shown again nor moved.
  panels[6]->SetActive(false);
  game.context().prefs->SetInt("RateFeedbackShown", 0);
  panels[6]->SetAsLastSibling();
  std::string before = order();
  CategoryScreen::RefreshScreen();
  EXPECT_FALSE(panels[6]->activeSelf());
  EXPECT_EQ(order(), before);
}

TEST_F(CategoryMenu, RatingOperationsBoundFromLayouts) {
  auto& registry = game.engine().registry();
  auto& screen = *Screen<CategoryScreen>();
  game.context().prefs->DeleteKey("RateFeedbackShown");
  ASSERT_TRUE(registry.Call(screen, "RateClickAction", ""));
  EXPECT_EQ(game.Prefs()["RateFeedbackShown"], 1);

  ASSERT_TRUE(registry.Call(screen, "RateUs", ""));
  auto opened = game.context().browserSim->Opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].url, game.context().settings.Get("store_page_url"));
  EXPECT_EQ(opened[0].via, "system");

  // Feedback goes out as it is, an empty text included.
  ASSERT_TRUE(registry.Call(screen, "ImproveApp", "Too few levels, \"more\" please"));
  ASSERT_TRUE(registry.Call(screen, "ImproveApp", ""));
  auto events = game.context().analyticsSim->Events();
  ASSERT_EQ(events.size(), 2u);
  for (auto& e : events) EXPECT_EQ(e.name, "UserFeedback");
  EXPECT_EQ(events[0].parameters,
            (std::map<std::string, std::string>{{"Feedback", "Too few levels, \"more\" please"}}));
  EXPECT_EQ(events[1].parameters, (std::map<std::string, std::string>{{"Feedback", ""}}));
  EXPECT_TRUE(registry.HasMethod("CategoryScreen", "ClickShop"));
}

TEST_F(CategoryMenu, ASecondScreenFromAReloadRemovesItselfAndTheListStays) {
  CategoryScreen* first = Screen<CategoryScreen>();
  ASSERT_TRUE(game.engine().LoadSceneNow("Loader"));
  game.Step(61);  // the new boot switches its own category screen on
  EXPECT_EQ(Screen<CategoryScreen>(), first);
  EXPECT_FALSE(game.Find("CategoryScreen[1]")["found"].get<bool>());
  EXPECT_EQ(game.Find("CategoryScreen/Safe/Scroll View/Viewport/Content")["children"].size(), 4u);
}
