// The category menu: list build, entry marks, unlocking with keys, starting a category's next
// level, the live counters and the rating prompt.
//
// Index: singleton and entry points · list build and entries · category status · taps ·
// rating · layout fields and method registration
#include "screens/category_screen.h"
#include "screens/celebration.h"
#include "screens/daily_puzzle.h"
#include "screens/settings_panel.h"

#include <algorithm>

#include "data/data.h"
#include "foundation/log.h"
#include "gameplay/game.h"
#include "monetisation/shop.h"
#include "screens/special.h"
#include "services/context.h"
#include "ui/error_load_popup.h"
#include "ui/screen_singleton.h"

namespace {

constexpr const char* kContentPath = "Safe/Scroll View/Viewport/Content";
constexpr const char* kEntryTemplate = "Entry";
constexpr const char* kRateShownKey = "RateFeedbackShown";
constexpr int kRatePanelSiblingIndex = 5;
constexpr size_t kFinishedLevelsBeforeRating = 2;  // the prompt opens from the third

template <class T>
bool Has(const IdentityList<T>& list, const std::shared_ptr<T>& item) {
  return list.Contains(item);
}

void SetShown(engine::GameObject* root, const char* path, bool shown) {
  if (engine::GameObject* o = root->Find(path)) o->SetActive(shown);
}

}  // namespace

// ---- singleton and entry points

void CategoryScreen::RefreshScreen() {
  CategoryScreen* menu = Screen<CategoryScreen>();
  if (!menu) {
    platform::LogWarning("CategoryScreen.RefreshScreen: there is no category screen");
    return;
  }
  menu->RefreshEntries();
}

void CategoryScreen::Awake() {
  if (!ClaimScreenSingleton(this)) return;
  Startt();
  settings_panel::AddGear(gameObject());
  daily::AddButton(gameObject());
}

void CategoryScreen::Update() {
  // The counters follow every change of the stocks without being told.
  if (tmpHints) tmpHints->text = std::to_string(data::Hints());
  if (tmpKeys) tmpKeys->text = std::to_string(data::Keys());
}

void CategoryScreen::ClickShop() { Shop::ShowShop(); }

// ---- list build and entries

void CategoryScreen::Startt() {
  parent = gameObject()->Find(kContentPath);
  if (!parent) {
    platform::LogError(std::string("CategoryScreen: no list container at ") + kContentPath);
    return;
  }
  child = parent->Find(kEntryTemplate);
  if (!child) {
    platform::LogError(std::string("CategoryScreen: no entry template \"") + kEntryTemplate + "\" in the list");
    return;
  }
  child->SetActive(false);
  // The list shows only the rows in view, spaced as the content's layout group spaces them;
  // the group itself stands down, since the list places its rows.
  listed_ = data::Categories();
  auto* list = parent->AddComponent<engine::RecycledList>();
  if (auto* group = parent->GetComponent<engine::LayoutGroup>()) {
    list->spacing = group->spacing;
    list->padding = group->padding;
    group->SetEnabled(false);
  }
  list->rowTemplate = child;
  list->nameOf = [this](size_t i) { return std::to_string(listed_[i]->id); };
  list->makeRow = [this](size_t i) { return InstantCat(listed_[i]); };
  list->reuseRow = [this](engine::GameObject* entry, size_t i) {
    entry->name = std::to_string(listed_[i]->id);
    FillEntry(entry, listed_[i]);
  };
  list->SetCount(listed_.size());
  list_ = list;
  list->Refresh();
  DisplayRateFeeback();
}

engine::GameObject* CategoryScreen::InstantCat(const classes::CategoryPtr& cat) {
  engine::GameObject* entry = engine().Copy(child.get(), parent.get());
  entry->name = std::to_string(cat->id);
  entry->SetActive(true);
  entry->rect.localScale = {1, 1, 1};
  if (auto* button = entry->GetComponent<engine::Button>()) {
    // The entry is reused for other categories as the list scrolls: a tap goes to the one it
    // shows at the time.
    engine::Ref<CategoryScreen> screen(this);
    engine::Ref<engine::GameObject> self(entry);
    button->AddListener([screen, self] {
      if (!screen || !self || !screen->list_) return;
      size_t index = screen->list_->IndexOf(self.get());
      if (index < screen->listed_.size()) screen->ClickCategory(screen->listed_[index]);
    });
  } else {
    platform::LogError("CategoryScreen: the entry template has no button");
  }
  FillEntry(entry, cat);
  return entry;
}

// What one entry shows of its category.
void CategoryScreen::FillEntry(engine::GameObject* entry, const classes::CategoryPtr& cat) {
  engine::SetTextAt(entry, "TitleBanner/Title", cat->name);
  if (engine::GameObject* o = entry->Find("Image"))
    if (auto* image = o->GetComponent<engine::Image>(); image && cat->sprite)
      if (!image->sprite || image->sprite->texture != cat->sprite) image->sprite = engine::Sprite::Whole(cat->sprite);
  engine::SetTextAt(entry, "Locked/PriceCircle/Amount", std::to_string(cat->price));
  SetShown(entry, "Locked", bCatLocked(cat));
  SetShown(entry, "Completed", bCatCompleted(cat));
  engine::SetTextAt(entry, "Progress/Text",
                    std::to_string(iCatProgress(cat)) + "/" + std::to_string(cat->levels.size()));
}

// Every category of the list is shown again: those in view now, the others as they come in.
void CategoryScreen::RefreshEntries() {
  FillEntries();
  DisplayRateFeeback();
}

void CategoryScreen::FillEntries() {
  if (list_)
    for (auto& [index, entry] : list_->rows())
      if (entry && index < listed_.size()) FillEntry(entry.get(), listed_[index]);
}

void CategoryScreen::BannerArrived(const std::string& file) {
  platform::Assets().Arrived(file);
  bool taken = false;
  for (auto& cat : data::Categories()) {
    const std::string path = "Banners/" + cat->imageName;
    if (cat->sprite || !platform::Resources::Names(path, file)) continue;
    cat->sprite = platform::Assets().LoadPicture(path);
    taken = taken || cat->sprite != nullptr;
  }
  if (CategoryScreen* menu = Screen<CategoryScreen>(); menu && taken) menu->FillEntries();
}

// ---- category status (membership by record identity)

bool CategoryScreen::bCatLocked(const classes::CategoryPtr& cat) const { return !Has(data::CategoriesUnlocked(), cat); }

bool CategoryScreen::bCatCompleted(const classes::CategoryPtr& cat) const {
  return std::all_of(cat->levels.begin(), cat->levels.end(),
                     [](const classes::LevelPtr& level) { return Has(data::LevelFinished(), level); });
}

int CategoryScreen::iCatProgress(const classes::CategoryPtr& cat) const {
  return static_cast<int>(std::count_if(cat->levels.begin(), cat->levels.end(), [](const classes::LevelPtr& level) {
    return Has(data::LevelFinished(), level);
  }));
}

// ---- taps

void CategoryScreen::ClickCategory(const classes::CategoryPtr& cat) {
  if (bCatLocked(cat))
    UnlockCategory(cat);
  else if (!bCatCompleted(cat))
    GoCategory(cat);
  // A completed category is not replayed.
}

void CategoryScreen::UnlockCategory(const classes::CategoryPtr& cat) {
  if (data::Keys() < cat->price) {
    ErrorLoadPopup::Show("Not enough keys", nullptr);
    if (tmpKeys)
      if (engine::GameObject* holder = tmpKeys->gameObject()->parent())
        if (auto* animator = holder->GetComponent<engine::Animator>()) animator->SetTrigger("anim");
    return;
  }
  data::KeyChanged(-cat->price);
  data::CategoriesUnlocked().push_back(cat);
  data::SaveCategoryUnlocked();
  data::IncreaseAmountForPushTrigger("category_unlock");
  RefreshEntries();
}

void CategoryScreen::GoCategory(const classes::CategoryPtr& cat) {
  classes::LevelPtr level = data::getNextLevelInCategory(cat);
  if (!level) return;
  Game::Play(engine(), GameTemplate, level, "CategoryScreen");
}

// ---- rating

void CategoryScreen::DisplayRateFeeback() {
  if (platform::PrefsStore().HasKey(kRateShownKey)) return;
  for (auto& panel : RateObjs)
    if (panel) panel->SetSiblingIndex(kRatePanelSiblingIndex);
  if (data::LevelFinished().size() > kFinishedLevelsBeforeRating && !RateObjs.empty() && RateObjs[0])
    RateObjs[0]->SetActive(true);
}

void CategoryScreen::RateUs() { Special::RateUs(); }

void CategoryScreen::ImproveApp(const std::string& str) {
  // The outcome is not looked at: nothing is reported to the player.
  platform::Analytics().CustomEvent("UserFeedback", {{"Feedback", str}});
}

void CategoryScreen::RateClickAction() { platform::PrefsStore().SetInt(kRateShownKey, 1); }

// ---- layout fields and method registration

void CategoryScreen::ReadLayout(const platform::Json& f, engine::LayoutReader& r) {
  std::string path;
  if (engine::ReadField(f, "tmpHints", path, &r)) tmpHints = r.ComponentAt<engine::Text>(path);
  if (engine::ReadField(f, "tmpKeys", path, &r)) tmpKeys = r.ComponentAt<engine::Text>(path);
  engine::ReadField(f, "GameTemplate", GameTemplate, &r);
  if (f.Has("RateObjs")) {
    platform::Json list = f.Get("RateObjs");
    if (!list.IsArray()) r.Error("RateObjs must be an array of object paths");
    for (size_t i = 0; list.IsArray() && i < list.Size(); ++i) RateObjs.emplace_back(r.Object(list.At(i)));
  }
}

void RegisterCategoryScreen(engine::ComponentRegistry& registry) {
  auto screen = [](engine::Component& c) -> CategoryScreen& { return static_cast<CategoryScreen&>(c); };
  registry.RegisterMethod("CategoryScreen", "ClickShop",
                          [=](engine::Component& c, const std::string&) { screen(c).ClickShop(); });
  registry.RegisterMethod("CategoryScreen", "RateUs",
                          [=](engine::Component& c, const std::string&) { screen(c).RateUs(); });
  registry.RegisterMethod("CategoryScreen", "ImproveApp",
                          [=](engine::Component& c, const std::string& text) { screen(c).ImproveApp(text); });
  // Not a rule of the rating: a thank-you card once the feedback is sent.
  registry.RegisterMethod("CategoryScreen", "ThankForFeedback", [=](engine::Component& c, const std::string&) {
    celebration::ShowFeedbackThanks(screen(c).gameObject());
  });
  registry.RegisterMethod("CategoryScreen", "RateClickAction",
                          [=](engine::Component& c, const std::string&) { screen(c).RateClickAction(); });
}
