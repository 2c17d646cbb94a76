// The data folder through whole games: a catalogue that names the game's own files as
// pictures, a preferences file that is not a database, and the leftovers of a killed write.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "data/data.h"
#include "engine/all.h"
#include "foundation/image.h"
#include "gameplay/game.h"
#include "support/game_session.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

using nlohmann::json;

namespace {

namespace fs = std::filesystem;

// The content entry must stay last: the first test replaces settings.back() with its own server's
// address and leaves the other two as they are.
const std::vector<std::string> kOffline = {"geo_base_url=http://127.0.0.1:9", "tracking_base_url=http://127.0.0.1:9",
                                           "content_base_url=http://127.0.0.1:9"};

// Reads the session's log from its first line. Both conditions must hold on one line, so a warning
// with the same words does not count.
bool LoggedError(GameSession& game, const std::string& part) {
  for (const auto& line : game.context().log.Since(0))
    if (line.level == platform::LogLevel::Error && line.text.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

// Three sessions share one data folder: the first buys, the second loads levels whose pictures
// carry the names of the game's own files, the third starts from what is left on disk. Each
// session ends before the next is made.
TEST(DataFolder, ACatalogueNamingTheGamesOwnFilesAsPicturesLeavesProgressAndPurchasesIntact) {
  // A content server that answers every picture name with a picture.
  const std::vector<uint8_t> png = platform::EncodePng(*platform::SolidTexture(90, 72, 0x336699FF));
  LoopbackServer content;
  // The handler holds png by reference, which works because png is declared before the server and
  // so outlives it.
  content.server().Get(R"(/Tavrins/Level/.*)", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(png.begin(), png.end()), "image/png");
  });
  content.Start();
  TempDir data("tavrin-own"), assets("tavrin-assets");
  CopyAssets(assets.path());
  std::vector<std::string> settings = kOffline;
  settings.back() = "content_base_url=" + content.url();
  GameSession::Config config{.assetsDir = assets.path(), .dataDir = data.path(), .settings = settings};

  {  // A paid pack: progress, the store's record and its key are now in the data folder.
    GameSession game(config);
    // Frames 0 to 60 make one second of game time, after which the boot hands over to the category
    // screen.
    game.Step(61);
    game.Tap("CategoryScreen/Safe/Header/ShopButton");
    game.Tap("Shop/Safe/Scroll View/Viewport/Content/50KeysButton");
    game.Tap("StoreDialog/Buy");
    game.Step(2);
    // 15 keys from the first start plus the 50 bought.
    ASSERT_EQ(game.Prefs()["Key_Amount"], 65);
  }
  const std::string key = ReadFile(data / "store_signing_key");
  // An empty key here would let the comparison at the end pass without proving anything.
  ASSERT_FALSE(key.empty());

  const std::vector<std::pair<std::string, std::string>> names = {{"prefs.sqlite", "store_transactions.json"},
                                                                  {"store_signing_key", "push.json"},
                                                                  {"prefs.sqlite-wal", "analytics.jsonl"}};
  std::string levels;
  // Ids run from 1 in the order of names, so names[0] becomes level 1. The newline goes before
  // every line but the first, which leaves no empty line at the end.
  for (size_t i = 0; i < names.size(); ++i)
    levels += (i ? "\n" : "") + json{{"id", i + 1},
                                     {"category_id", 1},
                                     {"url1", names[i].first},
                                     {"url2", names[i].second},
                                     {"points", json::array()}}
                                    .dump();
  WriteFile(assets / "catalogue/levels.txt", levels);
  {  // Every one of those levels is loaded, as the play screen loads it.
    GameSession game(config);
    game.Step(61);
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i].first);
      engine::GameObject* screen = game.engine().Instantiate("CanvasGame");
      ASSERT_NE(screen, nullptr);
      screen->GetComponent<Game>()->StartLevel(data::getLevelWithId(int(i) + 1));
      // The pictures arrive over HTTP, so the loop polls, at most 50 times, and stops as soon as
      // the level is in play.
      for (int k = 0; k < 50 && !screen->GetComponent<Game>()->inGame; ++k) game.Settle(5);
      EXPECT_TRUE(screen->GetComponent<Game>()->inGame);
      // Shows that the picture was really stored under the clashing name, one folder below the
      // game's own file; without this the final checks could pass with nothing downloaded.
      EXPECT_TRUE(fs::exists(data / ("pictures/" + names[i].first)));
      game.engine().Destroy(screen);
      // Destruction takes effect at the end of a frame, so one is run before the next screen is
      // made.
      game.Step();
    }
  }
  GameSession game(config);
  game.Step(61);
  json prefs = game.Prefs();
  EXPECT_EQ(prefs["Key_Amount"], 65);
  EXPECT_EQ(prefs["SaveListPurchased"], R"({"array":["tavrinpackkey3"]})");
  EXPECT_TRUE(game.Cmd({{"cmd", "store"}})["pending"].empty());
  EXPECT_EQ(ReadFile(data / "store_signing_key"), key);
  // This is the name an unreadable preferences file is moved to, so its absence means the database
  // still opened.
  EXPECT_FALSE(fs::exists(data / "prefs.sqlite.bad"));
}

TEST(DataFolder, AGarbagePreferencesFileIsSetAsideAndTheLeftoversOfAKillRemoved) {
  TempDir data("tavrin-garbage");
  const std::string garbage = "GIF89a and then some other program's bytes, long enough to pass for a header";
  WriteFile(data / "prefs.sqlite", garbage);
  // Three shapes of unfinished write: a bare .tmp, a .tmp- with a random ending, and the latter
  // inside the pictures folder.
  const std::vector<std::string> leftovers = {"push.json.tmp", "store_transactions.json.tmp-a1B2c3",
                                              "pictures/a.jpg.tmp-Zz9y8X"};
  for (const auto& name : leftovers) WriteFile(data / name, "half a write");
  // In the pictures folder a bare .tmp ending is not enough to be removed, since a picture may be
  // called that.
  WriteFile(data / "pictures/keep.tmp", "a picture that happens to have this name");

  GameSession game(GameSession::Config{.dataDir = data.path(), .settings = kOffline});
  game.Step(61);
  EXPECT_TRUE(game.Visible("CategoryScreen"));
  // The first-start amount: the game went on with fresh preferences.
  EXPECT_EQ(game.Prefs()["Key_Amount"], 15);
  EXPECT_EQ(ReadFile(data / "prefs.sqlite.bad"), garbage);
  EXPECT_TRUE(LoggedError(game, data / "prefs.sqlite.bad"));
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(data / name)) << name;
  EXPECT_TRUE(fs::exists(data / "pictures/keep.tmp"));
}

// A data folder the game cannot keep its preferences in stops the start with the folder's
// own problem named, not the database library's words. The read-only folder is tried as an
// ordinary user (root writes anywhere).
TEST(DataFolder, AFolderThatCannotHoldThePreferencesIsNamedAtTheStart) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::string expected;
  };
  const Case cases[] = {
      {"preferences file is a folder", [](const fs::path& d) { fs::create_directories(d / "prefs.sqlite"); },
       "prefs.sqlite is a folder, not a file"},
      {"read-only data folder",
       [](const fs::path& d) {
         // Everyone may read and enter the folder but nobody may write, so the failure comes from
         // writing and not from reaching the folder.
         fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
       },
       "cannot be written (Permission denied): choose another data folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir parent("tavrin-folder");
    // The process may run as another user, who must be able to pass through the parent to reach
    // the data folder and the binary.
    fs::permissions(parent.path(), fs::perms::all);
    fs::path data = parent / "data";
    fs::create_directories(data);
    c.prepare(data);
    // The game and its settings beside the folder, where the ordinary user can reach them
    // wherever the build lies.
    fs::create_directories(parent / "assets");
    fs::copy_file(TAVRIN_SOURCE_DIR "/assets/settings.json", parent / "assets/settings.json");
    fs::copy_file(TAVRIN_BINARY_DIR "/tavrin", parent / "tavrin");
    // As root, the command drops to an unprivileged user and group with no extra groups; otherwise
    // the prefix is empty and the current user runs it.
    std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // Standard error joins the pipe so that the message is caught wherever it is printed, and the
    // input is at its end from the start.
    std::string command = as + parent / "tavrin" + " --headless --data-dir '" + data.string() + "' 2>&1 </dev/null";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string said;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, out)) said.append(buffer, n);
    int status = pclose(out);
    // WIFEXITED tells a deliberate exit with status 1 from death by a signal, which would also end
    // the output.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << said;
    EXPECT_NE(said.find(c.expected), std::string::npos) << said;
    EXPECT_NE(said.find(data.string()), std::string::npos) << said;
    // An ordinary user cannot delete entries from a folder without write permission, so it is
    // given back before the parent goes out of scope.
    fs::permissions(data, fs::perms::all);
  }
}
