// Rewarded and plain video adverts: set-up of the advertising service, the requests, and
// the service's reports turned into the requester's callback.
#include "monetisation/ad_manager.h"

#include "data/data.h"
#include "foundation/log.h"
#include "services/context.h"
#include "ui/screen_singleton.h"

namespace {

// The context's slot for the pending rewarded request.
struct RewardedRequest {
  Completion action;
};

constexpr const char* kBuiltInGameId = "4071629";
constexpr const char* kVideoPlacement = "video";

// The context's advertising service, or null (with a warning naming the caller, once, as the
// readiness queries run every frame) when the app runs without one.
platform::AdsService* Service(const char* caller) {
  platform::AdsService* ads = platform::Context::Exists() ? platform::Context::Current().ads.get() : nullptr;
  if (!ads) {
    std::string warning = std::string("AdManager.") + caller + ": there is no advertising service";
    if (auto* e = platform::RunningEngine())
      e->WarnOnce(warning);
    else
      platform::LogWarning(warning);
  }
  return ads;
}

void Call(bool value) {
  // A copy: the callback may make a new request, which replaces the stored one.
  if (Completion run = AdManager::action()) run(value);
}

}  // namespace

AdManager::AdManager() {
  gameId = kBuiltInGameId;
  if (platform::Context::Exists())
    if (auto id = platform::GameSettings().Find("ads_default_game_id")) gameId = *id;
}

Completion& AdManager::action() { return platform::Context::Current().Slot<RewardedRequest>().action; }

void AdManager::ShowRewarded(Completion action2) {
  action() = std::move(action2);
  AdManager* manager = Screen<AdManager>();
  if (!manager) {
    platform::LogWarning("AdManager.ShowRewarded: there is no ads controller");
    return;
  }
  if (!manager->bReady) {
    platform::LogInfo("ADS NOT READY");
    return;
  }
  if (auto* ads = Service("_ShowRewarded")) ads->Show(manager->myPlacementId);
  manager->bReady = false;
}

void AdManager::ShowVideoAds() {
  if (bRewardedShowing()) {
    platform::LogInfo("Plain video dropped: a rewarded advert is on screen");
    return;
  }
  action() = nullptr;
  if (auto* ads = Service("ShowVideoAds")) ads->Show(kVideoPlacement);
}

bool AdManager::bRewardedReady() {
  auto* ads = Service("bRewardedReady");
  return ads && ads->IsReady("rewardedVideo");
}

bool AdManager::bVideoAdsReady() {
  auto* ads = Service("bVideoAdsReady");
  return ads && ads->IsReady(kVideoPlacement);
}

bool AdManager::bRewardedShowing() {
  AdManager* manager = Screen<AdManager>();
  return manager && manager->rewardedShowing_;
}

void AdManager::OnAdsReady(const std::string& placementId) {
  if (placementId == myPlacementId) bReady = true;
}

void AdManager::OnAdsDidError(const std::string& message) { platform::LogInfo(message); }

void AdManager::OnAdsDidStart(const std::string& placementId) {
  if (placementId == myPlacementId) rewardedShowing_ = true;
}

void AdManager::OnAdsDidFinish(const std::string& placementId, platform::ShowResult result) {
  if (placementId != myPlacementId) return;  // plain videos end here
  rewardedShowing_ = false;
  switch (result) {
    case platform::ShowResult::Failed:
      platform::LogWarning("The ad did not finish due to an error.");
      Call(false);
      break;
    case platform::ShowResult::Skipped: Call(false); break;
    case platform::ShowResult::Finished: Call(true); break;
  }
}

void AdManager::Awake() {
  if (!ClaimScreenSingleton(this)) return;
  bReady = false;
  gameId = platform::GameSettings().Get("ads_game_id");
  if (gameId.empty()) platform::LogWarning("AdManager: the setting \"ads_game_id\" is missing or empty");
  platform::AdsService* ads = Service("Awake");
  if (!ads) return;
  ads->AddListener(this);
  registeredWith_ = ads;
  ads->Initialize(gameId, data::TestMode());
}

void AdManager::OnDestroy() {
  // The service may already be gone when the whole app shuts down.
  if (!registeredWith_ || !platform::Context::Exists()) return;
  if (platform::Context::Current().ads.get() == registeredWith_) registeredWith_->RemoveListener(this);
  registeredWith_ = nullptr;
}
