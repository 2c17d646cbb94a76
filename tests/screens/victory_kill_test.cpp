// The real binary killed (SIGKILL) while a victory is being stored: the level finished and its
// key are stored together, so the next start finds both or neither, never a finished level
// without its key.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/devserver_process.h"
#include "support/game_process.h"
#include "support/temp_dir.h"

using nlohmann::json;

namespace {

const std::string kBinary = std::string(TAVRIN_BINARY_DIR) + "/tavrin";
const std::string kPicture1 = "CanvasGame(Clone)/Safe/Mask1/Image1";

std::vector<std::string> Args(const std::string& dataDir, const std::string& base, const std::string& killAt) {
  std::vector<std::string> args = {"--headless", "--driver", "--data-dir", dataDir};
  for (const char* server : {"geo_base_url", "content_base_url", "tracking_base_url"})
    args.insert(args.end(), {"--set", std::string(server) + "=" + base});
  if (!killAt.empty()) args.insert(args.end(), {"--set", "qa_faults=1", "--set", "qa_kill_at=" + killAt});
  return args;
}

bool Ok(GameProcess& game, const json& command) {
  json answer = game.Cmd(command);
  return answer.is_object() && answer.value("ok", false);
}

// From the menu to the tap on the last place of the first level; false when the game
// stopped answering on the way (it killed itself).
bool PlayFirstLevelToVictory(GameProcess& game) {
  if (!Ok(game, {{"cmd", "step"}, {"frames", 1}}) || !Ok(game, {{"cmd", "settle"}, {"timeout", 5}}) ||
      !Ok(game, {{"cmd", "step"}, {"frames", 60}}))
    return false;
  if (!Ok(game, {{"cmd", "tap"}, {"path", "CategoryScreen/Safe/Scroll View/Viewport/Content/1"}})) return false;
  for (int i = 0;
       i < 100 && !game.Cmd({{"cmd", "find"}, {"path", kPicture1 + "/PointButton(Clone)"}}).value("found", false); ++i)
    if (!Ok(game, {{"cmd", "settle"}, {"timeout", 5}})) return false;
  for (int k = 0;; ++k) {
    std::string marker = kPicture1 + "/PointButton(Clone)" + (k ? "[" + std::to_string(k) + "]" : "");
    json found = game.Cmd({{"cmd", "find"}, {"path", marker}});
    if (!found.is_object()) return false;
    if (!found.value("found", false)) break;
    if (!Ok(game, {{"cmd", "tap"}, {"path", marker}}) || !Ok(game, {{"cmd", "step"}, {"frames", 30}})) return false;
  }
  return Ok(game, {{"cmd", "step"}, {"frames", 5}});
}

}  // namespace

TEST(VictoryKill, TheFinishedLevelAndItsKeyAreStoredTogether) {
  struct Point {
    const char* name;
    bool stored;  // what the next start finds
  };
  for (const Point& point : {Point{"victory.inside", false}, Point{"victory.after", true}}) {
    SCOPED_TRACE(point.name);
    TempDir work("tavrin-victory");
    DevServerProcess server(std::string(TAVRIN_BINARY_DIR) + "/content/pictures", work / "sessions.sqlite",
                            work.path());
    const std::string data = work / "data";
    {
      GameProcess game(Args(data, server.url(), point.name));
      EXPECT_FALSE(PlayFirstLevelToVictory(game)) << "the game went past the kill point";
      EXPECT_EQ(game.CloseAndWait(), -1);
    }
    GameProcess game(Args(data, server.url(), ""));
    ASSERT_TRUE(Ok(game, {{"cmd", "step"}, {"frames", 70}}));
    json prefs = game.Cmd({{"cmd", "prefs"}})["prefs"];
    bool finished = prefs.contains("Finished_level") && !prefs["Finished_level"].get<std::string>().empty();
    EXPECT_EQ(finished, point.stored) << prefs.dump();
    EXPECT_EQ(prefs.value("Key_Amount", -1), point.stored ? 16 : 15) << prefs.dump();
  }
}
