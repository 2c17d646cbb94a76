// The game's one link to the video advertising service: initialises it, shows rewarded
// adverts whose result goes to the requester's callback, and plain videos that report nothing.
#pragma once
#include <string>

#include "data/completion.h"
#include "engine/all.h"
#include "services/ads.h"

class AdManager : public engine::Component, public platform::AdsListener {
 public:
  // The callback of the most recent rewarded request; kept after it has been called. It
  // lives in the running game's context, so a fresh context starts without one.
  static Completion& action();

  // The built-in game id; the creation step replaces it with the setting "ads_game_id".
  std::string gameId;
  std::string myPlacementId = "rewardedVideo";
  // The service reported the rewarded placement ready and no rewarded advert was shown since.
  bool bReady = false;

  AdManager();

  static void ShowRewarded(Completion action2);
  static void ShowVideoAds();
  // What the service itself says; `bReady` is not consulted.
  static bool bRewardedReady();
  static bool bVideoAdsReady();
  // A rewarded advert is on screen: it started and has not ended yet. A plain video asked
  // for meanwhile is not shown, so that the rewarded advert keeps its callback.
  static bool bRewardedShowing();

  void OnAdsReady(const std::string& placementId) override;
  void OnAdsDidError(const std::string& message) override;
  void OnAdsDidStart(const std::string& placementId) override;
  void OnAdsDidFinish(const std::string& placementId, platform::ShowResult result) override;

  void Awake() override;
  void OnDestroy() override;

 private:
  platform::AdsService* registeredWith_ = nullptr;
  bool rewardedShowing_ = false;
};
