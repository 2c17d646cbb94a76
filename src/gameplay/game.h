// The play screen: one per level played. Finds its widgets, shows the waiting overlay while
// the pictures load, lays out the pictures, the result row and the place markers, runs the
// clock and the hints, takes taps on places and wrong taps, ends the level, and reports the
// play session to the tracking server.
//
// Index: set-up and layout · taps and finding · clock, hints and end · tracking
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "data/classes.h"
#include "engine/all.h"

class LevelLoader;
struct ZoomView;

class Game : public engine::Component {
 public:
  // Each acts on the play screen created last (`Screen<Game>()`), if it is still there.
  static void DisplayHints();
  static void DestroyGame();
  // Makes a play screen from the layout template `templateName` and starts `level` on it. Null
  // when the template cannot be made (the engine logs why) or has no Game: then the copy is
  // removed and the error names `who`, the screen that asked.
  static Game* Play(engine::Engine& engine, const std::string& templateName, const classes::LevelPtr& level,
                    const char* who);

  classes::Tracking tracking;
  std::string templateGameOver = "CanvasGameOver";
  classes::LevelPtr level;
  std::vector<bool> discovered;
  engine::Ref<engine::Image> image1, image2;
  engine::Ref<engine::GameObject> rectImage1, rectImage2, rectMax;
  engine::Ref<engine::Text> tmpTimer, tmpTitle, tmpLevel, tmpHints, tmpKeys;
  float fStart = 0;
  float fOver = 0;
  int wrongTaps = 0;  // this level's, for the victory's stars
  bool inGame = false;
  const float fTimeMax = 120;
  engine::Ref<engine::GameObject> parentResult, rectResult;
  std::vector<engine::Ref<engine::Animator>> hintListResult;
  engine::Ref<engine::GameObject> rectPoint, rectCircleFound, rectRectangleFound, rectWrong;
  engine::SpritePtr sprSquare, sprCircle;
  engine::Ref<engine::GameObject> tHint;
  engine::Ref<engine::SoundSource> audioTime, audioValid, audioFail, audioBip;
  engine::RoutinePtr routineCountDown;
  // The pictures' shared zoom; null when the player has switched zoom off.
  std::shared_ptr<ZoomView> zoomView;

  void StartLevel(const classes::LevelPtr& level2);

  // Taps (the markers' clicks and the pictures' tap receivers).
  void ClickPoint(const classes::Point* p, bool bHint);
  void SetLocationTarget(float x, float y);
  int iGetPointId(const classes::Point* p) const;
  bool AllFound() const;

  // The pause: the clock, the play screen's timers and its countdown stand still, an overlay
  // hides the pictures and offers to resume, the settings and the menu. The menu leaves the
  // level with no result: nothing stored, no update of the play session.
  void Pause();
  void Resume();
  void LeaveLevel();
  bool paused() const { return paused_; }

  // Hints and the end of the level.
  void Hint();
  void ShowHint();
  void ClickShop();

  // Tracking. Updates are not waited for; at most this many stay in flight, the oldest
  // dropped first, so a server that never answers cannot pile them up.
  static constexpr size_t kMaxTrackingPosts = 4;
  void SaveToDtb();

  void Awake() override;
  void Update() override;
  void OnDestroy() override;
  void ReadLayout(const platform::Json& fields, engine::LayoutReader& reader) override;

 private:
  engine::Task SuccessLoad();
  void FailLoad();
  void DisplayResultList();
  void DisplayImages();
  void DisplayPoints();
  void ShowPoint(const classes::Point* p);
  engine::GameObject* ShowFound(const classes::Point* p, engine::GameObject* parent);
  void LitDotsFirst(int placeIndex);
  // After a loss: the places not found, marked on both pictures; how many.
  int ShowMissed();
  // The first-time prompts.
  void ShowPrompt(const std::string& text);
  void HidePrompt();
  void PromptAtStart();
  void PromptAfterFind();
  void PromptAfterWrongTap();
  engine::Ref<engine::GameObject> prompt;
  engine::RoutinePtr promptFade_;
  engine::Task FadePrompt(float from, float to, bool hideAtEnd);
  int promptShown = 0;
  bool findPromptUp_ = false;
  // What DisplayHints shows: the hint button's count, or its advert mark when no hint is left.
  void ShowHintCount();
  void GamOverAfterHint();
  // The level ends: won or lost, tracked, and the end-of-level screen on top.
  void EndLevel(bool result);
  engine::Task FinalCountdown();
  void PreLoadNextLevel();
  engine::Task StartTracking();
  LevelLoader* Loader() const;
  bool levelPinned_ = false;
  // A hint's place brought into the view when zoomed in (game_pause.cpp).
  void RevealPlace(const classes::Point* p);
  engine::Task PanTo(float toZoom, engine::Vector2 toPan);
  engine::RoutinePtr revealRoutine_;
  // The pause (game_pause.cpp).
  void AddPauseButton();
  void ShowPauseOverlay();
  void AfterPauseSettings();
  bool paused_ = false, settingsFromPause_ = false;
  double pausedAt_ = 0;
  uint64_t backgroundSeen_ = 0;
  engine::Ref<engine::GameObject> pauseButton_, pauseOverlay_;
};
