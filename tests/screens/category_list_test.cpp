// A long category list (1,000 categories): entries exist only around the view and are reused
// as it scrolls, each named, filled and tapped as the category it shows; the content keeps the
// whole list's height, and the driver's reveal brings a far category into view.
#include <gtest/gtest.h>

#include "data/data.h"
#include "foundation/image.h"
#include "gameplay/game.h"
#include "screens/category_screen.h"
#include "support/game_session.h"
#include "support/temp_dir.h"
#include "ui/screen_singleton.h"

using nlohmann::json;

namespace {

constexpr int kCategories = 1000;
const std::string kContent = "CategoryScreen/Safe/Scroll View/Viewport/Content";

// Odd categories are free, even ones cost 5 keys; two levels each.
struct LongList : ::testing::Test {
  TempDir assets{"tavrin-assets"};
  std::unique_ptr<GameSession> game;

  void SetUp() override {
    CopyAssets(assets.path());
    std::string cats, levels;
    for (int id = 1; id <= kCategories; ++id) {
      cats += (id > 1 ? "\n" : "") + ("{\"id\":" + std::to_string(id) + ",\"name\":\"Cat " + std::to_string(id) +
                                      "\",\"imageName\":\"city\",\"price\":" + (id % 2 ? "0" : "5") + "}");
      for (int k = 0; k < 2; ++k) {
        int level = 2 * id - 1 + k;
        levels +=
            (level > 1 ? "\n" : "") + ("{\"id\":" + std::to_string(level) + ",\"category_id\":" + std::to_string(id) +
                                       ",\"url1\":\"a.png\",\"url2\":\"b.png\",\"points\":[]}");
      }
    }
    WriteFile(assets / "catalogue/categories.txt", cats);
    WriteFile(assets / "catalogue/levels.txt", levels);
    game = std::make_unique<GameSession>(
        GameSession::Config{.assetsDir = assets.path(),
                            .settings = {"geo_base_url=http://127.0.0.1:9", "content_base_url=http://127.0.0.1:9",
                                         "tracking_base_url=http://127.0.0.1:9"}});
    game->Step(61);
    ASSERT_TRUE(Screen<CategoryScreen>());
    game->context().prefs->SetInt("RateFeedbackShown", 1);
    for (auto& cat : data::Categories())
      for (auto& level : cat->levels) level->image1 = level->image2 = platform::SolidTexture(64, 48, 0xffffffff);
  }
  static std::string Entry(int id) { return kContent + "/" + std::to_string(id); }
  json Reveal(int id) { return game->Cmd({{"cmd", "reveal"}, {"path", Entry(id)}}); }
  std::vector<std::string> Children() { return game->Find(kContent)["children"]; }
  float ContentHeight() { return game->engine().FindPath(kContent)->rect.size().y; }
};

}  // namespace

TEST_F(LongList, OnlyTheRowsAroundTheViewExistAndTheContentKeepsTheWholeHeight) {
  std::vector<std::string> kids = Children();
  ASSERT_GT(kids.size(), 5u);
  EXPECT_LT(kids.size(), 30u);
  EXPECT_EQ(kids[0], "Entry");
  for (size_t i = 1; i < kids.size(); ++i) EXPECT_EQ(kids[i], std::to_string(i));  // the top of the list, in order
  EXPECT_FALSE(game->Find(Entry(500))["found"].get<bool>());
  // As the layout group stacked them: 30 padding at each end, 450 a row, 40 between rows.
  EXPECT_FLOAT_EQ(ContentHeight(), 2 * 30 + kCategories * 450 + (kCategories - 1) * 40);

  // Wheeled far down: the rows in view are the ones at that depth, still in list order.
  for (int i = 0; i < 20; ++i) game->Cmd({{"cmd", "wheel"}, {"x", 540}, {"y", 1000}, {"delta", -10}});
  kids = Children();
  EXPECT_LT(kids.size(), 30u);
  EXPECT_FALSE(game->Find(Entry(1))["found"].get<bool>());
  int first = std::stoi(kids[1]);
  EXPECT_GT(first, 40);
  for (size_t i = 1; i < kids.size(); ++i) EXPECT_EQ(kids[i], std::to_string(first + int(i) - 1));
  // Each entry sits where its row is: one row lower per category.
  float y1 = game->Find(Entry(first))["rect"][1], y2 = game->Find(Entry(first + 1))["rect"][1];
  EXPECT_NEAR(y2 - y1, 490 * game->engine().canvasScale(), 0.5);
}

TEST_F(LongList, RevealedEntriesShowTheirOwnCategoryAndTapAsIt) {
  // Changed while far out of view: shown as it is when it comes in.
  data::LevelFinished().push_back(data::getLevelWithId(2 * 777 - 1));
  data::SaveLevelFinished();
  json found = Reveal(777);
  ASSERT_TRUE(found["found"].get<bool>());
  EXPECT_TRUE(found["visible"].get<bool>());
  auto v = game->Find("CategoryScreen/Safe/Scroll View/Viewport")["rect"];
  EXPECT_GE(found["rect"][1].get<float>(), v[1].get<float>() - 1);
  EXPECT_LE(found["rect"][1].get<float>() + found["rect"][3].get<float>(), v[1].get<float>() + v[3].get<float>() + 1);
  EXPECT_EQ(game->Find(Entry(777) + "/TitleBanner/Title")["text"], data::getCategoryWithId(777)->name);
  EXPECT_EQ(game->Find(Entry(777) + "/Progress/Text")["text"], "1/2");
  EXPECT_FALSE(game->Visible(Entry(777) + "/Locked"));
  EXPECT_TRUE(game->Visible(Entry(778) + "/Locked"));
  EXPECT_EQ(game->Find(Entry(778) + "/Progress/Text")["text"], "0/2");

  // A reused entry unlocks the category it shows, and the refresh shows it at once.
  data::KeyChanged(20 - data::Keys());
  ASSERT_TRUE(Reveal(778)["found"].get<bool>());
  game->Tap(Entry(778));
  EXPECT_EQ(data::Keys(), 15);
  EXPECT_TRUE(data::CategoriesUnlocked().Contains(data::getCategoryWithId(778)));
  EXPECT_FALSE(data::CategoriesUnlocked().Contains(data::getCategoryWithId(2)));
  EXPECT_FALSE(game->Visible(Entry(778) + "/Locked"));
  // ... and starts that category's next level.
  game->Tap(Entry(777));
  engine::GameObject* play = game->engine().FindRoot("CanvasGame(Clone)");
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->GetComponent<Game>()->level, data::getLevelWithId(2 * 777));
}

TEST_F(LongList, RevealScrollsTheLeastAndFindsNothingForAnUnknownName) {
  ASSERT_TRUE(Reveal(kCategories)["found"].get<bool>());  // the very end: the list stops there
  float offset = game->engine().FindPath(kContent)->rect.anchoredPosition.y;
  ASSERT_TRUE(Reveal(kCategories - 1)["found"].get<bool>());  // already in view: nothing moves
  EXPECT_EQ(game->engine().FindPath(kContent)->rect.anchoredPosition.y, offset);
  EXPECT_FALSE(Reveal(kCategories + 1)["found"].get<bool>());
  EXPECT_EQ(game->engine().FindPath(kContent)->rect.anchoredPosition.y, offset);
  json top = Reveal(1);  // back up: its top at the view's top
  ASSERT_TRUE(top["found"].get<bool>());
  EXPECT_NEAR(top["rect"][1].get<float>(),
              game->Find("CategoryScreen/Safe/Scroll View/Viewport")["rect"][1].get<float>(), 1);
}
