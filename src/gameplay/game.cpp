// The play screen: set-up and layout, taps and finding, clock, hints and the end of the
// level, and the play session on the tracking server.
#include "gameplay/game.h"

#include <cmath>
#include <cstdio>
#include <deque>

#include "data/data.h"
#include "data/json_helper.h"
#include "data/player_options.h"
#include "foundation/log.h"
#include "gameplay/circle_graphic.h"
#include "gameplay/level_loader.h"
#include "gameplay/picture_zoom.h"
#include "monetisation/ad_manager.h"
#include "monetisation/shop.h"
#include "screens/celebration.h"
#include "screens/daily_puzzle.h"
#include "screens/game_over.h"
#include "screens/show_differences.h"
#include "services/context.h"
#include "ui/error_load_popup.h"
#include "ui/loading_screen.h"
#include "ui/screen_singleton.h"

using classes::Point;
using engine::GameObject;

namespace {

// Pads to at least two digits: 7 gives "07" and 35 stays "35".
std::string D2(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// An empty reference is passed over, so callers need not check their labels first.
void SetText(const engine::Ref<engine::Text>& label, const std::string& text) {
  if (label) label->text = text;
}

// Marks take the place's geometry: scale and rotation as given, position and size as
// fractions of the displayed picture.
void PlaceMark(GameObject* mark, const Point* p, float W1, float H1) {
  // The size is left to the callers because it depends on the place's type. A position of 0.25
  // across a picture 800 units wide becomes 200.
  mark->rect.localScale = {p->scale.x, p->scale.y, p->scale.z};
  mark->rect.localEulerAngles = {p->rotation.x, p->rotation.y, p->rotation.z};
  mark->rect.anchoredPosition = {p->position.x * W1, p->position.y * H1};
}

}  // namespace

// ---- set-up and layout

void Game::Awake() {
  RegisterScreen(this);
  GameObject* root = gameObject();
  tmpTimer = root->Require<engine::Text>("Safe/Header/Timer");
  tmpTitle = root->Require<engine::Text>("Safe/Header/Title");
  tmpLevel = root->Require<engine::Text>("Safe/Header/Level");
  tmpHints = root->Require<engine::Text>("Safe/Header/HintArea/Text");
  tmpKeys = root->Require<engine::Text>("Safe/Header/KeyArea/Text");
  parentResult = root->Require<GameObject>("Safe/Header/ListHidden");
  rectResult = root->Require<GameObject>("Safe/Header/ListHidden/Result");
  rectImage1 = root->Require<GameObject>("Safe/Mask1");
  image1 = root->Require<engine::Image>("Safe/Mask1/Image1");
  rectPoint = root->Require<GameObject>("Safe/Mask1/Image1/PointButton");
  rectCircleFound = root->Require<GameObject>("Safe/Mask1/Image1/Found");
  rectRectangleFound = root->Require<GameObject>("Safe/Mask1/Image1/FoundRectangle");
  rectWrong = root->Require<GameObject>("Safe/Mask1/Image1/Wrong");
  rectImage2 = root->Require<GameObject>("Safe/Mask2");
  image2 = root->Require<engine::Image>("Safe/Mask2/Image2");
  rectMax = root->Require<GameObject>("Safe/ImageZone/ImageSizeMax");
  tHint = root->Require<GameObject>("Safe/HintButton");
  audioTime = root->Require<engine::SoundSource>("TimeSound");
  audioValid = root->Require<engine::SoundSource>("ValidSound");
  audioFail = root->Require<engine::SoundSource>("FailSound");
  audioBip = root->Require<engine::SoundSource>("BipSound");
  // These are only templates. Each copy is sized and placed first and then switched on by the
  // method that makes it.
  for (auto* tpl : {&rectPoint, &rectCircleFound, &rectRectangleFound, &rectWrong, &rectResult})
    if (*tpl) (*tpl)->SetActive(false);
  if (tHint)
    if (auto* b = tHint->GetComponent<engine::Button>()) b->AddListener([this] { Hint(); });
  SetText(tmpKeys, std::to_string(data::Keys()));
  SetText(tmpHints, std::to_string(data::Hints()));
  AddPauseButton();
  // Starting from the current count means that trips to the background before this screen existed
  // do not pause it on its first Update.
  backgroundSeen_ = engine().backgroundCount();
  // Both masks get the same ZoomView, so the two pictures zoom and pan together. With the option
  // off, or a widget absent, zoomView stays null, and the other methods take that as "no zoom".
  if (options::OptionOn(options::Option::Zoom) && image1 && image2 && rectImage1 && rectImage2) {
    zoomView = std::make_shared<ZoomView>();
    zoomView->pictures = {engine::Ref<GameObject>(image1->gameObject()), engine::Ref<GameObject>(image2->gameObject())};
    for (GameObject* mask : {rectImage1.get(), rectImage2.get()}) {
      auto* z = mask->AddComponent<PictureZoom>();
      z->view = zoomView;
      z->mask = engine::Ref<GameObject>(mask);
    }
  }
  // The store refreshes the hint button through this when the hint stock changes.
  data::SetHintsDisplayHook([] {
    // The hook captures no screen, because it can be called after this one is destroyed. It looks
    // for a play screen afresh on every call.
    if (auto* e = platform::RunningEngine(); e && e->FindRoot("CanvasGame(Clone)")) Game::DisplayHints();
  });
}

void Game::OnDestroy() {
  // The flag keeps pin and unpin in balance: a screen destroyed before StartLevel has no level to
  // release.
  if (levelPinned_) LevelLoader::UnpinLevel(level);
  ReleaseScreen(this);
}

Game* Game::Play(engine::Engine& engine, const std::string& templateName, const classes::LevelPtr& level,
                 const char* who) {
  GameObject* screen = engine.Instantiate(templateName);
  if (!screen) return nullptr;  // the engine has logged why
  Game* game = screen->GetComponent<Game>();
  if (!game) {
    platform::LogError(std::string(who) + ": the template \"" + templateName + "\" has no Game");
    // The copy is useless without a Game, so it is removed before the caller gets null.
    engine.Destroy(screen);
    return nullptr;
  }
  game->StartLevel(level);
  return game;
}

// Null when the root has no loader, so callers must check the result.
LevelLoader* Game::Loader() const { return gameObject()->GetComponent<LevelLoader>(); }

// Labels are filled at once, but the level is not in play yet. The loader's callback leads either
// to SuccessLoad, which lays out the screen and starts the clock, or to FailLoad, which offers
// only to close it.
void Game::StartLevel(const classes::LevelPtr& level2) {
  // The callbacks below can run after the screen has been destroyed. They hold this reference and
  // test it, where a plain pointer would dangle.
  engine::Ref<Game> self(this);
  LoadingScreen::ShowWaiting([self](bool) {
    if (self) self->engine().Destroy(self->gameObject());
  });
  level = level2;
  // This level's pictures stay in memory while the screen shows it (released levels load
  // again from their cache files).
  LevelLoader::PinLevel(level);
  levelPinned_ = true;
  SetText(tmpLevel, platform::Loc().Get("Game/Level") + " " + std::to_string(level->ordre));
  if (auto cat = data::getCategoryWithId(level->category_id)) SetText(tmpTitle, cat->name);
  // The pictures stay hidden until SuccessLoad has given them their size, sprites and markers.
  if (image1) image1->gameObject()->SetActive(false);
  if (image2) image2->gameObject()->SetActive(false);
  ShowHintCount();
  LevelLoader* loaderComponent = Loader();
  if (!loaderComponent) {
    platform::LogError("Play screen: no LevelLoader on its root");
    // The waiting overlay is taken down before the error popup goes up, in the same order as after
    // a failed load.
    LoadingScreen::HideWaiting();
    FailLoad();
    return;
  }
  loaderComponent->LoadLevel(level, [self](bool ok) {
    if (!self) return;
    LoadingScreen::HideWaiting();
    if (ok) {
      platform::LogInfo("Level Ready");
      self->StartRoutine(self->SuccessLoad());
    } else {
      platform::LogInfo("Level Failed");
      self->FailLoad();
    }
  });
}

void Game::FailLoad() {
  engine::Ref<Game> self(this);
  // The popup's answer is ignored: whichever way it closes, the play screen goes with it.
  ErrorLoadPopup::Show("Level Loading", [self](bool) {
    if (self) self->engine().Destroy(self->gameObject());
  });
}

engine::Task Game::SuccessLoad() {
  co_await engine::NextFrame{};
  // A fresh record also empties the timings, which DisplayPoints then fills with one entry for
  // each place.
  tracking = classes::Tracking{};
  tracking.idLevel = level->id;
  tracking.dt = platform::DeviceInfo().Now();
  tracking.date = tracking.dt.Format();
  tracking.finished = 0;
  tracking.hints = 0;
  wrongTaps = 0;
  tracking.idUser = data::UserId();
  tracking.timings = {};
  tracking.time = 0;
  tracking.timingfound = "";
  DisplayResultList();
  // Must come before DisplayPoints and the zoom set-up, since both read the frame size that is set
  // here.
  DisplayImages();
  DisplayPoints();
  if (zoomView) {  // every level starts at 1x
    zoomView->frame = rectImage1->rect.size();
    zoomView->Reset();
  }
  PromptAtStart();
  routineCountDown = nullptr;
  // Find times count from fStart and the clock runs down to fOver. A start at 50 s puts the end at
  // 170 s with the 120 s allowed. Once inGame is true, Update runs the clock and Hint and EndLevel
  // respond.
  fStart = static_cast<float>(engine().time());
  inGame = true;
  fOver = static_cast<float>(engine().time()) + fTimeMax;
  PreLoadNextLevel();
  if (image1) image1->gameObject()->SetActive(true);
  if (image2) image2->gameObject()->SetActive(true);
  // Play does not wait for the server's answer. This must follow the reset of the record above,
  // which would otherwise wipe the session id.
  StartRoutine(StartTracking());
}

// Entry i of hintListResult belongs to place i of the level and keeps that index, even when
// LitDotsFirst moves the indicator on screen. Without the template or its parent the list stays
// empty, which ClickPoint allows for.
void Game::DisplayResultList() {
  hintListResult.clear();
  if (!rectResult || !parentResult) return;
  for (size_t i = 0; i < level->points.size(); ++i) {
    GameObject* r = engine().Copy(rectResult.get(), parentResult.get());
    r->SetAsLastSibling();
    r->rect.localScale = {1, 1, 1};
    r->SetActive(true);
    hintListResult.emplace_back(r->GetComponent<engine::Animator>());
  }
}

void Game::DisplayImages() {
  if (!rectMax || !rectImage1 || !rectImage2 || !image1 || !image2 || !level->image1 || !level->image2) return;
  engine::Vector2 zone = rectMax->rect.size();
  float W = zone.x, H = zone.y;
  float w1 = float(level->image1->width), h1 = float(level->image1->height);
  // Fits the first picture into the zone with its proportions kept: full width first, then full
  // height if that is too tall. A zone of 900 x 600 and a picture of 800 x 600 give 900 x 675,
  // which is too tall, so the result is 800 x 600. The second picture takes the same frame, so
  // that fractions of it mean the same spot on both.
  engine::Vector2 s{W, W * h1 / w1};
  if (H < s.y) s = {H * w1 / h1, H};
  rectImage1->rect.SetSize(s);
  rectImage2->rect.SetSize(s);
  // For a height of 600 the offsets are -340 here and 270 for the first picture. They differ by
  // the height plus 10, whatever the height is.
  rectImage2->rect.anchoredPosition = {0, -0.5f * s.y - 40};
  rectImage1->rect.anchoredPosition = {0, 0.5f * s.y - 30};
  auto t1 = level->image1, t2 = level->image2;
  image1->sprite = engine::Sprite::Create(t1, 0, 0, float(t1->width), float(t1->height), {0, 0});
  image2->sprite = engine::Sprite::Create(t2, 0, 0, float(t2->width), float(t2->height), {0, 0});
}

void Game::DisplayPoints() {
  // discovered and tracking.timings grow together, one entry per place, so one index serves both.
  // A timing of 0 stays for a place that is never found.
  discovered.clear();
  for (const Point& p : level->points) {
    tracking.timings.push_back(0);
    ShowPoint(&p);
    discovered.push_back(false);
  }
}

// Puts a tap area on each picture for the same place, so a tap on either one finds it. Markers are
// children of the images and therefore move with them.
void Game::ShowPoint(const Point* p) {
  if (!rectPoint || !image1 || !image2) return;
  engine::Vector2 frame = rectImage1->rect.size();
  float W1 = frame.x, H1 = frame.y;
  GameObject* m1 = engine().Copy(rectPoint.get(), image1->gameObject());
  GameObject* m2 = engine().Copy(rectPoint.get(), image2->gameObject());
  PlaceMark(m1, p, W1, H1);
  m2->rect.localScale = m1->rect.localScale;
  m2->rect.anchoredPosition = m1->rect.anchoredPosition;
  m2->rect.localEulerAngles = m1->rect.localEulerAngles;
  auto* img1 = m1->GetComponent<engine::Image>();
  // Squares and circles take both sides from the picture's width, and only rectangles use its
  // height. On an 800 x 600 frame, a size of 0.1 x 0.2 gives a square of 80 x 80 but a rectangle
  // of 80 x 120.
  switch (p->type) {
    case Point::PointType::Square:
      m1->rect.SetSize({p->size.x * W1, p->size.x * W1});
      if (img1) img1->sprite = sprSquare;
      break;
    case Point::PointType::Rectangle:
      m1->rect.SetSize({p->size.x * W1, p->size.y * H1});
      if (img1) img1->sprite = sprSquare;
      break;
    case Point::PointType::Circle: {
      m1->rect.SetSize({p->size.x * W1, p->size.x * W1});
      if (img1) img1->sprite = sprCircle;
      // Half the unscaled side, because CircleGraphic measures in the marker's own frame. A side
      // of 80 gives a radius of 40, so a tap 35 across and 35 up from the centre, about 49.5 away,
      // misses although it is inside the marker's rectangle.
      float radius = m1->rect.size().x * 0.5f;
      m1->AddComponent<CircleGraphic>()->Radius = radius;
      m2->AddComponent<CircleGraphic>()->Radius = radius;
      break;
    }
  }
  // The second marker can be sized only now, after the type has settled the first one's size.
  m2->rect.SetSize(m1->rect.size());
  if (auto* img2 = m2->GetComponent<engine::Image>(); img2 && img1) img2->sprite = img1->sprite;
  m1->SetActive(true);
  m2->SetActive(true);
  // The listener keeps the place's address, and iGetPointId compares addresses. The level's list
  // of points must therefore not be rebuilt or moved while its markers exist.
  for (GameObject* m : {m1, m2})
    if (auto* b = m->GetComponent<engine::Button>()) b->AddListener([this, p] { ClickPoint(p, false); });
}

void Game::DisplayHints() {
  if (Game* game = Screen<Game>()) game->ShowHintCount();
}

void Game::ShowHintCount() {
  if (!tHint) return;
  int hints = data::Hints();
  if (GameObject* amount = tHint->Find("Amount")) {
    amount->SetActive(hints > 0);
    if (GameObject* t = amount->Find("Text"))
      if (auto* label = t->GetComponent<engine::Text>()) label->text = std::to_string(hints);
  }
  if (GameObject* ads = tHint->Find("Ads")) ads->SetActive(hints == 0);
}

void Game::DestroyGame() {
  if (Game* game = Screen<Game>()) game->engine().Destroy(game->gameObject());
}

// ---- taps and finding

int Game::iGetPointId(const Point* p) const {
  // Places are matched by address, not by content: a copy of a Point gives -1, as does a place of
  // another level.
  if (!level) return -1;
  for (size_t i = 0; i < level->points.size(); ++i)
    if (&level->points[i] == p) return static_cast<int>(i);
  return -1;
}

bool Game::AllFound() const {
  // An empty list counts as all found, so on a level without places Hint does nothing.
  for (bool d : discovered)
    if (!d) return false;
  return true;
}

// The single path for finding a place, by a tap or by a hint. It records the time, lights the
// indicator, marks both pictures and ends the level after the last place.
void Game::ClickPoint(const Point* p, bool bHint) {
  int i = iGetPointId(p);
  if (i < 0 || i >= static_cast<int>(discovered.size())) return;
  // The zoom's double tap acts only on a tap that counted for nothing.
  if (zoomView && !bHint) zoomView->lastTapCounted = !discovered[i];
  // A found place's marker still takes taps. Leaving here keeps its first time and adds no second
  // mark.
  if (discovered[i]) {
    platform::LogInfo("Already discovered");
    return;
  }
  tracking.timings[i] = static_cast<float>(engine().time()) - fStart;
  // Must be set before LitDotsFirst and AllFound are called, as both read it.
  discovered[i] = true;
  PromptAfterFind();
  if (i < static_cast<int>(hintListResult.size()) && hintListResult[i]) {
    hintListResult[i]->SetTrigger("found");
    LitDotsFirst(i);
  }
  if (image1) ShowFound(p, image1->gameObject());
  if (image2) ShowFound(p, image2->gameObject());
  if (!AllFound()) {
    if (audioValid) audioValid->Play();
    return;
  }
  // After a tap the level ends at once. After a hint it ends two seconds later, with inGame still
  // true and the clock running, so whichever call of EndLevel comes first decides the result.
  if (bHint)
    Invoke([this] { GamOverAfterHint(); }, 2.0);
  else
    EndLevel(true);
}

// The row reads as a count: place i's indicator (lit by its trigger) moves left of every
// indicator still unlit, so the lit ones fill the row from the left whatever the order of finds.
void Game::LitDotsFirst(int i) {
  GameObject* lit = hintListResult[i] ? hintListResult[i]->gameObject() : nullptr;
  if (!lit || !parentResult) return;
  for (size_t k = 0; k < parentResult->ChildCount(); ++k) {
    GameObject* dot = parentResult->Child(k);
    if (dot == lit) return;  // already after the lit ones only
    // Children that are not indicators, such as the hidden template, match nothing and are passed
    // over. With places 0, 1, 2 and place 2 found first, the row becomes 2, 0, 1. Finding place 1
    // next passes the lit 2, stops at the unlit 0 and gives 2, 1, 0.
    for (size_t j = 0; j < hintListResult.size(); ++j)
      if (hintListResult[j] && hintListResult[j]->gameObject() == dot && !discovered[j]) {
        lit->SetSiblingIndex(static_cast<int>(k));
        return;
      }
  }
}

// Squares share the rectangle's template. The new mark is returned so that ShowMissed can recolour
// it and add its sign, or null when the template or the frame is absent.
GameObject* Game::ShowFound(const Point* p, GameObject* parent) {
  const engine::Ref<GameObject>& tpl = p->type == Point::PointType::Circle ? rectCircleFound : rectRectangleFound;
  if (!tpl || !rectImage1) return nullptr;
  engine::Vector2 frame = rectImage1->rect.size();
  float W1 = frame.x, H1 = frame.y;
  GameObject* mark = engine().Copy(tpl.get(), parent);
  PlaceMark(mark, p, W1, H1);
  // The same size rules as in ShowPoint. The two must change together, or the mark no longer
  // covers the area that was tapped.
  switch (p->type) {
    case Point::PointType::Square:
    case Point::PointType::Circle: mark->rect.SetSize({p->size.x * W1, p->size.x * W1}); break;
    case Point::PointType::Rectangle: mark->rect.SetSize({p->size.x * W1, p->size.y * H1}); break;
  }
  mark->SetActive(true);
  return mark;
}

void Game::SetLocationTarget(float x, float y) {
  platform::LogInfo("GET HIT " + platform::FormatFloat(x) + " -> " + platform::FormatFloat(y));
  // References rather than pointers, because the marks may be gone by the time the timer below
  // removes them.
  std::vector<engine::Ref<GameObject>> marks;
  if (rectWrong) {
    for (auto& picture : {image1, image2}) {
      if (!picture) continue;
      GameObject* mark = engine().Copy(rectWrong.get(), picture->gameObject());
      mark->rect.localScale = {1, 1, 1};
      mark->rect.anchoredPosition = {x, y};
      mark->SetActive(true);
      marks.emplace_back(mark);
    }
  }
  // Restart the penalty cue so that its animation plays from the start.
  if (tmpTimer)
    if (GameObject* malus = tmpTimer->gameObject()->Find("Malus")) {
      malus->SetActive(false);
      malus->SetActive(true);
    }
  // The penalty moves the deadline: 100 s left become 70. With 20 s left it falls 10 s into the
  // past, and the next Update ends the level as lost.
  fOver -= 30;
  ++wrongTaps;
  if (zoomView) zoomView->lastTapCounted = true;
  if (audioFail) audioFail->Play();
  PromptAfterWrongTap();
  Invoke(
      [this, marks] {
        for (auto& m : marks)
          if (m) engine().Destroy(m.get());
      },
      2.0);
}

// ---- clock, hints and end

void Game::Update() {
  // Back from the background with a level in play: it waits under the pause overlay.
  if (engine().backgroundCount() != backgroundSeen_) {
    // Stored before pausing, so one return from the background pauses once and not on every frame.
    backgroundSeen_ = engine().backgroundCount();
    Pause();
  }
  AfterPauseSettings();
  if (inGame && !paused_) {
    int s = static_cast<int>(fOver - static_cast<float>(engine().time()));  // truncated toward zero
    // Because of the truncation, -0.4 still counts as 0. The timer stands at zero until the
    // deadline is a full second past, and only then is the level lost.
    if (s < 0) {
      EndLevel(false);
    } else {
      // 95 seconds left show as "01 : 35".
      SetText(tmpTimer, D2(s / 60) + " : " + D2(s % 60));
    }
    // inGame is tested again because EndLevel may just have cleared it. The stored routine keeps
    // the countdown from starting anew on each frame.
    if (inGame && s <= 5 && !routineCountDown) {
      routineCountDown = StartRoutine(FinalCountdown());
    }
    // With no hints in stock, a press can only lead to a rewarded video, so the button follows
    // whether one is ready.
    if (data::Hints() == 0 && tHint)
      if (auto* b = tHint->GetComponent<engine::Button>()) b->interactable = AdManager::bRewardedReady();
  }
  // Outside the test above, so both counts stay current while paused and after the level has
  // ended.
  SetText(tmpKeys, std::to_string(data::Keys()));
  SetText(tmpHints, std::to_string(data::Hints()));
}

// Six beeps a second apart match the timer's 5, 4, 3, 2, 1 and 0. EndLevel stops the routine when
// the level ends sooner.
engine::Task Game::FinalCountdown() {
  for (int i = 0; i < 6; ++i) {
    if (audioBip) audioBip->Play();
    co_await engine::Seconds{1.0};
  }
}

void Game::Hint() {
  // The second test covers the two seconds after a hint has shown the last place: the level is
  // still in play then, and a hint would be spent for nothing.
  if (!inGame || AllFound()) return;
  if (data::Hints() > 0) {
    data::HintChanged(-1);
    ShowHint();
  } else {
    // This path takes nothing from the stock. The video can outlast the screen, hence the
    // reference.
    engine::Ref<Game> self(this);
    AdManager::ShowRewarded([self](bool watched) {
      if (!self) return;
      if (watched)
        self->ShowHint();
      else
        platform::LogInfo("Video not ready");
    });
  }
}

void Game::ShowHint() {
  // Counts hints from the stock and from videos alike. The total goes to the server and into the
  // stars.
  tracking.hints += 1;
  if (!level) return;
  for (size_t i = 0; i < discovered.size(); ++i) {
    // The first unfound place in the level's order is shown: with only place 0 found, that is
    // place 1.
    if (!discovered[i]) {
      ClickPoint(&level->points[i], true);
      RevealPlace(&level->points[i]);
      return;
    }
  }
}

void Game::GamOverAfterHint() { EndLevel(true); }

void Game::EndLevel(bool result) {
  // Only the first call counts. A delayed win after a hint finds inGame already false if time ran
  // out meanwhile.
  if (!inGame) return;
  inGame = false;
  HidePrompt();
  std::string counter;
  int missed = 0;
  if (result) {
    tracking.finished = 1;
    // Set only on a win. After a loss the time sent stays at the 0 set in SuccessLoad.
    tracking.time = static_cast<float>(engine().time()) - fStart;
    counter = "Level_done";
  } else {
    SetText(tmpTimer, "00:00");
    missed = options::OptionOn(options::Option::Answers) ? ShowMissed() : 0;
    data::EventManager("LevelFailed");
    counter = "Level_fail";
  }
  data::IncreaseAmountForPushTrigger(counter);
  // Must follow the branch above, because it sends the finished flag and the time as they stand
  // now.
  SaveToDtb();
  classes::CategoryPtr category = data::getCategoryWithId(level->category_id);
  // Asked before the end screen is made and again after it. The celebration shows only if the
  // answer turned from no to yes, so replaying a level in a completed category does not bring it
  // back.
  bool wasComplete = celebration::CategoryComplete(category);
  if (GameObject* screen = engine().Instantiate(templateGameOver)) {
    if (auto* over = screen->GetComponent<GameOver>()) {
      over->ShowGameOver(level, result);
      if (!result && missed > 0) answers::AddShowDifferences(*over);
      if (result) over->ShowStars(StarsEarned(wrongTaps, tracking.hints, tracking.time));
      if (result) daily::NoteVictory(level);
      if (result && !wasComplete && celebration::CategoryComplete(category))
        celebration::ShowCategoryComplete(screen, category);
    } else
      platform::LogError("The end-of-level template has no GameOver");
  }
  if (routineCountDown) StopRoutine(routineCountDown);
}

void Game::PreLoadNextLevel() {
  auto cat = data::getCategoryWithId(level->category_id);
  if (!cat) return;
  auto& list = cat->levels;
  // Stopping one short of the end means the last level has nothing to preload: in a list A, B, C,
  // playing A loads B and playing C loads nothing.
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    if (list[i] == level) {
      // The result is ignored, so a failed preload neither shows an error nor disturbs the level
      // in play.
      if (LevelLoader* l = Loader()) l->LoadLevel(list[i + 1], [](bool) {});
      return;
    }
  }
}

void Game::ClickShop() { Shop::ShowShop(); }

// ---- tracking

namespace {

double RequestTimeout() {
  return platform::GameSettings().GetDouble("request_timeout", platform::kDefaultRequestTimeoutSeconds);
}

// The update posts still in flight, oldest first.
std::deque<platform::HttpRequestPtr>& TrackingUpdates() {
  // Shared by all play screens and kept after they close, so updates from earlier levels count
  // toward the limit too.
  static std::deque<platform::HttpRequestPtr> updates;
  return updates;
}

}  // namespace

engine::Task Game::StartTracking() {
  platform::Form form;
  form.AddField("userId", data::UserId());
  platform::LogInfo("Tracking level id " + std::to_string(level->id) + " - " + data::UserId());
  form.AddField("levelId", std::to_string(level->id));
  platform::HttpRequestPtr request = platform::HttpClient().PostForm(
      platform::GameSettings().Address("tracking_base_url", "Tavrin/plomvex/startsession.php"), form, RequestTimeout());
  // Gives the request back however the coroutine ends, including the early return below.
  platform::ReleaseWhenDone release(platform::HttpClient(), request);
  co_await request;
  if (request->networkError() || request->httpError()) {
    platform::LogWarning(request->error());
    tracking.id = 0;
  } else {
    platform::LogInfo(request->text());
    auto id = platform::ParseInt32(request->text());
    // An answer that is not a number leaves the id as it was.
    if (!id) co_return;
    tracking.id = *id;
  }
  platform::LogInfo("Tracking id " + std::to_string(tracking.id));
}

void Game::SaveToDtb() {
  std::vector<std::string> formatted;
  // "F1" in the device's locale: a French device sends "12,3".
  const platform::Device& device = platform::DeviceInfo();
  // One entry per place in the level's order, not in order of finding. Places found at 12.34 s and
  // 40.06 s with an unfound one between them give "12.3", "0.0", "40.1" where the decimal sign is
  // a point. They are sent as strings, since a decimal comma is not valid in a JSON number.
  for (float t : tracking.timings) formatted.push_back(device.FormatFixedLocal(t, 1));
  tracking.timingfound = JsonHelper::ToJson(formatted);
  platform::Form form;
  form.AddField("sessionId", std::to_string(tracking.id));
  form.AddField("hints", std::to_string(tracking.hints));
  form.AddField("finished", std::to_string(tracking.finished));
  form.AddField("time", device.FormatFixedLocal(tracking.time, 1));
  form.AddField("timingfound", tracking.timingfound);
  std::deque<platform::HttpRequestPtr>& updates = TrackingUpdates();
  // Answered posts are cleared first, so only those still waiting count toward the limit.
  std::erase_if(updates, [](const platform::HttpRequestPtr& r) { return r->isDone(); });
  // Makes room for the new post: with four waiting, the oldest goes, three remain and the new one
  // makes four again.
  while (updates.size() >= kMaxTrackingPosts) {
    platform::LogWarning("Tracking: an earlier session update is still unanswered; it is dropped");
    platform::HttpClient().Release(updates.front());
    updates.pop_front();
  }
  updates.push_back(platform::HttpClient().PostForm(
      platform::GameSettings().Address("tracking_base_url", "Tavrin/plomvex/updatesession.php"), form,
      RequestTimeout()));
}

void Game::ReadLayout(const platform::Json& f, engine::LayoutReader& r) {
  engine::ReadField(f, "templateGameOver", templateGameOver, &r);
  std::string name;
  // The sprite is looked up only when the layout names one. The same string is reused for both
  // fields.
  if (engine::ReadField(f, "sprSquare", name, &r)) sprSquare = r.Sprite(name);
  if (engine::ReadField(f, "sprCircle", name, &r)) sprCircle = r.Sprite(name);
}
