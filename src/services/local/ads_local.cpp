// The local advertising service: two placements that become ready after a delay of game
// time, and a full-screen advert drawn by the engine with a countdown, "Skip" and "Close".
//
// Rules of the simulation (what a real service does, in small):
//  - Nothing is ready before Initialize; each placement is reported ready `readyDelay`
//    seconds of game time after it, and again the same delay after each of its shows ends.
//  - Show refuses, through OnAdsDidError and nothing else, when the service is not
//    initialised, the placement is unknown or not ready ("placement not ready"), or another
//    advert is on screen. Otherwise the placement stops being ready, the advert root
//    "Advert" is put on screen and OnAdsDidStart follows.
//  - "Skip" ends the advert skipped; once the countdown is over "Skip" gives way to
//    "Close", which ends it finished. An advert whose root disappears ends failed. After an
//    advert ends, the placements that are ready are reported ready again.
//  - Steering: SetReady(false) also cancels a pending delay, so the placement stays
//    unready until it is set ready or shown again.
// Every listener call comes from the engine's frames or the caller's own call, so always on
// the main thread.
#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/all.h"
#include "foundation/log.h"
#include "services/local/ads_sim.h"
#include "services/local/service_overlay.h"

namespace platform {

const char* ShowResultName(ShowResult r) {
  switch (r) {
    case ShowResult::Failed: return "failed";
    case ShowResult::Skipped: return "skipped";
    case ShowResult::Finished: return "finished";
  }
  return "failed";
}

namespace {

constexpr const char* kRootName = "AdsService";
constexpr const char* kAdvertTemplate = "Advert";
constexpr double kTimeEpsilon = 1e-9;

class LocalAds;

// The advert on screen, opaque over the whole screen: counts down, then swaps "Skip" for
// "Close". The layout gives the look; the service hands over the placement and the timing
// right after building it.
class AdvertScreen : public engine::Component {
 public:
  void Begin(LocalAds* service, const std::string& placement, bool testMode, double seconds);
  void Update() override { Refresh(); }
  std::string TypeName() const override { return "AdvertScreen"; }

 private:
  void Refresh();

  double endsAt_ = 0;
  bool begun_ = false;
};

class LocalAds : public AdsService, public AdsSimulator {
 public:
  LocalAds(engine::Engine& engine, double readyDelay, double advertSeconds)
      : engine_(engine), readyDelay_(std::max(0.0, readyDelay)), advertSeconds_(std::max(0.0, advertSeconds)) {
    for (const char* name : {"rewardedVideo", "video"}) placements_.push_back(Placement{name, false, std::nullopt});
    engine_.registry().Register<AdvertScreen>("AdvertScreen");
  }

  void AddListener(AdsListener* listener) override {
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
      listeners_.push_back(listener);
  }
  void RemoveListener(AdsListener* listener) override {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
  }

  void Initialize(const std::string& gameId, bool testMode) override {
    if (initialized_) {
      LogWarning("Ads: Initialize called again (game id " + gameId + "); the first set-up stays");
      return;
    }
    if (gameId.empty()) {
      Notify([](AdsListener* l) { l->OnAdsDidError("invalid game id"); });
      return;
    }
    clock_.Ensure();
    initialized_ = true;
    gameId_ = gameId;
    testMode_ = testMode;
    for (auto& p : placements_) StartDelay(p);
  }

  bool IsReady(const std::string& placementId) const override {
    const Placement* p = Find(placementId);
    return p && p->ready;
  }

  void Show(const std::string& placementId) override {
    Placement* p = Find(placementId);
    std::string refusal;
    if (!initialized_)
      refusal = "ads not initialized";
    else if (!p)
      refusal = "unknown placement \"" + placementId + "\"";
    else if (!p->ready)
      refusal = "placement not ready";
    else if (!showing_.empty())
      refusal = "an advert is already showing";
    if (!refusal.empty()) {
      Notify([&](AdsListener* l) { l->OnAdsDidError(refusal); });
      return;
    }
    clock_.Ensure();
    p->ready = false;
    p->readyAt.reset();
    showing_ = placementId;
    if (!PutAdvertOnScreen(placementId)) {
      LogError("Ads: the advert for \"" + placementId + "\" could not be shown");
      End(ShowResult::Failed);
      return;
    }
    ++shown_;
    Notify([&](AdsListener* l) { l->OnAdsDidStart(placementId); });
  }

  State GetState() const override {
    State s;
    s.initialized = initialized_;
    s.gameId = gameId_;
    s.testMode = testMode_;
    for (auto& p : placements_) s.ready.emplace_back(p.name, p.ready);
    s.showing = showing_;
    s.shown = shown_;
    return s;
  }

  void SetReady(const std::string& placementId, bool ready) override {
    Placement* p = Find(placementId);
    if (!p) {
      LogWarning("Ads: no placement \"" + placementId + "\" to set ready");
      return;
    }
    if (!initialized_) {
      LogWarning("Ads: placements cannot be set ready before the service is initialised");
      return;
    }
    p->readyAt.reset();
    p->ready = ready;
    if (ready) Notify([&](AdsListener* l) { l->OnAdsReady(placementId); });
  }

  bool FinishShowing(ShowResult result) override { return End(result); }

  // ---- Used by the service's own components
  // Readiness delays come due, and an advert removed by someone else ends failed.
  void Tick() {
    double now = engine_.time();
    for (auto& p : placements_) {
      if (!p.readyAt || now + kTimeEpsilon < *p.readyAt) continue;
      p.readyAt.reset();
      p.ready = true;
      std::string name = p.name;
      Notify([&](AdsListener* l) { l->OnAdsReady(name); });
    }
    if (!showing_.empty() && !advert_) {
      LogWarning("Ads: the advert on screen was removed by someone else");
      End(ShowResult::Failed);
    }
  }
  double Now() const { return engine_.time(); }

  bool End(ShowResult result) {
    if (showing_.empty()) return false;
    std::string placement;
    placement.swap(showing_);
    advert_.CloseNow();
    if (Placement* p = Find(placement)) StartDelay(*p);
    Notify([&](AdsListener* l) { l->OnAdsDidFinish(placement, result); });
    // With the screen free again, what is loaded is announced once more (a show refused
    // while this advert played may have cleared a listener's own flag).
    for (auto& p : placements_) {
      if (!p.ready) continue;
      std::string name = p.name;
      Notify([&](AdsListener* l) { l->OnAdsReady(name); });
    }
    return true;
  }

 private:
  struct Placement {
    std::string name;
    bool ready = false;
    std::optional<double> readyAt;  // when a pending delay makes it ready
  };

  Placement* Find(const std::string& name) {
    for (auto& p : placements_)
      if (p.name == name) return &p;
    return nullptr;
  }
  const Placement* Find(const std::string& name) const { return const_cast<LocalAds*>(this)->Find(name); }

  void StartDelay(Placement& p) { p.readyAt = engine_.time() + readyDelay_; }

  bool PutAdvertOnScreen(const std::string& placement) {
    engine::GameObject* advert = advert_.Open(engine_);
    if (!advert) return false;
    auto* screen = advert->GetComponent<AdvertScreen>();
    if (!screen) {
      LogError("Ads: the layout \"Advert\" has no AdvertScreen component");
      return false;
    }
    screen->Begin(this, placement, testMode_, advertSeconds_);
    return true;
  }

  // Calls each listener still registered when its turn comes (a callback may remove one).
  template <class F>
  void Notify(F&& call) {
    std::vector<AdsListener*> snapshot = listeners_;
    for (AdsListener* l : snapshot)
      if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) call(l);
  }

  engine::Engine& engine_;
  double readyDelay_, advertSeconds_;
  std::vector<Placement> placements_;
  std::vector<AdsListener*> listeners_;
  ServiceClock clock_{engine_, kRootName, [this] { Tick(); }};
  OverlayScreen advert_{kAdvertTemplate, engine::layer::kAdvert};  // taken off before the clock goes
  bool initialized_ = false;
  bool testMode_ = false;
  std::string gameId_;
  std::string showing_;
  int shown_ = 0;
};

void AdvertScreen::Begin(LocalAds* service, const std::string& placement, bool testMode, double seconds) {
  endsAt_ = service->Now() + seconds;
  begun_ = true;
  // The player reads what the advert is for, never the placement's id.
  if (auto* t = gameObject()->Require<engine::Text>("Placement"))
    t->text = placement == "rewardedVideo" ? "Watch to the end for your reward" : "The game goes on after this video";
  if (auto* o = gameObject()->Require<engine::GameObject>("TestMode")) o->SetActive(testMode);
  SpeakPlayersLanguage(gameObject(), {{"Placement", placement == "rewardedVideo" ? "Advert/Rewarded" : "Advert/Plain"},
                                      {"Skip/Text", "Advert/Skip"},
                                      {"Close/Text", "Advert/Close"}});
  struct Wiring {
    const char* path;
    ShowResult result;
  };
  for (Wiring w : {Wiring{"Skip", ShowResult::Skipped}, Wiring{"Close", ShowResult::Finished}}) {
    auto* button = gameObject()->Require<engine::Button>(w.path);
    if (!button) continue;
    button->RemoveAllListeners();
    button->AddListener([service, result = w.result] { service->End(result); });
  }
  Refresh();
}

void AdvertScreen::Refresh() {
  if (!begun_) return;
  double left = endsAt_ - engine().time();
  bool over = left <= kTimeEpsilon;
  int shownSeconds = over ? 0 : int(std::ceil(left - kTimeEpsilon));
  if (auto* t = gameObject()->Find<engine::Text>("Countdown")) t->text = std::to_string(shownSeconds);
  // When it is over the countdown makes way for "Close" rather than showing 0.
  for (const char* path : {"Countdown", "CountdownRing"})
    if (auto* o = gameObject()->Find(path); o && o->activeSelf() == over) o->SetActive(!over);
  if (auto* o = gameObject()->Find("Skip"); o && o->activeSelf() == over) o->SetActive(!over);
  if (auto* o = gameObject()->Find("Close"); o && o->activeSelf() != over) o->SetActive(over);
}

}  // namespace

Simulated<AdsService, AdsSimulator> MakeLocalAds(engine::Engine& engine, double readyDelaySeconds,
                                                 double advertSeconds) {
  return MakeSimulated<AdsService, AdsSimulator, LocalAds>(engine, readyDelaySeconds, advertSeconds);
}

}  // namespace platform
