// The window as a phone app: Escape (the back key) closes the top popup or panel and nothing
// else, through synthetic SDL key events on a whole game; a minimised or hidden window is in
// the background, a window that only lost its focus is not.
#include <gtest/gtest.h>

#include <SDL.h>

#include "data/data.h"
#include "foundation/image.h"
#include "frontend/sdl/keyboard.h"
#include "frontend/sdl/visibility.h"
#include "gameplay/game.h"
#include "monetisation/shop.h"
#include "screens/game_over.h"
#include "support/game_session.h"
#include "ui/error_load_popup.h"
#include "ui/screen_singleton.h"

namespace {

SDL_Event Key(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  return e;
}

struct BackKey : ::testing::Test {
  GameSession game{
      GameSession::Config{.settings = {"geo_base_url=http://127.0.0.1:9", "content_base_url=http://127.0.0.1:9",
                                       "tracking_base_url=http://127.0.0.1:9", "push_screens=0"}}};
  std::unique_ptr<frontend::KeyboardInput> keys;

  void SetUp() override {
    game.Step(61);  // the boot hands over after one second
    game.context().prefs->SetInt("RateFeedbackShown", 1);
    for (auto& cat : data::Categories())
      for (auto& level : cat->levels) level->image1 = level->image2 = platform::SolidTexture(64, 48, 0xffffffff);
    keys = std::make_unique<frontend::KeyboardInput>(game.context());
  }
  void Back() {
    keys->Handle(Key(SDLK_ESCAPE));
    game.Step(2);
  }
  bool ShopOpen() { return Screen<Shop>() && Screen<Shop>()->gameObject()->activeInHierarchy(); }
};

TEST_F(BackKey, ClosesTheTopPanelOnlyAndNothingOnAScreenWithNothingToClose) {
  Back();  // the category screen: nothing to close, nothing happens
  EXPECT_TRUE(game.Visible("CategoryScreen"));
  EXPECT_FALSE(ShopOpen());

  game.Tap("CategoryScreen/Safe/Header/ShopButton");
  game.Tap("Shop/Safe/Scroll View/Viewport/Content/10KeysButton");
  game.Step(2);
  ASSERT_TRUE(game.Visible("StoreDialog"));
  Back();  // the store's dialog is on top: cancelled, the shop stays
  EXPECT_FALSE(game.Visible("StoreDialog"));
  EXPECT_TRUE(ShopOpen());
  Back();
  EXPECT_FALSE(ShopOpen());
  EXPECT_TRUE(game.Visible("CategoryScreen"));
}

TEST_F(BackKey, APopupWithNoWayBackKeepsTheKeyFromWhatLiesUnder) {
  auto level = data::getLevelWithId(1);
  game.engine().Instantiate("CanvasGame")->GetComponent<Game>()->StartLevel(level);
  game.Step(2);
  game.engine().Instantiate("CanvasGameOver")->GetComponent<GameOver>()->ShowGameOver(level, true);
  game.Step(24);  // the popup takes taps 0.4 s after it opens
  game.Tap("CanvasGameOver(Clone)/PopupVictory/ShopButton");
  ASSERT_TRUE(ShopOpen());
  Back();  // the shop over the victory popup closes
  EXPECT_FALSE(ShopOpen());
  Back();  // the victory popup has no back: it stays, and the play screen under it too
  EXPECT_TRUE(game.Visible("CanvasGameOver(Clone)/PopupVictory"));
  EXPECT_TRUE(game.Visible("CanvasGame(Clone)"));

  // An error popup (its one button is an answer, not a way back) over the open shop.
  game.Tap("CanvasGameOver(Clone)/PopupVictory/ShopButton");
  bool answered = false;
  ErrorLoadPopup::Show("Purchase Not Stored", [&](bool) { answered = true; });
  game.Step(2);
  Back();
  EXPECT_TRUE(ShopOpen()) << "the key went past the error popup";
  EXPECT_FALSE(answered);
}

TEST(WindowVisibility, MinimisedOrHiddenIsTheBackgroundLosingFocusIsNot) {
  struct Case {
    const char* name;
    std::vector<Uint8> events;
    bool background, resumed;
  } cases[] = {
      {"focus lost", {SDL_WINDOWEVENT_FOCUS_LOST}, false, false},
      {"minimised", {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED}, true, false},
      {"hidden", {SDL_WINDOWEVENT_HIDDEN}, true, false},
      {"minimised then restored", {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED}, false, true},
      {"hidden then shown", {SDL_WINDOWEVENT_HIDDEN, SDL_WINDOWEVENT_MOVED, SDL_WINDOWEVENT_SHOWN}, false, true},
      {"resized while minimised", {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_SIZE_CHANGED}, true, false},
  };
  for (const Case& c : cases) {
    frontend::Visibility v;
    v.Start(SDL_WINDOW_SHOWN);
    for (Uint8 type : c.events) {
      SDL_WindowEvent e{};
      e.type = SDL_WINDOWEVENT;
      e.event = type;
      v.Handle(e);
    }
    EXPECT_EQ(v.inBackground(), c.background) << c.name;
    EXPECT_EQ(v.TakeResumed(), c.resumed) << c.name;
    EXPECT_FALSE(v.TakeResumed()) << c.name << ": resumed is told once";
  }
  frontend::Visibility started;
  started.Start(SDL_WINDOW_MINIMIZED);
  EXPECT_TRUE(started.inBackground());
}

}  // namespace
