// The video advertising service as the game sees it: placements, readiness, a listener, test
// mode. The local service simulates adverts on screen through the engine and can be steered
// by the driver.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Engine;
}

namespace platform {

enum class ShowResult { Failed, Skipped, Finished };
const char* ShowResultName(ShowResult r);  // "failed", "skipped", "finished"

class AdsListener {
 public:
  virtual ~AdsListener() = default;
  virtual void OnAdsReady(const std::string& placementId) = 0;
  virtual void OnAdsDidError(const std::string& message) = 0;
  virtual void OnAdsDidStart(const std::string& placementId) = 0;
  virtual void OnAdsDidFinish(const std::string& placementId, ShowResult result) = 0;
};

class AdsService {
 public:
  virtual ~AdsService() = default;
  virtual void AddListener(AdsListener* listener) = 0;
  virtual void RemoveListener(AdsListener* listener) = 0;
  virtual void Initialize(const std::string& gameId, bool testMode) = 0;
  virtual bool IsReady(const std::string& placementId) const = 0;
  virtual void Show(const std::string& placementId) = 0;

  // ---- Steering (driver and tests)
  struct State {
    bool initialized = false;
    std::string gameId;
    bool testMode = false;
    std::vector<std::pair<std::string, bool>> ready;  // placement -> ready
    std::string showing;                               // placement on screen, empty when none
    int shown = 0;                                     // adverts shown so far
  };
  virtual State GetState() const = 0;
  virtual void SetReady(const std::string& placementId, bool ready) = 0;
  // Ends the advert on screen as the player or the network would; false when none shows.
  virtual bool FinishShowing(ShowResult result) = 0;
};

// The local simulated service: placements "rewardedVideo" and "video"; each is reported ready
// `readyDelaySeconds` of game time after initialisation and after each show; a show puts the
// root "Advert" on screen (a countdown, "Skip", and "Close" once the countdown is over).
std::unique_ptr<AdsService> MakeLocalAds(engine::Engine& engine, double readyDelaySeconds, double advertSeconds);

}  // namespace platform
