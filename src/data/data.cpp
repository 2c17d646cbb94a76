// The store's state and operations: identity, catalogue lookups, progress persistence and
// event counters. Reading back stored values is in stored_values.cpp, the promotional
// schedule in promo_schedule.cpp.
//
// Index: fields · identity · catalogue · stocks · lists · counters and promotions · changes
// stored together · hooks and reset
#include "data/data.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>

#include "data/json_helper.h"
#include "data/level_source.h"
#include "data/promo_schedule.h"
#include "data/stored_values.h"
#include "services/context.h"

// ---- fields, with their values at process start

std::string data::_userId;
std::optional<classes::UserInfo> data::_userInfo;
bool data::_testMode = false;
int data::_keys = 0;
const std::string data::_keysKey = "Key_Amount";
int data::_hints = 0;
const std::string data::_hintsKey = "Hint_Amount";
std::vector<classes::CategoryPtr> data::_categories;
IdentityList<classes::Category> data::_categories_unlocked;
const std::string data::_categoriesUnlockedKey = "Unlocked_Category";
IdentityList<classes::Level> data::_level_finished;
const std::string data::_levelFinishedKey = "Finished_level";
int data::iLevelWithoutAds = 0;
// Starts far enough below zero that the first offer is not held back: at game time 0 the test in
// ShowPromo is 0 < -970, which is false.
float data::fLastShowPromo = -1000.0f;
std::vector<std::string> data::listPackPurchased;

std::function<void()> data::hintsDisplayHook;
std::function<void(const classes::PromoDisplay&)> data::promoPresenter;
// Set by the first offer made with no presenter installed, so the warning is logged once and not
// at each offer.
bool data::warnedNoPresenter = false;

namespace {

constexpr int kDefaultKeys = 15;
constexpr int kDefaultHints = 5;
constexpr float kPromoGapSeconds = 30.0f;
const char* const kUserIdKey = "TavrinUserId";
const char* const kPurchasedKey = "SaveListPurchased";

// Stocks and counters are not bounded, but they never wrap around.
int AddClamped(int a, int b) {
  // The sum is taken in 64 bits, where two ints cannot overflow, and only then clamped: INT_MAX +
  // 1 stays INT_MAX.
  int64_t sum = int64_t(a) + int64_t(b);
  return int(std::clamp<int64_t>(sum, INT_MIN, INT_MAX));
}

// Writes the ids in list order with repeats kept, so a list of 3, 7, 7 is stored as "3/7/7". Null
// entries are left out, and an empty list stores an empty text.
template <class T>
void StoreIds(const std::string& key, const IdentityList<T>& list) {
  std::string text;
  for (const std::shared_ptr<T>& entry : list) {
    if (!entry) continue;
    // Tests the text and not the position, so a null entry at the front or in the middle leaves no
    // stray separator.
    if (!text.empty()) text += "/";
    text += std::to_string(entry->id);
  }
  platform::PrefsStore().SetString(key, text);
}

// ---- What a failed SaveTogether reads back
// Every save of a value the game also keeps in memory (or has handed to the push service)
// names its key and how to read that copy back from the store. Inside SaveTogether each key
// saved is noted once, so a failed transaction reads back exactly what it changed.
struct ReadBacks {
  int depth = 0;  // SaveTogether calls running
  std::vector<std::pair<std::string, std::function<void()>>> pending;
};
// One instance shared by the save methods and SaveTogether, made on first use.
ReadBacks& TransactionReadBacks() {
  static ReadBacks readBacks;
  return readBacks;
}
// Does nothing outside SaveTogether. Inside, the first read-back for a key is kept and later ones
// are dropped, which is enough because a read-back takes whatever the store holds when it runs.
void Saved(const std::string& key, std::function<void()> readBack) {
  ReadBacks& r = TransactionReadBacks();
  if (r.depth == 0) return;
  for (const auto& entry : r.pending)
    if (entry.first == key) return;
  r.pending.emplace_back(key, std::move(readBack));
}

// The first record with each id, in catalogue order (what getLevelWithId finds).
std::unordered_map<int, classes::LevelPtr> LevelsById(const std::vector<classes::CategoryPtr>& categories) {
  // emplace leaves an existing entry alone, so with a repeated id the earlier record stays.
  std::unordered_map<int, classes::LevelPtr> byId;
  for (const classes::CategoryPtr& cat : categories) {
    if (!cat) continue;
    for (const classes::LevelPtr& level : cat->levels)
      if (level) byId.emplace(level->id, level);
  }
  return byId;
}

}  // namespace

// ---- identity and settings

const std::string& data::UserId() { return _userId; }

void data::LoadUserId() {
  if (std::optional<std::string> saved = stored::Text(kUserIdKey)) {
    _userId = *saved;
  } else {
    static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string id;
    // The alphabet has 62 characters (10 digits and 26 letters in each case); the bound must
    // change along with it.
    for (int i = 0; i < 20; ++i) id += kAlphabet[platform::DeviceInfo().RandomRange(0, 62)];
    _userId = id;
    platform::PrefsStore().SetString(kUserIdKey, _userId);
  }
  platform::LogInfo("User id : " + _userId);
}

bool& data::TestMode() { return _testMode; }
int& data::LevelWithoutAds() { return iLevelWithoutAds; }
std::optional<classes::UserInfo>& data::user_info() { return _userInfo; }

// ---- catalogue

std::vector<classes::CategoryPtr>& data::Categories() { return _categories; }

classes::CategoryPtr data::getCategoryWithId(int val) {
  for (const classes::CategoryPtr& cat : _categories)
    if (cat && cat->id == val) return cat;
  return nullptr;
}

// The level is returned even when Complete fails. A level made by Builder::Build then still has
// just its id and category_id, with empty texts and no places.
classes::LevelPtr data::getLevelWithId(int val) {
  for (const classes::CategoryPtr& cat : _categories) {
    if (!cat) continue;
    for (const classes::LevelPtr& level : cat->levels)
      if (level && level->id == val) {
        level_source::Complete(level);  // a level found by id is whole (the log says when it cannot be)
        return level;
      }
  }
  return nullptr;
}

// Finished is judged by identity, so the finished list must hold this catalogue's own records.
// Unlike getLevelWithId, this does not complete the level it returns.
classes::LevelPtr data::getNextLevelInCategory(const classes::CategoryPtr& cat) {
  if (!cat) return nullptr;
  for (const classes::LevelPtr& level : cat->levels)
    if (level && !_level_finished.Contains(level)) return level;
  return nullptr;
}

// ---- stocks

int data::Keys() { return _keys; }

// Saves straight after reading, so the default is stored when there was no value and the push tag
// matches the stock from the start.
void data::LoadKeysInfo() {
  _keys = stored::Int(_keysKey).value_or(kDefaultKeys);
  SaveKey();
}

// Takes a difference, not a new total, and does not stop at zero: a stock of 2 changed by -5
// becomes -3.
void data::KeyChanged(int val) {
  _keys = AddClamped(_keys, val);
  SaveKey();
}

void data::SaveKey() {
  // The read-back sends the tag again because the push service was already given the new stock,
  // which a failed transaction does not take back.
  Saved(_keysKey, [] {
    _keys = stored::Int(_keysKey).value_or(kDefaultKeys);
    platform::Push().SetTag("Remaining_key", std::to_string(_keys));
  });
  platform::Push().SetTag("Remaining_key", std::to_string(_keys));
  platform::PrefsStore().SetInt(_keysKey, _keys);
}

int data::Hints() { return _hints; }

void data::LoadHintsInfo() {
  _hints = stored::Int(_hintsKey).value_or(kDefaultHints);
  SaveHint();
}

void data::HintChanged(int val) {
  _hints = AddClamped(_hints, val);
  // The hook runs after _hints has changed, so it can already read the new stock through Hints().
  if (hintsDisplayHook) {
    std::function<void()> hook = hintsDisplayHook;  // the hook may replace itself
    hook();
  }
  SaveHint();
}

void data::SaveHint() {
  Saved(_hintsKey, [] {
    _hints = stored::Int(_hintsKey).value_or(kDefaultHints);
    platform::Push().SetTag("Remaining_hint", std::to_string(_hints));
    // The display was refreshed with the stock that failed to store, so it is refreshed again with
    // the one read back. Calling a copy keeps the callable alive if it installs another hook.
    if (hintsDisplayHook) {
      std::function<void()> hook = hintsDisplayHook;
      hook();
    }
  });
  platform::Push().SetTag("Remaining_hint", std::to_string(_hints));
  platform::PrefsStore().SetInt(_hintsKey, _hints);
}

// ---- lists

IdentityList<classes::Category>& data::CategoriesUnlocked() { return _categories_unlocked; }

// Stored ids come first in their order, then the free categories not yet among them: with 4 and 2
// stored and 1 and 4 free, the list is 4, 2, 1. Ids the catalogue lacks are dropped. The free ones
// are added in memory only, until the next save.
void data::LoadCategoryUnlocked() {
  IdentityList<classes::Category> unlocked;
  for (int id : stored::Ids(_categoriesUnlockedKey))
    if (classes::CategoryPtr cat = getCategoryWithId(id)) unlocked.push_back(cat);
  for (const classes::CategoryPtr& cat : _categories)
    if (cat && cat->price == 0 && !unlocked.Contains(cat)) unlocked.push_back(cat);
  _categories_unlocked = std::move(unlocked);
}

void data::SaveCategoryUnlocked() {
  // The loader itself is the read-back: it rebuilds the whole list from the store, so changes to
  // the list that were not stored are gone too.
  Saved(_categoriesUnlockedKey, LoadCategoryUnlocked);
  StoreIds(_categoriesUnlockedKey, _categories_unlocked);
}

IdentityList<classes::Level>& data::LevelFinished() { return _level_finished; }

// Looks the ids up in a table built once, rather than walking the catalogue for each id, and does
// not complete the levels found. With no ids stored, the table is not built at all.
void data::LoadLevelFinished() {
  const std::vector<int> ids = stored::Ids(_levelFinishedKey);
  const std::unordered_map<int, classes::LevelPtr> byId =
      ids.empty() ? std::unordered_map<int, classes::LevelPtr>{} : LevelsById(_categories);
  IdentityList<classes::Level> finished;
  // An id no longer in the catalogue is skipped, so the next save leaves it out of the store as
  // well.
  for (int id : ids)
    if (auto it = byId.find(id); it != byId.end()) finished.push_back(it->second);
  _level_finished = std::move(finished);
}

void data::SaveLevelFinished() {
  Saved(_levelFinishedKey, LoadLevelFinished);
  StoreIds(_levelFinishedKey, _level_finished);
}

std::vector<std::string>& data::ListPackPurchased() { return listPackPurchased; }

void data::SaveListPurchased() {
  Saved(kPurchasedKey, LoadListPurchased);
  platform::PrefsStore().SetString(kPurchasedKey, JsonHelper::ToJson(listPackPurchased));
  platform::LogInfo("SAVE : " + platform::PrefsStore().GetString(kPurchasedKey));
}

// Undoes the wrapping ToJson adds: {"array":["a","b"]} loses its opening, then its last brace,
// leaving ["a","b"], which getJsonArray can read. An absent or empty value leaves the list empty.
void data::LoadListPurchased() {
  listPackPurchased.clear();
  std::optional<std::string> saved = stored::Text(kPurchasedKey);
  if (saved && !saved->empty()) {
    // Back from the stored object to the bare array inside it.
    std::string text = *saved;
    static const std::string kOpening = "{\"array\":";
    for (size_t at = text.find(kOpening); at != std::string::npos; at = text.find(kOpening, at))
      text.erase(at, kOpening.size());
    if (!text.empty() && text.back() == '}') text.pop_back();
    if (std::optional<std::vector<std::string>> list = JsonHelper::getJsonArray<std::string>(text)) {
      listPackPurchased = std::move(*list);
    } else {
      // Keep the product ids of an array that holds other things too.
      platform::Json json;
      // Goes through the array entry by entry and keeps the strings in order, so ["a",3,"b"] gives
      // "a" and "b". Text that is not a JSON array leaves the list empty.
      if (platform::Json::Parse(text, json) && json.IsArray())
        for (size_t i = 0; i < json.Size(); ++i)
          if (json.At(i).IsString()) listPackPurchased.push_back(json.At(i).AsString());
      stored::KeepUnreadable(kPurchasedKey, "is not a list of product ids");
    }
  }
  platform::LogInfo("SAVE : " + saved.value_or(""));
}

// ---- counters and promotions

int data::IncrementPPref(const std::string& key) {
  // A counter with no readable value starts at 1, and one at INT_MAX stays there.
  std::optional<int> count = stored::Int(key);
  int next = count ? AddClamped(*count, 1) : 1;
  platform::PrefsStore().SetInt(key, next);
  return next;
}

// The count goes up on each known event, whether or not an offer follows. Closing the shop offers
// on the 1st, 3rd, 5th time and so on; opening the app offers from the 2nd time on.
void data::EventManager(const std::string& str) {
  if (str == "CloseShop") {
    if (IncrementPPref("ShopClosed") % 2 == 1) ShowPromo();
  } else if (str == "AppOpen") {
    if (IncrementPPref("AppOpened") >= 2) ShowPromo();
  } else if (str == "LevelFailed") {
    IncrementPPref("LevelFailed");
    if (_hints == 0) ShowPromo();
  } else if (str == "JustPurchase") {
    IncrementPPref("JustPurchased");
    ShowPromo();
  }
}

void data::ShowPromo() {
  float now = platform::Context::Exists() ? static_cast<float>(platform::Context::Current().GameTime()) : 0.0f;
  // After an offer at 100 seconds, calls before 130 are dropped without being queued.
  if (now < fLastShowPromo + kPromoGapSeconds) return;
  // Stamped before the presenter is looked for, so an offer with no presenter also starts the gap.
  fLastShowPromo = now;
  classes::PromoDisplay promo = GetCurrentPromo();
  if (promoPresenter) {
    // Called through a copy, so the presenter may install another one while it runs.
    std::function<void(const classes::PromoDisplay&)> presenter = promoPresenter;
    presenter(promo);
  } else if (!warnedNoPresenter) {
    warnedNoPresenter = true;
    platform::LogWarning("SpecialDeal.ShowPack: no special deal screen");
  }
}

classes::PromoDisplay data::GetCurrentPromo() {
  return promo::Current(platform::DeviceInfo().Now(), listPackPurchased);
}

void data::IncreaseAmountForPushTrigger(const std::string& key) {
  // The key is captured by value because the read-back can run after the caller's string is gone.
  // A counter with nothing stored is handed over as 0.
  Saved(key, [key] {
    std::string count = std::to_string(stored::Int(key).value_or(0));
    platform::Push().SetTrigger(key, count);
    platform::Push().SetTag(key, count);
  });
  IncrementPPref(key);
  // Read from the store after the increment, so the service gets the new count.
  platform::Push().SetTrigger(key, std::to_string(platform::PrefsStore().GetInt(key)));
  platform::Push().SetTag(key, std::to_string(platform::PrefsStore().GetInt(key)));
}

// ---- changes stored together

bool data::SaveTogether(const std::function<void()>& changes) {
  ReadBacks& r = TransactionReadBacks();
  // Counts nested calls and, being a destructor's work, also steps back when `changes` throws. The
  // notes are cleared only when the outermost call ends, since an inner success can still be lost
  // with the outer transaction.
  struct Depth {
    ReadBacks& r;
    explicit Depth(ReadBacks& readBacks) : r(readBacks) { ++r.depth; }
    ~Depth() {
      if (--r.depth == 0) r.pending.clear();
    }
  };
  Depth inside(r);
  if (platform::PrefsStore().Transaction(changes)) return true;
  if (r.depth > 1) return false;  // the outermost call reads back, once the whole transaction failed
  // Read back in the order saved; a read-back may save nothing, so the list stays as it is.
  std::vector<std::pair<std::string, std::function<void()>>> readBacks = r.pending;
  // Walks a copy because the hints read-back runs a screen's hook: if that changed a stock, Saved
  // would add to r.pending, as depth is still 1 here.
  for (const auto& [key, readBack] : readBacks) readBack();
  return false;
}

// ---- hooks and reset

void data::SetHintsDisplayHook(std::function<void()> hook) { hintsDisplayHook = std::move(hook); }

void data::SetPromoPresenter(std::function<void(const classes::PromoDisplay&)> presenter) {
  promoPresenter = std::move(presenter);
}

// Resets memory only and leaves the preferences alone. The stocks become 0, not their defaults,
// until LoadKeysInfo and LoadHintsInfo run.
void data::ResetForTests() {
  _userId.clear();
  _userInfo.reset();
  _testMode = false;
  _keys = 0;
  _hints = 0;
  _categories.clear();
  _categories_unlocked.clear();
  _level_finished.clear();
  iLevelWithoutAds = 0;
  fLastShowPromo = -1000.0f;
  listPackPurchased.clear();
  hintsDisplayHook = nullptr;
  promoPresenter = nullptr;
  warnedNoPresenter = false;
}
