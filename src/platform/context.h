// The running game's services in one place: the engine and every platform service the game
// may touch. main() and each test build one; game code reaches it through Current().
#pragma once
#include <memory>
#include <string>

#include "platform/ads.h"
#include "platform/analytics.h"
#include "platform/browser.h"
#include "platform/device.h"
#include "platform/http.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/localisation.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/purchasing.h"
#include "platform/push.h"
#include "platform/settings.h"

namespace engine {
class Engine;
}

namespace platform {

class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The context most recently made and not yet destroyed. Aborts when there is none.
  static Context& Current();
  static bool Exists();

  Logger log;
  Settings settings;
  Device device;
  Localisation localisation;
  std::unique_ptr<Prefs> prefs;
  std::unique_ptr<Http> http;
  std::unique_ptr<PushService> push;
  std::unique_ptr<FileStore> dataDir;     // the persistent data directory
  std::unique_ptr<Resources> resources;   // built-in resources (assets/)
  std::unique_ptr<engine::Engine> engine;
  std::unique_ptr<AdsService> ads;           // made after the engine, which shows its adverts
  std::unique_ptr<PurchasingService> purchasing;  // made after the engine, which shows its dialog
  std::unique_ptr<AnalyticsService> analytics;
  std::unique_ptr<Browser> browser;

 private:
  Context* previous_ = nullptr;
};

// Shortcuts for game code.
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
