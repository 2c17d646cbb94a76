// One-line prompts above the pictures for a first-time player: what to do on the first level
// ever played (until the first find), and why 30 seconds went on the first wrong tap ever.
// Each is shown once per player.
#include <algorithm>

#include "data/player_options.h"
#include "gameplay/game.h"
#include "services/context.h"

using engine::GameObject;

namespace {
constexpr double kWrongTapPromptSeconds = 3;
}

void Game::ShowPrompt(const std::string& text) {
  if (!rectImage1) return;
  GameObject* safe = rectImage1->parent();
  if (!prompt) {
    GameObject* pill = engine().CreateObject("FirstTimePrompt", safe);
    auto* back = pill->AddComponent<engine::Image>();
    back->color = {0.04f, 0.06f, 0.12f, 0.8f};
    back->raycastTarget = false;
    GameObject* line = engine().CreateObject("Text", pill);
    line->rect.anchorMin = {0, 0};
    line->rect.anchorMax = {1, 1};
    line->rect.sizeDelta = {0, 0};
    auto* label = line->AddComponent<engine::Text>();
    label->fontSize = 44;
    label->bold = true;
    label->color = {1, 1, 1, 1};
    prompt = engine::Ref<GameObject>(pill);
  }
  // Along the top edge of the upper picture, over it: it takes no taps.
  engine::Vector2 s = rectImage1->rect.size();
  prompt->rect.sizeDelta = {std::min(s.x, 980.f), 76};
  prompt->rect.anchoredPosition = {0, rectImage1->rect.anchoredPosition.y + s.y * 0.5f - 50};
  if (auto* label = prompt->Find<engine::Text>("Text")) label->text = text;
  prompt->SetAsLastSibling();
  prompt->SetActive(true);
  ++promptShown;
}

void Game::HidePrompt() {
  if (prompt) prompt->SetActive(false);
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
  Invoke(
      [this, shown] {
        if (promptShown == shown) HidePrompt();
      },
      kWrongTapPromptSeconds);
}
