// The running game in one place: the engine, every platform service the game may touch, and
// the game-wide state the game keeps for the run. main() and each test build one; game code
// reaches it through its component's engine() or through Current(), the one global.
#pragma once
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/resources.h"
#include "services/ads.h"
#include "services/analytics.h"
#include "services/browser.h"
#include "services/device.h"
#include "services/http.h"
#include "services/localisation.h"
#include "services/prefs.h"
#include "services/purchasing.h"
#include "services/push.h"
#include "services/settings.h"

namespace engine {
class Engine;
}

namespace platform {

// What the driver and tests steer of the simulated services (services/local/, and the address
// opener's dry run): only the app, the front ends and the tests include their headers.
class AdsSimulator;
class AnalyticsSimulator;
class BrowserSimulator;
class PushSimulator;
class StoreSimulator;

class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The context most recently made and not yet destroyed. Aborts when there is none.
  // Contexts nest: each must go before the one made ahead of it. One destroyed out of that
  // order stops a debug build; a release build takes it out of the chain, so Current()
  // never reaches a freed context.
  static Context& Current();
  static bool Exists();

  // The game's own state for the run (its caches, a pending callback), one object of each
  // type, made on first use and destroyed with the context after the engine. The services
  // never look inside; the game names the types.
  template <class T>
  T& Slot() {
    for (auto& s : slots_)
      if (s.type == std::type_index(typeid(T))) return *static_cast<T*>(s.object.get());
    auto object = std::make_shared<T>();
    slots_.push_back(SlotEntry{std::type_index(typeid(T)), object});
    return *object;
  }
  // Drops every slot, newest first (the game's reset between test cases).
  void ClearSlots();

  // Game time on this context's engine: seconds of frames run (0 without an engine).
  double GameTime() const;

  // The app's own listeners of the services (the music that follows the adverts), kept for the
  // context's life: made after the services they listen to and destroyed after them.
  std::vector<std::shared_ptr<void>> wiring;
  Logger log;
  Settings settings;
  Device device;
  Localisation localisation;
  std::unique_ptr<Prefs> prefs;
  std::unique_ptr<Http> http;
  std::unique_ptr<PushService> push;
  PushSimulator* pushSim = nullptr;      // each xSim: the adapter behind x, as the driver and tests
                                         // steer it; null for an adapter of a real service
  std::unique_ptr<FileStore> dataDir;    // the persistent data directory
  std::unique_ptr<Resources> resources;  // built-in resources (assets/)
  std::unique_ptr<engine::Engine> engine;
  std::unique_ptr<AdsService> ads;  // made after the engine, which shows its adverts
  AdsSimulator* adsSim = nullptr;
  std::unique_ptr<PurchasingService> purchasing;  // made after the engine, which shows its dialog
  StoreSimulator* purchasingSim = nullptr;
  std::unique_ptr<AnalyticsService> analytics;
  AnalyticsSimulator* analyticsSim = nullptr;
  std::unique_ptr<Browser> browser;
  BrowserSimulator* browserSim = nullptr;

 private:
  struct SlotEntry {
    std::type_index type;
    std::shared_ptr<void> object;
  };
  std::vector<SlotEntry> slots_;
  Context* previous_ = nullptr;
};

// Shortcuts for game code.
// The running game's engine, or null when there is no context or it has no engine.
inline engine::Engine* RunningEngine() { return Context::Exists() ? Context::Current().engine.get() : nullptr; }
inline Prefs& PrefsStore() { return *Context::Current().prefs; }
inline Http& HttpClient() { return *Context::Current().http; }
inline PushService& Push() { return *Context::Current().push; }
inline Localisation& Loc() { return Context::Current().localisation; }
inline Device& DeviceInfo() { return Context::Current().device; }
inline Settings& GameSettings() { return Context::Current().settings; }
inline FileStore& DataDir() { return *Context::Current().dataDir; }
inline Resources& Assets() { return *Context::Current().resources; }
inline AdsService& Ads() { return *Context::Current().ads; }
inline AnalyticsService& Analytics() { return *Context::Current().analytics; }
inline Browser& WebBrowser() { return *Context::Current().browser; }

}  // namespace platform
