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

std::string Places(size_t n, const std::string& x = "0.1") {
  std::string out;
  for (size_t i = 0; i < n; ++i)
    out += std::string(i ? "," : "") + R"({"type":0,"size":{"x":0.05,"y":0.05},"position":{"x":)" + x +
           R"(,"y":0,"z":0},"rotation":{"x":0,"y":0,"z":0},"scale":{"x":1,"y":1,"z":1}})";
  return out;
}

std::string LevelWith(int id, const std::string& url1, const std::string& places, const std::string& name = "n") {
  return "{\"id\":" + std::to_string(id) + ",\"category_id\":1,\"name\":\"" + name + "\",\"url1\":\"" + url1 +
         "\",\"url2\":\"b.jpg\",\"points\":[" + places + "]}";
}

struct Catalogue : ::testing::Test {
  TempDir assets{"tavrin-assets"};
  std::unique_ptr<GameSession> game;
  void Boot(const std::string& categories, const std::string& levels, bool handsOver = true) {
    CopyAssets(assets.path());
    WriteFile(assets / "catalogue/categories.txt", categories);
    WriteFile(assets / "catalogue/levels.txt", levels);
    game.reset();  // a session's context goes before the next one is made
    game = std::make_unique<GameSession>(
        GameSession::Config{.assetsDir = assets.path(), .settings = {"geo_base_url=http://127.0.0.1:9"}});
    game->Step(61);
    ASSERT_EQ(game->Find("CategoryScreen")["active"].get<bool>(), handsOver) << "hand-over";
  }
  std::vector<int> Ids(const classes::CategoryPtr& c) {
    std::vector<int> ids;
    for (auto& l : c->levels) ids.push_back(l->id);
    return ids;
  }
};

}  // namespace

TEST_F(Catalogue, LevelsAreNumberedInAssetOrderWithinTheirCategory) {
  Boot(
      "{\"id\":3,\"imageName\":\"city\",\"price\":0}\n{\"id\":1,\"imageName\":\"forest\",\"price\":5}\r\n"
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
  EXPECT_TRUE(cats[2]->levels.empty());          // named by no level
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

// Lines beyond what one catalogue line may hold are refused like malformed lines: the boot
// stops there and the watchdog shows its popup. Lines at the limits load.
TEST_F(Catalogue, LinesBeyondTheLimitsAreRefusedLikeMalformedLines) {
  const std::string good = LevelWith(1, "a.jpg", Places(1));
  const std::string longest = std::string(255 - 4, 'u') + ".jpg";
  Boot("{\"id\":1,\"imageName\":\"city\",\"price\":0}",
       good + "\n" + LevelWith(2, longest, Places(64), std::string(255, 'n')));
  EXPECT_EQ(data::getLevelWithId(2)->points.size(), 64u);

  struct Case {
    const char* name;
    std::string categories, levels, error;
  } cases[] = {
      {"too many places", "", LevelWith(2, "a.jpg", Places(65)),
       "Levels line 2 is not a level: 65 places, more than 64"},
      {"a long picture name", "", LevelWith(2, longest + "x", Places(1)), "url1 is longer than 255 bytes"},
      {"a long level name", "", LevelWith(2, "a.jpg", Places(1), std::string(256, 'n')),
       "name is longer than 255 bytes"},
      {"a long line", "", LevelWith(2, "a.jpg", Places(1) + std::string(64 * 1024, ' ')),
       "Levels line 2 is not a level: it is longer than 65536 bytes"},
      {"a long banner name", "{\"id\":1,\"imageName\":\"" + std::string(256, 'c') + "\",\"price\":0}", "",
       "Categories line 1 is not a category: imageName is longer than 255 bytes"},
      {"a number beyond a float", "", LevelWith(2, "a.jpg", Places(1, "1e39")), "beyond the range of a float"},
      {"a number beyond a double", "", LevelWith(2, "a.jpg", Places(1, "1e400")), "Levels line 2 is not a level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boot(c.categories.empty() ? "{\"id\":1,\"imageName\":\"city\",\"price\":0}" : c.categories,
         c.levels.empty() ? good : good + "\n" + c.levels, false);
    bool logged = false;
    for (const auto& line : game->context().log.Since(0))
      logged |= line.level == platform::LogLevel::Error && line.text.find(c.error) != std::string::npos;
    EXPECT_TRUE(logged) << c.error;
    game->Step(361);
    EXPECT_TRUE(game->Visible("ErrorLoadPopup"));
  }
}
