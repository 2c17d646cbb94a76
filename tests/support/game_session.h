// A whole game in the test process: the context as main() builds it (real SQLite
// preferences, local push file, HTTP client, assets), the boot scene loaded, and the
// automation driver to steer it, one JSON command at a time.
#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app.h"
#include "frontend/headless/driver.h"
#include "support/temp_dir.h"

class GameSession {
 public:
  struct Config {
    std::string assetsDir;              // default: the repository's assets
    std::string dataDir;                // default: a fresh temporary folder
    std::vector<std::string> settings;  // "key=value"
    std::string scene = "Loader";
  };
  GameSession();  // default configuration
  explicit GameSession(Config config);
  ~GameSession();

  // Sends one driver command; fails the test when the answer is not ok (unless allowed).
  nlohmann::json Cmd(const nlohmann::json& command, bool mayFail = false);
  nlohmann::json Step(int frames = 1) { return Cmd({{"cmd", "step"}, {"frames", frames}}); }
  nlohmann::json Find(const std::string& path) { return Cmd({{"cmd", "find"}, {"path", path}}); }
  bool Visible(const std::string& path);
  nlohmann::json Tap(const std::string& path) { return Cmd({{"cmd", "tap"}, {"path", path}}); }
  nlohmann::json Prefs() { return Cmd({{"cmd", "prefs"}})["prefs"]; }
  bool LogHas(const std::string& line) const;
  // Runs frames until no HTTP request is in flight (bounded by `seconds` of wall time).
  void Settle(double seconds = 10) { Cmd({{"cmd", "settle"}, {"timeout", seconds}}); }

  platform::Context& context() { return *context_; }
  engine::Engine& engine() { return *context_->engine; }
  const std::string& dataDir() const { return dataDir_; }

 private:
  std::unique_ptr<TempDir> ownData_;
  std::string dataDir_;
  std::unique_ptr<platform::Context> context_;
  std::unique_ptr<frontend::Driver> driver_;
};
