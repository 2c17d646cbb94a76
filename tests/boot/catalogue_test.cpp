// Building the catalogue from the two assets: order of categories, numbering of levels in
// asset order, categories without levels, unknown and duplicated category ids, names and
// banners, the free categories unlocked at a first start, a level read whole from its line
// when wanted, and the boot's check of a line against reading the whole record.
#include <gtest/gtest.h>

#include "data/content_limits.h"
#include "data/data.h"
#include "data/level_source.h"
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

// A level keeps what the menus need at boot; the rest comes from its line when it is wanted,
// and is then the record that reading the whole line gives (the position stays the boot's).
TEST_F(Catalogue, ALevelIsReadWholeFromItsLineWhenWanted) {
  const std::string second =
      "{\"id\":11,\"category_id\":1,\"ordre\":9,\"name\":\"caf\\u00e9\",\"url1\":\"c.jpg\","
      "\"url2\":\"d.jpg\",\"points\":[" +
      Places(2, "2.5e-1") + "]}";
  Boot("{\"id\":1,\"imageName\":\"city\",\"price\":0}", LevelWith(10, "a.jpg", Places(3)) + "\r\n" + second);
  const classes::LevelPtr level = data::Categories()[0]->levels[1];
  EXPECT_EQ(level->id, 11);
  EXPECT_EQ(level->ordre, 2);
  EXPECT_TRUE(level->url1.empty() && level->points.empty());  // not read yet

  classes::Level expected;
  ASSERT_TRUE(platform::FromJson(second, expected));
  ASSERT_TRUE(level_source::Complete(level));
  EXPECT_EQ(level->ordre, 2);
  EXPECT_EQ(level->name, expected.name);
  EXPECT_EQ(level->url1, "c.jpg");
  EXPECT_EQ(level->url2, "d.jpg");
  EXPECT_EQ(platform::ToJson(level->points), platform::ToJson(expected.points));
  // The first line ends with a carriage return, read as white space; found by id, it is whole.
  EXPECT_EQ(data::getLevelWithId(10)->points.size(), 3u);

  EXPECT_TRUE(level_source::Complete(std::make_shared<classes::Level>()));  // not from the asset: whole

  // The asset changed under the running game: a level is not read as something else.
  Boot("{\"id\":1,\"imageName\":\"city\",\"price\":0}", LevelWith(10, "a.jpg", Places(3)) + "\n" + second);
  WriteFile(assets / "catalogue/levels.txt", LevelWith(12, "a.jpg", Places(3)) + "\n" + second);
  const int64_t mark = game->context().log.Count();
  EXPECT_FALSE(level_source::Complete(data::Categories()[0]->levels[0]));
  bool logged = false;
  for (const auto& line : game->context().log.Since(mark))
    logged |= line.text == "Levels line 1 has changed since the boot: it is no longer level 10";
  EXPECT_TRUE(logged);
}

// The boot's check of a level line gives the verdict, and the message, of reading the whole
// record, whichever way the line is read: straight, or through the document.
TEST(LevelLineCheck, GivesTheVerdictOfReadingTheWholeRecord) {
  auto line = [](const std::string& fields) { return "{\"id\":7,\"category_id\":3," + fields + "}"; };
  const std::string lines[] = {
      line("\"url1\":\"a.jpg\",\"points\":[" + Places(2) + "]"),
      line("\"name\":\"a \\\"quoted\\\" name\""),              // an escape
      line("\"name\":\"caf\xc3\xa9\""),                        // UTF-8
      line("\"points\":[" + Places(1, "3.4028234e38") + "]"),  // the largest float
      line("\"points\":[" + Places(1, "3.4028236e38") + "]"),  // past it
      line("\"points\":[" + Places(1, std::string(38, '9') + ".5") + "]"),
      line("\"points\":[" + Places(1, "1" + std::string(39, '0') + ".5") + "]"),
      line("\"points\":[" + Places(1, "0." + std::string(80, '0') + "1") + "]"),
      line("\"points\":[" + Places(1, "-0.0") + "]"),
      line("\"points\":[" + Places(1, "01.5") + "]"),
      line("\"points\":[" + Places(1, "1.") + "]"),
      line("\"points\":{}"),
      line("\"points\":[" + Places(64) + "]"),
      line("\"points\":[" + Places(65) + "]"),
      // Places not in the tools' own form: other key orders, white space, an unknown key.
      line("\"points\":[{\"size\":{\"y\":0.1,\"x\":0.2},\"type\":-1,\"scale\":{\"z\":1,\"x\":1,\"y\":1}}]"),
      line("\"points\":[ {\"type\": 1, \"size\": {\"x\": 0.1, \"y\": 0.1}} ]"),
      line("\"points\":[{\"type\":1,\"size\":{\"x\":0.1,\"y\":0.1,\"w\":2}}]"),
      line("\"points\":[{\"type\":1,\"size\":{\"x\":0.1,\"x\":0.2}}]"),
      line("\"points\":[{\"type\":1.5}]"),
      line("\"points\":[" + Places(1, "1e-3") + "]"),
      line("\"points\":[" + Places(1, "123456789012345678.5") + "]"),
      line("\"points\":[" + Places(1, "-") + "]"),
      line("\"points\":[" + Places(1, "0.1") + ",]"),
      line("\"points\":[" + Places(1, "0.1").substr(0, 60) + "]"),
      line("\"ordre\":5,\"name\":\"" + std::string(255, 'n') + "\""),
      line("\"url2\":\"" + std::string(256, 'u') + "\""),
      line("\"extra\":[1,2],\"name\":\"n\""),  // an unknown key, ignored
      line("\"name\":\"n\",\"name\":\"m\""),   // a repeated key
      "{\"id\":2.0,\"category_id\":3}",
      "{\"id\":7,\"category_id\":3000000000}",
      "{\"id\":-7,\"category_id\":-123456789012345678}",
      "{\"id\":7,\"category_id\":3} x",
      "{\"id\":7,\"category_id\":3}\r",
      " { \"id\" : 7 , \"category_id\" : 3 } ",
      "[]",
      "",
      "{\"id\":7,\"category_id\":3,\"name\":\"" + std::string(64 * 1024, 'n') + "\"}",
  };
  classes::Level scratch;  // one for every line, as the boot uses it
  for (const std::string& piece : lines) {
    SCOPED_TRACE(piece.substr(0, 120));
    classes::Level whole;
    std::string expected = content_limits::LineBeyond(piece.size());
    if (!expected.empty())
      expected = "it is " + expected;
    else if (platform::FromJson(piece, whole, &expected))
      expected = content_limits::RecordBeyond({{"name", &whole.name}, {"url1", &whole.url1}, {"url2", &whole.url2}},
                                              whole.points.size());
    EXPECT_EQ(level_source::CheckLine(piece, scratch), expected);
    if (expected.empty()) {
      EXPECT_EQ(scratch.id, whole.id);
      EXPECT_EQ(scratch.category_id, whole.category_id);
      EXPECT_EQ(scratch.points.size(), whole.points.size());
    }
  }
}
