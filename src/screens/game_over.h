// The end-of-level screen, one per level that ends: records a victory and pays its key, may
// show a plain video a second later, and offers the way on (next or retry, menu, shop) and
// the rewarded offers (double the key after a victory, skip the level after a failure).
#pragma once
#include <string>

#include "data/classes.h"
#include "engine/all.h"

// Stars for a victory: three for a clean, fast find; one fewer for each wrong tap and each hint,
// and one fewer for a level that took more than kFastSeconds; never fewer than one.
int StarsEarned(int wrongTaps, int hints, float seconds);

class GameOver : public engine::Component {
 public:
  engine::Ref<engine::GameObject> tVictory;  // "PopupVictory"
  engine::Ref<engine::GameObject> tFailed;   // "PopupFailed"
  engine::Ref<engine::Text> tmpLevelFailed;
  engine::Ref<engine::Text> tmpLevelSucess;
  std::string GameTemplate = "CanvasGame";
  classes::CategoryPtr category;
  classes::LevelPtr level;

  // Called by the play screen right after it created this screen.
  void ShowGameOver(const classes::LevelPtr& level2, bool success);
  // Draws the victory's stars: the first `count` earned, the others dimmed.
  void ShowStars(int count);
  void ShowStarsRule();
  int stars = 3;
  static constexpr float kFastSeconds = 60;

  // Button actions.
  void Next();  // also the retry button
  void Menu();
  void GoToShop();
  void DoubleIt();
  void Skip();

  void Awake() override;
  void ReadLayout(const platform::Json& fields, engine::LayoutReader& reader) override;

 private:
  void ShowAds();
  void CleanScreens();
  void ShowDoublePaid();
};
