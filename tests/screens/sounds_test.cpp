// The game's sounds as the front end receives them: a soft tap for every button, quieter than
// the play sounds, and a fanfare on victory only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data.h"
#include "gameplay/game.h"
#include "platform/image.h"
#include "screens/game_over.h"
#include "support/game_session.h"

namespace {

TEST(Sounds, ButtonsTapSoftlyAndAVictoryPlaysItsFanfare) {
  GameSession game{
      GameSession::Config{.settings = {"geo_base_url=http://127.0.0.1:9", "content_base_url=http://127.0.0.1:9",
                                       "tracking_base_url=http://127.0.0.1:9"}}};
  game.Step(61);
  game.context().prefs->SetInt("RateFeedbackShown", 1);
  std::vector<std::pair<std::string, float>> played;
  game.engine().audioSink = [&](const std::string& clip, float volume) { played.emplace_back(clip, volume); };

  game.Tap("CategoryScreen/Safe/Header/ShopButton");
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].first, "sounds/tap");
  EXPECT_GT(played[0].second, 0.f);
  EXPECT_LT(played[0].second, 0.5f) << "quiet by default";

  for (auto& cat : data::Categories())
    for (auto& level : cat->levels) level->image1 = level->image2 = platform::SolidTexture(64, 48, 0xffffffff);
  auto level = data::getLevelWithId(1);
  for (bool success : {false, true}) {
    played.clear();
    game.engine().Instantiate("CanvasGame")->GetComponent<Game>()->StartLevel(level);
    game.Step(2);
    auto* over = game.engine().Instantiate("CanvasGameOver")->GetComponent<GameOver>();
    over->ShowGameOver(level, success);
    game.Step(2);
    bool fanfare = false;
    for (auto& [clip, volume] : played) fanfare = fanfare || clip == "sounds/win";
    EXPECT_EQ(fanfare, success);
    over->Menu();
    game.Step(2);
  }
}

}  // namespace
