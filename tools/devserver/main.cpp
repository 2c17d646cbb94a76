// tavrin-devserver: serves level pictures, the tracking posts (kept in SQLite or PostgreSQL),
// the level dashboard, the level editor and the geo lookup on 127.0.0.1, with switches that
// make it slow, failing or garbled on purpose.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string_view>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "dev_server.h"
#include "gated_server.h"
#include "options.h"
#include "play_files.h"
#include "session_store.h"
#include "spool.h"
#include "studio_login.h"

namespace fs = std::filesystem;

namespace {

const char* kHost = "127.0.0.1";

int Fail(const std::string& message) {
  std::fprintf(stderr, "tavrin-devserver: %s\n", message.c_str());
  return 1;
}

// The object to answer on /json: the built-in one, or the JSON object in `path`.
std::optional<nlohmann::ordered_json> LoadGeo(const std::string& path, std::string& error) {
  if (path.empty()) return devserver::DefaultGeo();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read geo file " + path;
    return std::nullopt;
  }
  nlohmann::ordered_json geo = nlohmann::ordered_json::parse(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>(), nullptr, false);
  if (!geo.is_object()) {
    error = "geo file " + path + " does not hold one JSON object";
    return std::nullopt;
  }
  return geo;
}

// Writes beside the target and renames over it, so a reader never sees half a number.
bool WritePortFile(const std::string& path, int port) {
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    if (!(out << port << "\n") || !out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

// Opens the store; a PostgreSQL that cannot be reached yet (the server started before it) is
// waited for, tried again with an exponential back-off with jitter, and said so once.
std::unique_ptr<devserver::SessionStore> OpenStore(const devserver::Options& options, std::string& error) {
  const devserver::Waits waits{options.dbPool, options.dbTimeoutMs, options.dbConnectSeconds, options.dbWaitMs};
  std::mt19937_64 random(std::random_device{}());
  std::chrono::milliseconds retry(100);
  bool told = false;
  for (;;) {
    std::unique_ptr<devserver::SessionStore> store = devserver::OpenSessionStore(options.dbFile, waits, error);
    if (store || !devserver::IsUnavailable(error)) {
      if (store && told) std::fprintf(stderr, "tavrin-devserver: the database answers\n");
      return store;
    }
    if (!told) std::fprintf(stderr, "tavrin-devserver: waiting for the database (%s)\n", error.c_str());
    told = true;
    std::uniform_int_distribution<long long> spread(retry.count() / 2, retry.count());
    std::this_thread::sleep_for(std::chrono::milliseconds(spread(random)));
    retry = std::min(std::chrono::milliseconds(5000), retry * 2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
      std::fputs(devserver::kUsage, stdout);
      return 0;
    }
  }
  devserver::Options options;
  if (auto error = devserver::ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "tavrin-devserver: %s\n%s", error->c_str(), devserver::kUsage);
    return 2;
  }

  std::error_code ec;
  fs::path contentRoot = fs::canonical(options.contentDir, ec);
  if (ec || !fs::is_directory(contentRoot)) return Fail("content folder " + options.contentDir + " is not a folder");
  std::string error;
  std::optional<nlohmann::ordered_json> geo = LoadGeo(options.geoFile, error);
  if (!geo) return Fail(error);
  std::optional<std::string> token = devserver::ReadStudioToken(options.studioTokenFile, error);
  if (!token) return Fail(error);
  if (token->empty())
    std::fprintf(stderr,
                 "tavrin-devserver: no studio token is set (%s or --studio-token-file): the studio's "
                 "pages are refused\n",
                 devserver::kStudioTokenVariable);
  std::unique_ptr<devserver::SessionStore> store = OpenStore(options, error);
  if (!store) return Fail(error);
  std::unique_ptr<devserver::Spool> spool;
  if (!options.spoolFile.empty()) {
    devserver::Spool::Settings settings;
    settings.file = options.spoolFile;
    settings.maxBytes = static_cast<long long>(options.spoolMaxMb) << 20;
    settings.reserveIds = options.idReserve;
    spool = devserver::Spool::Open(settings, *store, error);
    if (!spool) return Fail(error);
  }
  int skipped = 0;
  devserver::Catalogue catalogue = devserver::LoadCatalogue(
      options.catalogueDir.empty() ? contentRoot : fs::path(options.catalogueDir), contentRoot, skipped);
  if (skipped > 0) std::fprintf(stderr, "tavrin-devserver: %d catalogue lines skipped\n", skipped);
  if (!catalogue.estimateNote.empty())
    std::fprintf(stderr, "tavrin-devserver: %s\n", catalogue.estimateNote.c_str());
  if (!store->UseCatalogue(catalogue.version, error)) return Fail(error);

  // Stop signals are taken by one thread with sigwait, where stopping the server is safe;
  // every other thread (the server's workers too) inherits this mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the server

  devserver::DevServer routes(contentRoot, *geo, *store, options.faults, std::move(catalogue));
  routes.UseStudioToken(*token, options.trustedProxies);
  routes.UseSpool(spool.get());
  // Requests are read whole before a worker takes them; the database's routes have workers of
  // their own, so neither slow clients nor a stuck database silence the pictures.
  devserver::GatedServer server(options.workers, devserver::DevServer::UsesDatabase);
  routes.Install(server, options.control, options.studio);
  // The game's web build at /play (its page, script, program and data), from the same origin
  // as the content it fetches; stored compressed copies by Accept-Encoding (play_files.h).
  if (!options.playDir.empty()) {
    fs::path playRoot = fs::canonical(options.playDir, ec);
    if (ec || !fs::is_directory(playRoot)) return Fail("the page folder " + options.playDir + " is not a folder");
    server.Get("/play", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/play/", 301); });
    server.Get("/play/(.*)", [playRoot](const httplib::Request& req, httplib::Response& res) {
      devserver::ServePlayFile(playRoot, req.matches[1].str(), req, res);
    });
  }

  int port = options.port;
  if (port == 0)
    port = server.bind_to_any_port(kHost);
  else if (!server.bind_to_port(kHost, port))
    port = -1;
  if (port <= 0) return Fail("cannot listen on " + std::string(kHost) + ":" + std::to_string(options.port));
  routes.WidenAcceptQueue();
  if (!options.portFile.empty() && !WritePortFile(options.portFile, port))
    return Fail("cannot write port file " + options.portFile);
  std::cout << "tavrin-devserver listening on " << kHost << ":" << port << std::endl;

  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    routes.Stop();
    server.stop();
  });
  bool served = server.listen_after_bind();
  // Wakes the stopper when the server ended on its own.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  routes.Stop();
  server.Shutdown();  // the requests being answered are finished
  std::fprintf(stderr, "tavrin-devserver: stopped\n");
  return served ? 0 : 1;
}
