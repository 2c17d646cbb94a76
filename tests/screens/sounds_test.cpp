// The game's sounds as the front end receives them: a soft tap for every button, quieter than
// the play sounds, and a fanfare on victory only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data.h"
#include "foundation/image.h"
#include "gameplay/game.h"
#include "screens/game_over.h"
#include "services/local/ads_sim.h"
#include "support/game_session.h"

namespace {

// Listens where the engine hands its sounds over: the first test replaces audioSink with a
// recorder of clip names and volumes, the second watches the musicPaused flag while the advert
// simulator starts and ends shows. Both run a whole session and step it before looking, so effects
// that take a frame or two to arrive are counted.
TEST(Sounds, ButtonsTapSoftlyAndAVictoryPlaysItsFanfare) {
  GameSession game{
      GameSession::Config{.settings = {"geo_base_url=http://127.0.0.1:9", "content_base_url=http://127.0.0.1:9",
                                       "tracking_base_url=http://127.0.0.1:9"}}};
  game.Step(61);
  // Marks the rating question as answered, so its panel cannot open over the menu during the test.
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
  // The same level is lost, then won. Clearing the record each time judges a round by its own
  // sounds only.
  for (bool success : {false, true}) {
    played.clear();
    game.engine().Instantiate("CanvasGame")->GetComponent<Game>()->StartLevel(level);
    game.Step(2);
    auto* over = game.engine().Instantiate("CanvasGameOver")->GetComponent<GameOver>();
    over->ShowGameOver(level, success);
    game.Step(2);
    // Other clips may play too; only the presence of the win clip has to match the result.
    bool fanfare = false;
    for (auto& [clip, volume] : played) fanfare = fanfare || clip == "sounds/win";
    EXPECT_EQ(fanfare, success);
    over->Menu();
    game.Step(2);
  }
}

// The tune pauses from an advert's start to its end, however it ends, as the adverts' events
// tell; a refused show leaves it playing.
TEST(Sounds, TheMusicPausesWhileAnAdvertShows) {
  GameSession game{
      GameSession::Config{.settings = {"geo_base_url=http://127.0.0.1:9", "content_base_url=http://127.0.0.1:9",
                                       "tracking_base_url=http://127.0.0.1:9"}}};
  game.Step(61);
  engine::Engine& engine = game.engine();
  platform::AdsSimulator& ads = *game.context().adsSim;
  // Each way of ending gets its own round, which must begin and end with the music running.
  for (platform::ShowResult end :
       {platform::ShowResult::Finished, platform::ShowResult::Skipped, platform::ShowResult::Failed}) {
    ads.SetReady("video", true);
    EXPECT_FALSE(engine.musicPaused);
    platform::Ads().Show("video");
    game.Step(2);
    ASSERT_EQ(ads.GetState().showing, "video");
    EXPECT_TRUE(engine.musicPaused) << platform::ShowResultName(end);
    ASSERT_TRUE(ads.FinishShowing(end));
    game.Step(2);
    EXPECT_FALSE(engine.musicPaused) << platform::ShowResultName(end);
  }
  // With the placement not ready the show never starts, so no end event would come to lift a
  // pause.
  ads.SetReady("video", false);
  platform::Ads().Show("video");
  game.Step(2);
  EXPECT_FALSE(engine.musicPaused) << "a show the network refused";
}

}  // namespace
