// Building the catalogue from the two assets: order of categories, numbering of levels in
// asset order, categories without levels, unknown and duplicated category ids, names and
// banners, and the free categories unlocked at a first start.
#include <gtest/gtest.h>

#include "data/data.h"
#include "support/game_session.h"

namespace {

std::string Level(int id, int category) {
  return "{\"id\":" + std::to_string(id) + ",\"category_id\":" + std::to_string(category) +
         ",\"url1\":\"a.jpg\",\"url2\":\"b.jpg\",\"points\":[]}";
}

struct Catalogue : ::testing::Test {
  TempDir assets{"tavrin-assets"};
  std::unique_ptr<GameSession> game;
  void Boot(const std::string& categories, const std::string& levels) {
    CopyAssets(assets.path());
    WriteFile(assets / "catalogue/categories.txt", categories);
    WriteFile(assets / "catalogue/levels.txt", levels);
    game = std::make_unique<GameSession>(
        GameSession::Config{.assetsDir = assets.path(), .settings = {"geo_base_url=http://127.0.0.1:9"}});
    game->Step(61);
    ASSERT_TRUE(game->Find("CategoryScreen")["active"].get<bool>()) << "the boot did not hand over";
  }
  std::vector<int> Ids(const classes::CategoryPtr& c) {
    std::vector<int> ids;
    for (auto& l : c->levels) ids.push_back(l->id);
    return ids;
  }
};

}  // namespace

TEST_F(Catalogue, LevelsAreNumberedInAssetOrderWithinTheirCategory) {
  Boot("{\"id\":3,\"imageName\":\"city\",\"price\":0}\n{\"id\":1,\"imageName\":\"forest\",\"price\":5}\r\n"
       "{\"id\":2,\"imageName\":\"nowhere\",\"price\":0,\"name\":\"ignored\",\"levels\":[]}",
       Level(10, 1) + "\n" + Level(11, 3) + "\n" + Level(12, 1) + "\n" + Level(13, 99) + "\n" + Level(14, 1));
  auto& cats = data::Categories();
  ASSERT_EQ(cats.size(), 3u);
  EXPECT_EQ(cats[0]->id, 3);  // the asset's order, not the ids'
  EXPECT_EQ(cats[1]->id, 1);
  EXPECT_EQ(Ids(cats[1]), (std::vector<int>{10, 12, 14}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cats[1]->levels[i]->ordre, i + 1);
  EXPECT_EQ(Ids(cats[0]), std::vector<int>{11});
  EXPECT_EQ(cats[0]->levels[0]->ordre, 1);
  EXPECT_TRUE(cats[2]->levels.empty());  // named by no level
  EXPECT_EQ(data::getLevelWithId(13), nullptr);  // its category does not exist
  // Names come from the translations; the asset's own name is discarded.
  EXPECT_EQ(cats[0]->name, game->context().localisation.Get("CategoryName/3"));
  EXPECT_EQ(cats[2]->name, game->context().localisation.Get("CategoryName/2"));
  // Banners: a missing one leaves the picture absent and the boot goes on.
  EXPECT_NE(cats[0]->sprite, nullptr);
  EXPECT_EQ(cats[2]->sprite, nullptr);
  // A first start opens exactly the free categories, in catalogue order.
  ASSERT_EQ(data::CategoriesUnlocked().size(), 2u);
  EXPECT_EQ(data::CategoriesUnlocked()[0], cats[0]);
  EXPECT_EQ(data::CategoriesUnlocked()[1], cats[2]);
}

TEST_F(Catalogue, DuplicatedCategoryIdsEachReceiveTheLevel) {
  Boot("{\"id\":1,\"imageName\":\"city\",\"price\":0}\n{\"id\":1,\"imageName\":\"forest\",\"price\":0}",
       Level(10, 1) + "\n" + Level(11, 1));
  auto& cats = data::Categories();
  ASSERT_EQ(cats.size(), 2u);
  EXPECT_EQ(Ids(cats[0]), (std::vector<int>{10, 11}));
  EXPECT_EQ(Ids(cats[1]), (std::vector<int>{10, 11}));
  EXPECT_EQ(cats[0]->levels[0], cats[1]->levels[0]);  // the very same record
  EXPECT_EQ(data::getCategoryWithId(1), cats[0]);
}
