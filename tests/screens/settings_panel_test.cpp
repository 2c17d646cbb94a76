// The settings panel through the driver: opened from the gear, each switch changes the game
// at once and is stored; the language cycles English, French, the device's; the choices are
// kept across starts; the music pauses during an advert.
#include <gtest/gtest.h>

#include "engine/all.h"
#include "screens/category_screen.h"
#include "support/game_session.h"
#include "ui/screen_singleton.h"

namespace {

GameSession::Config Config(const std::string& dataDir) {
  return GameSession::Config{.dataDir = dataDir,
                             .settings = {"geo_base_url=http://127.0.0.1:9", "content_base_url=http://127.0.0.1:9",
                                          "tracking_base_url=http://127.0.0.1:9", "language=English"}};
}

const std::string kPanel = "CategoryScreen/SettingsPanel", kBox = kPanel + "/Box";

}  // namespace

TEST(SettingsPanel, SwitchesApplyAtOnceAndAreKeptAcrossStarts) {
  TempDir data{"tavrin-data"};
  {
    GameSession game(Config(data.path()));
    game.Step(61);
    ASSERT_TRUE(Screen<CategoryScreen>());
    game.context().prefs->SetInt("RateFeedbackShown", 1);
    EXPECT_FALSE(game.Visible(kPanel));
    game.Tap("CategoryScreen/Safe/Header/SettingsButton");
    ASSERT_TRUE(game.Visible(kBox));
    EXPECT_EQ(game.Find(kBox + "/Title/Text")["text"], "Settings");
    EXPECT_TRUE(game.engine().musicWanted());
    for (const char* row : {"Sounds", "Music", "Zoom", "Answers"}) {
      SCOPED_TRACE(row);
      EXPECT_EQ(game.Find(kBox + "/" + row + "/Button/Text")["text"], "On");
      game.Tap(kBox + "/" + row + "/Button");
      EXPECT_EQ(game.Find(kBox + "/" + row + "/Button/Text")["text"], "Off");
    }
    EXPECT_EQ(game.Find(kPanel)["children"].size(), 1u) << "one box after the rebuilds";
    auto prefs = game.Prefs();
    for (const char* key : {"tv_opt_sounds", "tv_opt_music", "tv_opt_zoom", "tv_opt_answers"})
      EXPECT_EQ(prefs[key], 0) << key;
    EXPECT_FALSE(game.engine().soundEffectsOn);
    EXPECT_FALSE(game.engine().musicWanted());
    // The language: English, then French (the panel speaks it at once), then the device's.
    game.Tap(kBox + "/Language/Button");
    EXPECT_EQ(game.Find(kBox + "/Language/Button/Text")["text"], "English");
    game.Tap(kBox + "/Language/Button");
    EXPECT_EQ(game.context().localisation.Language(), "French");
    EXPECT_EQ(game.Find(kBox + "/Title/Text")["text"], "Réglages");
    EXPECT_EQ(game.Find("CategoryScreen/Safe/Scroll View/Viewport/Content/1/TitleBanner/Title")["text"],
              "Lumières de la ville");
    EXPECT_EQ(game.Prefs()["tv_opt_language"], "fr");
    game.Tap(kBox + "/CloseButton");
    EXPECT_FALSE(game.Visible(kPanel));
  }
  GameSession again(Config(data.path()));
  again.Step(61);
  EXPECT_FALSE(again.engine().soundEffectsOn);
  EXPECT_FALSE(again.engine().musicOn);
  EXPECT_EQ(again.context().localisation.Language(), "French");
  again.Tap("CategoryScreen/Safe/Header/SettingsButton");
  again.Tap(kBox + "/Language/Button");  // French to the device's (here the setting: English)
  EXPECT_EQ(again.Prefs()["tv_opt_language"], "");
  EXPECT_EQ(again.context().localisation.Language(), "English");
}

TEST(SettingsPanel, SoundEffectsOffSilenceTheClipsAndMusicPausesDuringAnAdvert) {
  GameSession game(Config(""));
  game.Step(61);
  int played = 0;
  game.engine().audioSink = [&](const std::string&, float) { ++played; };
  engine::GameObject* o = game.engine().CreateObject("Probe");
  auto* sound = o->AddComponent<engine::SoundSource>();
  sound->clip = "sounds/valid";
  sound->Play();
  EXPECT_EQ(played, 1);
  game.Tap("CategoryScreen/Safe/Header/SettingsButton");
  game.Tap(kBox + "/Sounds/Button");
  played = 0;
  sound->Play();
  game.Tap(kBox + "/Sounds/Button");  // a button's own tap is an effect too: silent
  EXPECT_EQ(played, 0);
  game.Tap(kBox + "/Sounds/Button");  // effects off again
  EXPECT_EQ(sound->playCount(), 2);   // still asked for; only not heard
  played = 0;
  // An advert pauses the music, its end brings it back.
  EXPECT_TRUE(game.engine().musicWanted());
  game.Cmd({{"cmd", "advance"}, {"seconds", 3}});
  ASSERT_TRUE(game.context().ads->IsReady("video"));
  game.context().ads->Show("video");
  game.Step(2);
  EXPECT_FALSE(game.engine().musicWanted());
  game.Cmd({{"cmd", "ads"}, {"finish", "finished"}});
  game.Step(2);
  EXPECT_TRUE(game.engine().musicWanted());
}
