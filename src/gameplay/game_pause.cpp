// A hint's place brought into view, and the pause of a level: the button in the header, the overlay that hides the pictures, and
// what resuming and leaving do. Paused time is no time of the level: on resume the clock's
// end and start move on by it, and the play screen's timers (the delayed victory after a hint,
// the wrong-tap marks, the countdown's beeps) keep the time they had left.
#include "gameplay/game.h"

#include <algorithm>
#include <cmath>

#include "gameplay/picture_zoom.h"
#include "screens/category_screen.h"
#include "screens/settings_panel.h"
#include "services/context.h"
#include "ui/overlay_kit.h"

using engine::GameObject;

void Game::AddPauseButton() {
  GameObject* header = gameObject()->Find("Safe/Header");
  GameObject* pill = header ? header->Find("TimerPill") : nullptr;
  if (!pill || header->Find("PauseButton")) return;
  // Beside the clock, on its left, at the clock's height.
  engine::Vector2 pillSize = pill->rect.size();
  float side = pillSize.y;
  GameObject* button = overlay::Panel(engine(), "PauseButton", header,
                                      {pill->rect.anchoredPosition.x - pillSize.x * 0.5f - 24 - side * 0.5f,
                                       pill->rect.anchoredPosition.y - pillSize.y * 0.5f},
                                      {side, side}, overlay::kPanel, true);
  button->rect.anchorMin = button->rect.anchorMax = pill->rect.anchorMin;
  for (float x : {-11.f, 11.f}) {  // the two bars of a pause sign
    GameObject* bar = engine().CreateObject("Bar", button);
    bar->rect.anchoredPosition = {x, 0};
    bar->rect.sizeDelta = {12, side * 0.46f};
    auto* img = bar->AddComponent<engine::Image>();
    img->color = overlay::kWhite;
    img->raycastTarget = false;
  }
  engine::Ref<Game> self(this);
  button->AddComponent<engine::Button>()->AddListener([self] {
    if (self) self->Pause();
  });
  pauseButton_ = engine::Ref<GameObject>(button);
}

void Game::Pause() {
  if (!inGame || paused_) return;
  paused_ = true;
  pausedAt_ = engine().time();
  engine().HoldTimersOf(gameObject());
  platform::LogInfo("Level paused");
  ShowPauseOverlay();
}

void Game::Resume() {
  if (!paused_) return;
  paused_ = false;
  float away = static_cast<float>(engine().time() - pausedAt_);
  fOver += away;
  fStart += away;
  engine().ReleaseTimersOf(gameObject());
  if (pauseOverlay_) pauseOverlay_->SetActive(false);
  platform::LogInfo("Level resumed");
}

void Game::LeaveLevel() {
  // No result: the level is not finished, no key is paid, no failure is counted and the play
  // session gets no update (the studio reads a session without one as a quit).
  inGame = false;
  paused_ = false;
  engine().ReleaseTimersOf(gameObject());
  platform::LogInfo("Level left from the pause");
  CategoryScreen::RefreshScreen();
  engine().Destroy(gameObject());
}

// The settings opened from the pause have closed: the overlay is made again, in the language
// now chosen.
void Game::AfterPauseSettings() {
  if (!settingsFromPause_) return;
  GameObject* panel = gameObject()->Find("SettingsPanel");
  if (panel && panel->activeSelf()) return;
  settingsFromPause_ = false;
  if (paused_) ShowPauseOverlay();
}

void Game::ShowPauseOverlay() {
  engine::Engine& e = engine();
  if (pauseOverlay_) e.Destroy(pauseOverlay_.get());  // made again: the language may have changed
  auto& loc = platform::Loc();
  // Nearly opaque: a paused level is no time to look for differences.
  GameObject* dim = overlay::Dim(e, "PauseOverlay", gameObject(), {0.03f, 0.04f, 0.09f, 0.985f});
  GameObject* box = overlay::Panel(e, "Box", dim, {0, 0}, {760, 820}, overlay::kPanel, true);
  GameObject* title = e.CreateObject("Title", box);
  title->rect.anchoredPosition = {0, 300};
  title->rect.sizeDelta = {700, 110};
  overlay::Label(e, title, loc.Get("Pause/Title"), 68, true);
  engine::Ref<Game> self(this);
  GameObject* resume = overlay::Action(e, "ResumeButton", box, {0, 140}, {560, 130}, overlay::kAccent,
                                       loc.Get("Pause/Resume"), [self] {
                                         if (self) self->Resume();
                                       });
  resume->AddComponent<engine::BackKey>();
  overlay::Action(e, "SettingsButton", box, {0, -20}, {560, 130}, overlay::kMuted, loc.Get("Pause/Settings"), [self] {
    if (!self) return;
    settings_panel::Open(self->gameObject());
    self->settingsFromPause_ = true;
  });
  overlay::Action(e, "MenuButton", box, {0, -180}, {560, 130}, overlay::kMuted, loc.Get("Pause/Menu"), [self] {
    if (self) self->LeaveLevel();
  });
  GameObject* note = e.CreateObject("Note", box);
  note->rect.anchoredPosition = {0, -325};
  note->rect.sizeDelta = {700, 100};
  overlay::Label(e, note, loc.Get("Pause/MenuNote"), 36)->color = {0.75f, 0.78f, 0.86f, 1};
  dim->SetAsLastSibling();
  pauseOverlay_ = engine::Ref<GameObject>(dim);
}

// ---- a hint's place in view

namespace {
constexpr float kPanSeconds = 0.4f;
}

void Game::RevealPlace(const classes::Point* p) {
  if (!zoomView || !p || !rectImage1) return;
  engine::Vector2 frame = rectImage1->rect.size();
  engine::Vector2 at{p->position.x * frame.x, p->position.y * frame.y};
  float w = p->size.x * frame.x, h = p->type == classes::Point::PointType::Rectangle ? p->size.y * frame.y : w;
  engine::Vector2 half{0.5f * w * std::abs(p->scale.x), 0.5f * h * std::abs(p->scale.y)};
  if (p->rotation.z != 0) half.x = half.y = std::max(half.x, half.y) * 1.4143f;  // turned: its whole circle
  zoomView->frame = frame;
  float toZoom;
  engine::Vector2 toPan;
  zoomView->ViewOf(at, half, toZoom, toPan);
  if (toZoom == zoomView->zoom && toPan.x == zoomView->pan.x && toPan.y == zoomView->pan.y) return;
  if (revealRoutine_) StopRoutine(revealRoutine_);
  revealRoutine_ = StartRoutine(PanTo(toZoom, toPan));
}

// A short, eased move of both pictures to the view that shows the place.
engine::Task Game::PanTo(float toZoom, engine::Vector2 toPan) {
  float fromZoom = zoomView->zoom;
  engine::Vector2 fromPan = zoomView->pan;
  for (float t = 0; t < kPanSeconds;) {
    co_await engine::NextFrame{};
    if (!zoomView) co_return;
    t += static_cast<float>(engine().deltaTime());
    float k = std::min(1.f, t / kPanSeconds);
    k = k * k * (3 - 2 * k);
    zoomView->Set(fromZoom + (toZoom - fromZoom) * k, fromPan + (toPan - fromPan) * k);
  }
}
