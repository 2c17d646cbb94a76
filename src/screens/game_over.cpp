// The end-of-level screen: set-up of its two popups, the victory record and reward, the
// plain video after a victory, and the buttons that lead on.
#include "screens/game_over.h"

#include <algorithm>

#include "data/data.h"
#include "data/player_options.h"
#include "foundation/log.h"
#include "gameplay/game.h"
#include "monetisation/ad_manager.h"
#include "monetisation/shop.h"
#include "screens/category_screen.h"
#include "services/context.h"
#include "ui/overlay_kit.h"
#include "services/sync_point.h"

namespace {

constexpr double kPlainVideoDelaySeconds = 1.0;
constexpr int kVictoriesPerPlainVideo = 3;

// One button of a popup: its path under the screen root, its action and its caption's term.
struct ButtonSpec {
  const char* path;
  void (GameOver::*action)();
  const char* captionTerm;
};

const ButtonSpec kButtons[] = {
    {"PopupVictory/MenuButton", &GameOver::Menu, "GameOver/Menu"},
    {"PopupVictory/NextButton", &GameOver::Next, "GameOver/Next"},
    {"PopupVictory/ShopButton", &GameOver::GoToShop, "GameOver/Shop"},
    {"PopupVictory/DoubleButton", &GameOver::DoubleIt, "GameOver/Double"},
    {"PopupFailed/MenuButton", &GameOver::Menu, "GameOver/Menu"},
    {"PopupFailed/RetryButton", &GameOver::Next, "GameOver/Retry"},
    {"PopupFailed/ShopButton", &GameOver::GoToShop, "GameOver/Shop"},
    {"PopupFailed/SkipButton", &GameOver::Skip, "GameOver/Skip"},
};

// Popup titles, localised like the captions.
const std::pair<const char*, const char*> kTitles[] = {
    {"PopupVictory/Ribbon/Title", "GameOver/Victory"},
    {"PopupFailed/Ribbon/Title", "GameOver/Failed"},
};

// Records the level as finished and stores the list (the list keeps every entry appended).
void AddFinished(const classes::LevelPtr& level) {
  data::LevelFinished().push_back(level);
  data::SaveLevelFinished();
}

constexpr engine::Color kStarEarned{1.0f, 0.82f, 0.4f, 1};    // the gold of the icons
constexpr engine::Color kStarMissed{0.85f, 0.87f, 0.92f, 1};  // a pale grey on the white panel

}  // namespace

int StarsEarned(int wrongTaps, int hints, float seconds) {
  int stars = 3 - std::max(0, wrongTaps) - std::max(0, hints) - (seconds > GameOver::kFastSeconds ? 1 : 0);
  return std::clamp(stars, 1, 3);
}

void GameOver::ShowStars(int count) {
  stars = std::clamp(count, 0, 3);
  if (!tVictory) return;
  for (int i = 0; i < 3; ++i)
    if (auto* star = tVictory->Find<engine::Image>("Stars/Star" + std::to_string(i + 1)))
      star->color = i < stars ? kStarEarned : kStarMissed;
  if (!options::PromptSeen(options::Prompt::StarsRule)) {
    options::SetPromptSeen(options::Prompt::StarsRule);
    ShowStarsRule();
  }
}

// Once, at the player's first victory: what the stars count, on a card below the popup.
void GameOver::ShowStarsRule() {
  if (!tVictory || tVictory->Find("StarsRule")) return;
  engine::Engine& e = engine();
  engine::GameObject* card = overlay::Panel(e, "StarsRule", tVictory.get(), {0, -24}, {880, 170}, overlay::kPanel, false);
  card->rect.anchorMin = card->rect.anchorMax = {0.5f, 0};
  card->rect.pivot = {0.5f, 1};
  overlay::Label(e, card, platform::Loc().Get("GameOver/StarsRule"), 38);
}

// After a watched double video: the badge shows the total paid, and the popup closes up the
// room the hidden button leaves.
void GameOver::ShowDoublePaid() {
  if (!tVictory) return;
  engine::GameObject* button = tVictory->Find("DoubleButton");
  if (!button || !button->activeSelf()) return;
  float room = button->rect.size().y + 30;  // the button and the gap above it
  button->SetActive(false);
  if (auto* amount = tVictory->Find<engine::Text>("Reward/Amount")) amount->text = "+2";
  engine::Vector2 size = tVictory->rect.size();
  tVictory->rect.SetSize({size.x, size.y - room});
}

void GameOver::Awake() {
  engine::GameObject* root = gameObject();
  tVictory = root->Require<engine::GameObject>("PopupVictory");
  tFailed = root->Require<engine::GameObject>("PopupFailed");
  tmpLevelSucess = root->Find<engine::Text>("PopupVictory/LevelText");
  tmpLevelFailed = root->Find<engine::Text>("PopupFailed/LevelText");

  platform::Localisation& loc = platform::Loc();
  for (const ButtonSpec& entry : kButtons) {
    auto* button = root->Require<engine::Button>(entry.path);
    if (!button) continue;
    button->AddListener([this, action = entry.action] { (this->*action)(); });
    if (auto* caption = button->gameObject()->Find<engine::Text>("Caption")) caption->text = loc.Get(entry.captionTerm);
  }
  for (const auto& [path, term] : kTitles)
    if (auto* title = root->Find<engine::Text>(path)) title->text = loc.Get(term);
}

void GameOver::ShowGameOver(const classes::LevelPtr& level2, bool success) {
  gameObject()->SetActive(true);
  level = level2;
  if (tFailed) tFailed->SetActive(!success);
  if (tVictory) tVictory->SetActive(success);
  if (!level) {
    platform::LogError("GameOver.ShowGameOver: no level");
    return;
  }
  category = data::getCategoryWithId(level->category_id);
  size_t count = category ? category->levels.size() : 0;
  std::string text = "Level " + std::to_string(level->ordre) + "/" + std::to_string(count);
  if (success) {
    platform::LogInfo("SUCCESS");
    if (auto* sound = gameObject()->Find<engine::SoundSource>("WinSound")) sound->Play();
    // The level finished and its key are stored together: a kill or a full disk between the
    // two would leave a finished level whose key can never be earned again.
    bool stored = data::SaveTogether([&] {
      AddFinished(level);
      platform::SyncPoint("victory.inside");
      data::KeyChanged(1);
    });
    if (!stored) platform::LogError("Victory not stored: level " + std::to_string(level->id));
    platform::SyncPoint("victory.after");
    if (tmpLevelSucess) tmpLevelSucess->text = text;
    // Scheduled on this screen: leaving it within the delay drops the call.
    Invoke([this] { ShowAds(); }, kPlainVideoDelaySeconds);
  } else {
    if (tmpLevelFailed) tmpLevelFailed->text = text;
  }
}

void GameOver::ShowAds() {
  if (!data::ListPackPurchased().empty()) return;  // buyers never get plain videos
  int& count = data::LevelWithoutAds();
  ++count;
  if (count >= kVictoriesPerPlainVideo) {
    // A rewarded advert on screen (the player tapped "Double" at once) comes first: the plain
    // video is dropped and the count kept, so the next victory shows it.
    if (AdManager::bRewardedShowing()) {
      platform::LogInfo("Plain video dropped: a rewarded advert is on screen");
      return;
    }
    count = 0;
    AdManager::ShowVideoAds();
  }
}

void GameOver::CleanScreens() {
  CategoryScreen::RefreshScreen();
  Game::DestroyGame();
  // At the end of the frame: the caller may still read this screen's fields.
  engine().Destroy(gameObject());
}

void GameOver::Menu() { CleanScreens(); }

void GameOver::Next() {
  CleanScreens();
  classes::LevelPtr next = data::getNextLevelInCategory(category);
  if (!next) return;  // the category is complete: the player is on the menu
  Game::Play(engine(), GameTemplate, next, "GameOver");
}

void GameOver::GoToShop() { Shop::ShowShop(); }

void GameOver::DoubleIt() {
  engine::Ref<GameOver> screen(this);
  AdManager::ShowRewarded([screen](bool watched) {
    GameOver* self = screen.get();
    if (!self) return;  // the screen is gone: nothing to pay into
    if (!watched) {
      platform::LogInfo("Video not ready");
      return;
    }
    data::KeyChanged(1);
    self->ShowDoublePaid();
  });
}

void GameOver::Skip() {
  engine::Ref<GameOver> screen(this);
  AdManager::ShowRewarded([screen](bool watched) {
    GameOver* self = screen.get();
    if (!self) return;
    if (!watched) {
      platform::LogInfo("Video not ready");
      return;
    }
    if (self->level) AddFinished(self->level);
    self->Next();
  });
}

void GameOver::ReadLayout(const platform::Json& f, engine::LayoutReader& r) {
  engine::ReadField(f, "GameTemplate", GameTemplate, &r);
}
