// Purchase rewards: grants every reward entry of the bought product, records it, tells the
// grant's listeners, and reports the purchase to the push service and the promo schedule.
#include "monetisation/iap_confirmation.h"

#include <algorithm>
#include <optional>
#include <variant>

#include "data/data.h"
#include "data/json_helper.h"
#include "foundation/log.h"
#include "services/context.h"
#include "services/sync_point.h"

namespace {

// The ids of the store transactions granted so far, in the JSON list format, and beside it one
// mark per granted transaction, written in the same transaction: a damaged list can then be
// told from what the marks still know.
const char* const kGrantedKey = "GrantedTransactions";
const std::string kGrantedMarkPrefix = "GrantedTransaction/";

// The list; nothing, with the text kept aside and a warning, when it cannot be read.
std::optional<std::vector<std::string>> GrantedTransactions() {
  platform::Prefs& prefs = platform::PrefsStore();
  JsonHelper::Wrapper<std::string> granted;
  if (!prefs.HasKey(kGrantedKey)) return std::vector<std::string>{};
  std::string text = prefs.GetString(kGrantedKey, "");
  if (platform::FromJson(text, granted)) return granted.array;
  // Only this file writes it; should it still be unreadable, it is kept, never overwritten.
  std::string aside = std::string(kGrantedKey) + ".unreadable";
  if (!prefs.HasKey(aside)) {
    if (std::optional<platform::PrefValue> value = prefs.Get(kGrantedKey); value && std::holds_alternative<int>(*value))
      prefs.SetInt(aside, std::get<int>(*value));
    else
      prefs.SetString(aside, text);
  }
  platform::LogWarning(std::string("Preference \"") + kGrantedKey + "\" is not a list of ids; it is kept under \"" +
                       aside + "\"");
  return std::nullopt;
}

// The context's slot for the listeners of stored grants.
struct GrantListeners {
  std::vector<std::weak_ptr<IAPConfirmation::GrantListener>> list;
};

void NotifyGranted(const std::string& productId) {
  auto& list = platform::Context::Current().Slot<GrantListeners>().list;
  std::erase_if(list, [](const auto& listener) { return listener.expired(); });
  // Called from a snapshot: a listener may add or drop listeners.
  std::vector<IAPConfirmation::GrantListenerHandle> live;
  for (const auto& listener : list)
    if (auto l = listener.lock()) live.push_back(std::move(l));
  for (const auto& l : live) (*l)(productId);
}

}  // namespace

IAPConfirmation::GrantListenerHandle IAPConfirmation::OnPurchaseGranted(GrantListener listener) {
  auto handle = std::make_shared<GrantListener>(std::move(listener));
  platform::Context::Current().Slot<GrantListeners>().list.push_back(handle);
  return handle;
}

bool IAPConfirmation::TransactionGranted(const std::string& transactionId) {
  platform::Prefs& prefs = platform::PrefsStore();
  if (prefs.HasKey(kGrantedMarkPrefix + transactionId)) return true;
  if (std::optional<std::vector<std::string>> granted = GrantedTransactions())
    return std::find(granted->begin(), granted->end(), transactionId) != granted->end();
  // A damaged list (granted by a build that wrote no marks): what is left of its text still
  // names the transaction when it was granted. Taking it for granted is the side that never
  // grants twice.
  std::string kept = prefs.GetString(std::string(kGrantedKey) + ".unreadable", "");
  std::string damaged = prefs.GetString(kGrantedKey, "");
  if (!transactionId.empty() &&
      (kept.find(transactionId) != std::string::npos || damaged.find(transactionId) != std::string::npos)) {
    platform::LogWarning("Transaction " + transactionId + " is named in the damaged \"" + kGrantedKey +
                         "\"; it is taken as granted");
    return true;
  }
  return false;
}

void IAPConfirmation::ProductUnlocked(const std::string& str) { ProductUnlocked(str, ""); }

bool IAPConfirmation::ProductUnlocked(const std::string& str, const std::string& transactionId) {
  const std::vector<std::string> counters = {"purchase_" + str, "purchase_amount"};
  bool stored = data::SaveTogether([&] {
    for (const classes::Reward& reward : rewards)
      if (reward.id == str || reward.idIos == str) GrantReward(reward);
    platform::SyncPoint("grant.inside");
    data::ListPackPurchased().push_back(str);
    data::SaveListPurchased();
    for (const std::string& counter : counters) data::IncreaseAmountForPushTrigger(counter);
    if (!transactionId.empty()) {
      std::vector<std::string> granted = GrantedTransactions().value_or(std::vector<std::string>{});
      granted.push_back(transactionId);
      platform::PrefsStore().SetString(kGrantedKey, JsonHelper::ToJson(granted));
      platform::PrefsStore().SetInt(kGrantedMarkPrefix + transactionId, 1);
    }
    platform::SyncPoint("grant.before_commit");
  });
  if (!stored) return false;
  NotifyGranted(str);
  platform::Push().SendOutcome("Purchase_Success");
  platform::Push().SendOutcome("Purchased_" + str);
  // Without a geo record (the start-up lookup failed) the country is reported as unknown.
  const auto& info = data::user_info();
  std::string country = info && !info->country.empty() ? info->country : "Unknown";
  platform::Push().SendOutcome("Purchased_Country_" + country);
  data::EventManager("JustPurchase");
  return true;
}

void IAPConfirmation::GrantReward(const classes::Reward& reward) {
  if (reward.hints > 0) data::HintChanged(reward.hints);
  if (reward.keys > 0) data::KeyChanged(reward.keys);
}

void IAPConfirmation::ReadLayout(const platform::Json& f, engine::LayoutReader& r) {
  if (!f.Has("rewards")) return;
  std::string error;
  std::vector<classes::Reward> list;
  if (!platform::JsonRead(f.Get("rewards"), list, &error)) {
    r.Error("rewards: " + error);
    return;
  }
  rewards = std::move(list);
}
