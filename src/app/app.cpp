// Command line and context wiring for every front end.
#include "app/app.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>

#include "app/game_components.h"
#include "data/player_options.h"
#include "engine/engine.h"
#include "gameplay/level_loader.h"
#include "services/local/ads_sim.h"
#include "services/local/analytics_sim.h"
#include "services/local/push_sim.h"
#include "services/local/store_sim.h"
#include "services/portable/browser_sim.h"
#include "services/portable/prefs_sqlite.h"
#ifdef __EMSCRIPTEN__
#include "services/portable/prefs_flush.h"
#include "services/web/browser_storage.h"
#include "services/web/http_fetch.h"
#else
#include "services/desktop/http_curl.h"
#endif

namespace app {

namespace fs = std::filesystem;

namespace {

// The music pauses while an advert is on screen, from the advert's start to its end, as the
// adverts' own events tell (whichever adapter is behind them).
class MusicFollowsAdverts : public platform::AdsListener {
 public:
  explicit MusicFollowsAdverts(engine::Engine& engine) : engine_(engine) {}
  void OnAdsReady(const std::string&) override {}
  void OnAdsDidError(const std::string&) override {}
  void OnAdsDidStart(const std::string&) override { engine_.musicPaused = true; }
  void OnAdsDidFinish(const std::string&, platform::ShowResult) override { engine_.musicPaused = false; }

 private:
  engine::Engine& engine_;
};

}  // namespace

std::string Usage() {
  return "usage: tavrin [--headless] [--driver] [--driver-port N] [--data-dir DIR] [--assets DIR]\n"
         "              [--screen WxH] [--set key=value]...\n"
         "  --headless      no window: a fixed-step frame loop (60 frames a second of game time)\n"
         "  --driver        read JSON commands on stdin, answer JSON lines on stdout (headless)\n"
         "  --driver-port N the same commands on 127.0.0.1:N while the window runs\n"
         "  --data-dir DIR  the persistent data directory (preferences, picture cache)\n"
         "  --assets DIR    the game's assets (layouts, catalogue, translations, settings)\n"
         "  --screen WxH    screen size in pixels (headless) or window size\n"
         "  --set key=value override a setting of assets/settings.json\n";
}

bool ParseArguments(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--headless")
      o.headless = true;
    else if (a == "--driver")
      o.driver = true;
    else if (a == "--help" || a == "-h")
      o.help = true;
    else if (a == "--driver-port") {
      if (!value(v)) return false;
      char* end = nullptr;
      long port = std::strtol(v.c_str(), &end, 10);
      if (*end || port <= 0 || port > 65535) {
        error = "--driver-port needs a port number";
        return false;
      }
      o.driverPort = int(port);
    } else if (a == "--data-dir") {
      if (!value(o.dataDir)) return false;
    } else if (a == "--assets") {
      if (!value(o.assetsDir)) return false;
    } else if (a == "--scene") {
      if (!value(o.scene)) return false;
    } else if (a == "--screen") {
      if (!value(v)) return false;
      int w = 0, h = 0;
      char x = 0;
      if (std::sscanf(v.c_str(), "%d%c%d", &w, &x, &h) != 3 || (x != 'x' && x != 'X') || w < 64 || h < 64 ||
          w > 16384 || h > 16384) {
        error = "--screen needs WxH, for example 540x960";
        return false;
      }
      o.screenWidth = w;
      o.screenHeight = h;
      o.screenGiven = true;
    } else if (a == "--set") {
      if (!value(v)) return false;
      if (v.find('=') == std::string::npos) {
        error = "--set needs key=value";
        return false;
      }
      o.settings.push_back(v);
    } else {
      error = "unknown argument " + a;
      return false;
    }
  }
  return true;
}

std::string DefaultAssetsDir() {
  // Beside the binary's build folder (build/<preset>/tavrin -> assets/), else the working
  // folder's assets.
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (fs::path p = exe.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
      if (fs::exists(p / "assets" / "settings.json")) return (p / "assets").string();
    }
  }
  return "assets";
}

static std::string DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/tavrin";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/tavrin";
  return ".tavrin-data";
}

std::unique_ptr<platform::Context> BuildContext(const Options& o, std::string& error) {
  auto ctx = std::make_unique<platform::Context>();
  std::string assets = o.assetsDir.empty() ? DefaultAssetsDir() : o.assetsDir;
  if (!fs::is_directory(assets)) {
    error = "the assets folder " + assets + " does not exist";
    return nullptr;
  }
  if (!ctx->settings.LoadFile(assets + "/settings.json", &error)) return nullptr;
  for (const auto& kv : o.settings) ctx->settings.SetFromArgument(kv);

  std::string dataDir = o.dataDir.empty() ? DefaultDataDir() : o.dataDir;
  std::error_code ec;
  fs::create_directories(dataDir, ec);
  if (!fs::is_directory(dataDir)) {
    error = "cannot create the data directory " + dataDir + (ec ? ": " + ec.message() : "");
    return nullptr;
  }
  // Temporary files of writes that a kill cut short are of no use to anyone.
  platform::FileStore leftovers(dataDir);
  leftovers.RemoveLeftoverTemps();
  leftovers.RemoveLeftoverTemps(LevelLoader::kPictureFolder);
  try {
    ctx->prefs = platform::OpenSqlitePrefs(dataDir + "/prefs.sqlite");
#ifdef __EMSCRIPTEN__
    // The page's files live in memory: every commit is copied to the browser's storage.
    ctx->prefs = platform::FlushAfterEveryCommit(std::move(ctx->prefs), platform::FlushBrowserStorage);
#endif
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
  ctx->dataDir = std::make_unique<platform::FileStore>(dataDir);
  ctx->resources = std::make_unique<platform::Resources>(assets);
#ifdef __EMSCRIPTEN__
  ctx->http = platform::MakeFetchHttp();  // the browser's own requests
#else
  ctx->http = platform::MakeCurlHttp();
#endif
  platform::MakeLocalPush(dataDir + "/push.json").MoveTo(ctx->push, ctx->pushSim);
  platform::Device* device = &ctx->device;
  platform::MakeLocalAnalytics(dataDir + "/analytics.jsonl", [device] {
    return device->Now().Format();
  }).MoveTo(ctx->analytics, ctx->analyticsSim);
  platform::MakeSystemBrowser(ctx->settings.Get("browser_command", "xdg-open"),
                              ctx->settings.Get("browser_dry_run") == "1")
      .MoveTo(ctx->browser, ctx->browserSim);

  if (auto model = ctx->settings.Find("device_model")) ctx->device.SetModel(*model);
  if (auto system = ctx->settings.Find("device_system")) ctx->device.SetSystem(*system);
  if (auto locale = ctx->settings.Find("locale")) ctx->device.SetLocale(*locale);  // empty: the system's

  if (auto csv = ctx->resources->LoadText("translations.csv")) {
    std::string locError;
    if (!ctx->localisation.LoadCsv(*csv, &locError))
      ctx->log.Write(platform::LogLevel::Error, "translations.csv: " + locError);
  } else {
    ctx->log.Write(platform::LogLevel::Warning, "No translations.csv in the assets");
  }
  ctx->localisation.ChooseLanguage(ctx->settings.Get("language"));

  ctx->engine = std::make_unique<engine::Engine>(ctx->resources.get());
  ctx->engine->SetScreenSize(o.screenWidth, o.screenHeight);
  ctx->engine->buttonSound = {ctx->settings.Get("button_sound"), float(ctx->settings.GetDouble("button_volume", 0.25))};
  platform::Http* http = ctx->http.get();
  ctx->engine->pollHooks.push_back([http] { http->Poll(); });
  http->SetClock([e = ctx->engine.get()] { return e->time(); });
  platform::MakeLocalAds(*ctx->engine, ctx->settings.GetDouble("ads_ready_delay", 2),
                         ctx->settings.GetDouble("ads_advert_seconds", 5))
      .MoveTo(ctx->ads, ctx->adsSim);
  platform::MakeLocalPurchasing(*ctx->engine, *ctx->dataDir, *ctx->resources, ctx->settings, ctx->device)
      .MoveTo(ctx->purchasing, ctx->purchasingSim);
  // The local store, as the game's builds use it: purchases ask through its buy dialog, and
  // receipts, which the game checks against the setting "store_public_key" alone, verify with
  // the local store's own key (derived from the key file in the data directory) when no key is
  // configured. A real store's adapter has no simulator: its key must be configured.
  if (platform::StoreSimulator* store = ctx->purchasingSim) {
    store->SetFakeStoreUIMode(platform::StoreSimulator::FakeStoreUIMode::StandardUser);
    if (ctx->settings.Get("store_public_key").empty()) ctx->settings.Set("store_public_key", store->PublicKey());
  }
  // The push service's own screens (permission prompt, in-app messages) show in the window;
  // headless runs show them only when the setting "push_screens" is "1".
  ctx->pushSim->AttachEngine(*ctx->engine, ctx->resources->LoadText("inapp_messages.json").value_or(""),
                             ctx->settings.Get("push_screens", o.headless ? "0" : "1") == "1");
  platform::Context* running = ctx.get();
  ctx->pushSim->SetLanguageSource([running] {
    const std::string& language = running->localisation.Language();
    std::string code = platform::LanguageCode(language);
    return code.empty() ? language : code;
  });
  RegisterGameComponents(ctx->engine->registry());
  // The player's sound, music and language options, as kept from the last run; the music
  // pauses while an advert shows.
  options::ApplyStored(*ctx);
  auto music = std::make_shared<MusicFollowsAdverts>(*ctx->engine);
  ctx->ads->AddListener(music.get());
  ctx->wiring.push_back(music);
  return ctx;
}

}  // namespace app
