// The routes of tavrin-devserver: geo lookup, level pictures, tracking posts, the session
// listing, the level dashboard, the level editor and the fault switches, installed on a
// cpp-httplib server.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "dashboard.h"
#include "options.h"
#include "session_store.h"
#include "spool.h"
#include "studio.h"
#include "studio_login.h"

namespace devserver {

// Sessions per page of the listing: by default, and at most.
inline constexpr int kSessionPage = 1000;
inline constexpr int kMaxSessionPage = 10000;

class DevServer {
 public:
  // `contentRoot` must be canonical; `geo` is the object answered on /json.
  DevServer(std::filesystem::path contentRoot, nlohmann::ordered_json geo, SessionStore& store, FaultSwitches switches,
            Catalogue catalogue = {});

  // `control`: whether the fault switches may be changed through /control; `studio`:
  // whether the level editor is served. Both need the studio's login (UseStudioToken).
  void Install(httplib::Server& server, bool control = true, bool studio = true);

  // The token the studio's pages ask for; none (the default): they are refused. Wrong tokens
  // are counted per client address, which is the X-Forwarded-For of `trustedProxies` only.
  void UseStudioToken(const std::string& token, std::vector<std::string> trustedProxies = {}) {
    login_ = StudioLogin(token, std::move(trustedProxies));
  }

  // Posts the database cannot take go to `spool` (which outlives the server) instead of
  // being answered 503.
  void UseSpool(Spool* spool) { spool_ = spool; }

  // Once bound: lets many clients connect at the same moment without waiting.
  void WidenAcceptQueue();

  // Ends every delay in progress at once, so a stop never waits for a slow answer.
  void Stop();

  // Whether the route at `path` reads or writes the session store (and is answered by the
  // workers kept for the database).
  static bool UsesDatabase(const std::string& path);

 private:
  FaultSwitches Switches();
  // Waits `ms` or until Stop; false when stopped.
  bool Delay(int ms);

  void Geo(httplib::Response& res);
  void Picture(const httplib::Request& req, httplib::Response& res);
  void StartSession(const httplib::Request& req, httplib::Response& res);
  void UpdateSession(const httplib::Request& req, httplib::Response& res);
  void Sessions(const httplib::Request& req, httplib::Response& res);
  void Dashboard(const httplib::Request& req, httplib::Response& res);
  void SetControl(const httplib::Request& req, httplib::Response& res);
  void GetControl(httplib::Response& res);

  std::filesystem::path contentRoot_;
  std::string geoBody_;
  SessionStore& store_;
  const Catalogue catalogue_;  // read once at start; the server keeps no other state
  Studio studio_;              // the level editor, which writes only into the content folder
  DashboardCache dashboards_;  // pages of the last few seconds
  StudioLogin login_{""};
  Spool* spool_ = nullptr;

  std::mutex mutex_;  // guards switches_ and stopping_
  std::condition_variable wake_;
  FaultSwitches switches_;
  bool stopping_ = false;
  int listenSocket_ = -1;
};

// The answer on /json unless --geo names another.
nlohmann::ordered_json DefaultGeo();

}  // namespace devserver
