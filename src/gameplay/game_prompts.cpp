// One-line prompts for a first-time player: what to do on the first level ever played (until
// the first find), and why 30 seconds went on the first wrong tap ever. Each is shown once per
// player, as a card in the header over the category's name and level number (never over a
// picture), fading in, and out when it goes by itself.
#include <algorithm>

#include "data/player_options.h"
#include "gameplay/game.h"
#include "services/context.h"

using engine::GameObject;

namespace {
constexpr double kWrongTapPromptSeconds = 3;
constexpr float kFadeSeconds = 0.25f;
const engine::Color kCard{0.16f, 0.2f, 0.34f, 1};
}  // namespace

void Game::ShowPrompt(const std::string& text) {
  GameObject* header = gameObject()->Find("Safe/Header");
  if (!header) return;
  if (!prompt) {
    GameObject* pill = engine().CreateObject("FirstTimePrompt", header);
    auto* back = pill->AddComponent<engine::Image>();
    back->sprite = engine().sprites().Get("ui/panel", platform::Assets());
    back->type = engine::Image::Type::Sliced;
    back->sliceScale = 0.5f;
    back->color = kCard;
    back->raycastTarget = false;
    GameObject* line = engine().CreateObject("Text", pill);
    line->rect.anchorMin = {0, 0};
    line->rect.anchorMax = {1, 1};
    line->rect.sizeDelta = {-30, 0};
    auto* label = line->AddComponent<engine::Text>();
    label->fontSize = 42;
    label->bold = true;
    label->color = {1, 1, 1, 1};
    prompt = engine::Ref<GameObject>(pill);
  }
  // Over the title and the level number, from the hint and key counts to the shop button.
  prompt->rect.anchorMin = prompt->rect.anchorMax = {0.5f, 1};
  prompt->rect.pivot = {0.5f, 1};
  prompt->rect.anchoredPosition = {0, -12};
  prompt->rect.sizeDelta = {640, 116};
  if (GameObject* title = header->Find("Title")) {
    prompt->rect.anchorMin = prompt->rect.anchorMax = title->rect.anchorMin;
    prompt->rect.anchoredPosition = {title->rect.anchoredPosition.x, title->rect.anchoredPosition.y + 6};
  }
  if (auto* label = prompt->Find<engine::Text>("Text")) label->text = text;
  prompt->SetAsLastSibling();
  prompt->SetActive(true);
  if (promptFade_) StopRoutine(promptFade_);
  promptFade_ = StartRoutine(FadePrompt(0, 1, false));
  ++promptShown;
}

void Game::HidePrompt() {
  if (promptFade_) StopRoutine(promptFade_);
  if (prompt) prompt->SetActive(false);
}

engine::Task Game::FadePrompt(float from, float to, bool hideAtEnd) {
  for (float t = 0;; t += static_cast<float>(engine().deltaTime())) {
    float k = std::min(1.f, t / kFadeSeconds);
    float a = from + (to - from) * k;
    if (!prompt) co_return;
    if (auto* back = prompt->GetComponent<engine::Image>()) back->color.a = kCard.a * a;
    if (auto* label = prompt->Find<engine::Text>("Text")) label->color.a = a;
    if (k >= 1) break;
    co_await engine::NextFrame{};
  }
  if (hideAtEnd && prompt) prompt->SetActive(false);
}

void Game::PromptAtStart() {
  if (options::PromptSeen(options::Prompt::FindThem) || !level || level->points.empty()) return;
  std::string text = platform::Loc().Get("Game/FindPrompt");
  if (auto at = text.find("{0}"); at != std::string::npos) text.replace(at, 3, std::to_string(level->points.size()));
  ShowPrompt(text);
  findPromptUp_ = true;
}

void Game::PromptAfterFind() {
  if (!findPromptUp_) return;
  findPromptUp_ = false;
  options::SetPromptSeen(options::Prompt::FindThem);
  HidePrompt();
}

void Game::PromptAfterWrongTap() {
  if (options::PromptSeen(options::Prompt::WrongTap)) return;
  options::SetPromptSeen(options::Prompt::WrongTap);
  findPromptUp_ = false;  // it takes the line; the find prompt does not come back
  ShowPrompt(platform::Loc().Get("Game/WrongTapPrompt"));
  int shown = promptShown;
  // It fades out over its last moment, and is gone at its time.
  Invoke(
      [this, shown] {
        if (promptShown != shown) return;
        if (promptFade_) StopRoutine(promptFade_);
        promptFade_ = StartRoutine(FadePrompt(1, 0, false));
      },
      kWrongTapPromptSeconds - kFadeSeconds);
  Invoke(
      [this, shown] {
        if (promptShown == shown) HidePrompt();
      },
      kWrongTapPromptSeconds);
}
