// What the driver and tests steer of the advertising service: readiness per placement and the
// end of the advert on screen, as the network or the player would. The local service
// implements it beside AdsService; an adapter for a real network has nothing to offer here.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "services/ads.h"
#include "services/local/simulated.h"

namespace engine {
class Engine;
}

namespace platform {

class AdsSimulator {
 public:
  virtual ~AdsSimulator() = default;
  struct State {
    bool initialized = false;
    std::string gameId;
    bool testMode = false;
    std::vector<std::pair<std::string, bool>> ready;  // placement -> ready
    std::string showing;                              // placement on screen, empty when none
    int shown = 0;                                    // adverts shown so far
  };
  virtual State GetState() const = 0;
  // Ready now (announced at once) or not ready until set again or shown again.
  virtual void SetReady(const std::string& placementId, bool ready) = 0;
  // Ends the advert on screen as the player or the network would; false when none shows.
  virtual bool FinishShowing(ShowResult result) = 0;
};

// The local simulated service: placements "rewardedVideo" and "video"; each is reported ready
// `readyDelaySeconds` of game time after initialisation and after each show; a show puts the
// root "Advert" on screen (a countdown, "Skip", and "Close" once the countdown is over).
Simulated<AdsService, AdsSimulator> MakeLocalAds(engine::Engine& engine, double readyDelaySeconds,
                                                 double advertSeconds);

}  // namespace platform
