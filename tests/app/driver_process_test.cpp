// The real binary driven through its stdin and stdout: a test layout loaded, found, tapped
// and advanced; malformed lines answered with errors; the end of input ends the game.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/game_process.h"
#include "support/temp_dir.h"

using nlohmann::json;

TEST(DriverProcess, LoadsATestLayoutFindsTapsAndAdvances) {
  TempDir assets("tavrin-assets"), data("tavrin-data");
  CopyAssets(assets.path());
  WriteFile(assets / "layouts/DriverTest.json", R"({"roots":[{"name":"Screen","children":[
    {"name":"Label","rect":{"anchor":[0.5,0.8],"size":[600,100]},"components":[{"type":"Text","text":"waiting"}]},
    {"name":"Go","rect":{"anchor":[0.5,0.5],"size":[400,200]},
     "components":[{"type":"Image","color":"#FF6B5A"},
                   {"type":"Button","onClick":[{"target":"Screen/Label","component":"Text","method":"SetText","argument":"tapped"}]}]}]}]})");
  GameProcess game({"--headless", "--driver", "--assets", assets.path(), "--data-dir", data.path(), "--scene",
                    "DriverTest", "--screen", "540x960"});
  json found = game.Cmd({{"cmd", "find"}, {"path", "Screen/Go"}});
  ASSERT_TRUE(found["ok"].get<bool>()) << found.dump();
  EXPECT_EQ(found["rect"], json::array({170.0, 430.0, 200.0, 100.0}));  // half-size screen
  EXPECT_EQ(game.Cmd({{"cmd", "find"}, {"path", "Screen/Label"}})["text"], "waiting");
  // A tap beside the button does nothing; on it, the bound call sets the label.
  game.Cmd({{"cmd", "tap"}, {"x", 100}, {"y", 480}});
  EXPECT_EQ(game.Cmd({{"cmd", "find"}, {"path", "Screen/Label"}})["text"], "waiting");
  json tap = game.Cmd({{"cmd", "tap"}, {"path", "Screen/Go"}});
  EXPECT_TRUE(tap["ok"].get<bool>());
  EXPECT_EQ(game.Cmd({{"cmd", "find"}, {"path", "Screen/Label"}})["text"], "tapped");
  json adv = game.Cmd({{"cmd", "advance"}, {"seconds", 2}});
  EXPECT_EQ(adv["frame"], 2 + 120);
  EXPECT_DOUBLE_EQ(adv["time"].get<double>(), 121 / 60.0);
  // The screen turned: one frame, and the layout follows the new size (the canvas now scaled
  // by the height: 540 / 1920).
  json turned = game.Cmd({{"cmd", "screen"}, {"width", 960}, {"height", 540}});
  EXPECT_EQ(turned["width"], 960);
  EXPECT_EQ(turned["frame"], 123);
  EXPECT_EQ(game.Cmd({{"cmd", "find"}, {"path", "Screen/Go"}})["rect"], json::array({423.75, 241.875, 112.5, 56.25}));
  EXPECT_EQ(game.Cmd({{"cmd", "screen"}})["height"], 540);

  for (const char* bad :
       {"{", "[]", "{\"cmd\":42}", "{\"cmd\":\"fly\"}", "{\"cmd\":\"step\",\"frames\":-1}", "{\"cmd\":\"find\"}",
        "{\"cmd\":\"tap\",\"path\":\"Screen/Nope\"}", "{\"cmd\":\"clock\",\"offset\":1e308}",
        "{\"cmd\":\"screen\",\"width\":0,\"height\":540}", "{\"cmd\":\"screen\",\"width\":960.5}",
        "{\"cmd\":\"screen\",\"height\":1e9}"}) {
    SCOPED_TRACE(bad);
    json a = json::parse(game.Send(bad));
    EXPECT_FALSE(a["ok"].get<bool>());
    EXPECT_TRUE(a["error"].is_string());
  }
  EXPECT_TRUE(game.Cmd({{"cmd", "find"}, {"path", "Screen"}})["found"].get<bool>());  // still alive
  EXPECT_EQ(game.Cmd({{"cmd", "log"}, {"since", 1e308}})["lines"], json::array());    // beyond the last line
  EXPECT_EQ(game.CloseAndWait(), 0);
}

TEST(DriverProcess, BadCommandLineAndMissingSceneAreClearErrors) {
  TempDir data("tavrin-data");
  {
    GameProcess game({"--headless", "--driver", "--screen", "0x0"});
    EXPECT_EQ(game.CloseAndWait(), 2);
  }
  {
    GameProcess game({"--headless", "--driver", "--data-dir", data.path(), "--scene", "NoSuchScene"});
    EXPECT_EQ(game.CloseAndWait(), 1);
  }
}
