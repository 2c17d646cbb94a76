// The real binary killed (SIGKILL) after the player paid and before the reward: the next start
// grants the purchase, and only once.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/game_process.h"
#include "support/temp_dir.h"

using nlohmann::json;

namespace {

const std::string kBinary = std::string(TAVRIN_BINARY_DIR) + "/tavrin";

// The game in a data folder, with every server out of reach; each command must succeed.
class Game {
 public:
  explicit Game(const std::string& dataDir)
      : process_({"--headless", "--driver", "--data-dir", dataDir, "--set", "geo_base_url=http://127.0.0.1:9", "--set",
                  "content_base_url=http://127.0.0.1:9", "--set", "tracking_base_url=http://127.0.0.1:9"}) {}
  json Cmd(const json& c) {
    json answer = process_.Cmd(c);
    EXPECT_TRUE(answer.is_object() && answer.value("ok", false)) << c.dump() << " -> " << answer.dump();
    return answer;
  }
  void Kill() { process_.Kill(); }

 private:
  GameProcess process_;
};

const std::string kPacks = "Shop/Safe/Scroll View/Viewport/Content/";

int Keys(Game& game) { return game.Cmd({{"cmd", "prefs"}})["prefs"].value("Key_Amount", -1); }

}  // namespace

TEST(StoreKill, APurchasePaidBeforeAKillIsGrantedAtTheNextStartOnce) {
  ASSERT_TRUE(std::filesystem::exists(kBinary)) << "build the tavrin target first";
  TempDir data("tavrin-kill");
  int keysBefore = 0;
  {
    Game game(data.path());
    game.Cmd({{"cmd", "step"}, {"frames", 70}});
    keysBefore = Keys(game);
    game.Cmd({{"cmd", "tap"}, {"path", "CategoryScreen/Safe/Header/ShopButton"}});
    game.Cmd({{"cmd", "tap"}, {"path", kPacks + "50KeysButton"}});
    game.Cmd({{"cmd", "tap"}, {"path", "StoreDialog/Buy"}});  // paid; the reward would come next frame
    json store = game.Cmd({{"cmd", "store"}});
    ASSERT_EQ(store["pending"].size(), 1u) << store.dump();
    EXPECT_EQ(Keys(game), keysBefore);
    game.Kill();
  }
  {
    Game game(data.path());
    game.Cmd({{"cmd", "step"}, {"frames", 70}});
    EXPECT_EQ(Keys(game), keysBefore + 50);
    EXPECT_EQ(game.Cmd({{"cmd", "prefs"}})["prefs"]["SaveListPurchased"], R"({"array":["tavrinpackkey3"]})");
    EXPECT_TRUE(game.Cmd({{"cmd", "store"}})["pending"].empty());
    game.Kill();  // killed again, after the reward: nothing is owed any more
  }
  {
    Game game(data.path());
    game.Cmd({{"cmd", "step"}, {"frames", 70}});
    EXPECT_EQ(Keys(game), keysBefore + 50);
  }
}
