// In-process game sessions for scenario tests.
#include "support/game_session.h"

#include <gtest/gtest.h>

#include "data/game_reset.h"
#include "engine/all.h"

// Builds a headless game inside the test process and drives it with JSON commands through
// frontend::Driver. State is reset before building and after teardown, so sessions following one
// another in a process start afresh.
GameSession::GameSession() : GameSession(Config{}) {}

GameSession::GameSession(Config config) {
  ResetGameForTests();
  // Without a given folder the session owns a temporary one; a given folder lets a later session
  // use the same data.
  if (config.dataDir.empty()) {
    ownData_ = std::make_unique<TempDir>("tavrin-data");
    dataDir_ = ownData_->path();
  } else {
    dataDir_ = config.dataDir;
  }
  app::Options o;
  o.headless = true;
  o.assetsDir = config.assetsDir.empty() ? RepoAssets() : config.assetsDir;
  o.dataDir = dataDir_;
  o.settings = config.settings;
  std::string error;
  context_ = app::BuildContext(o, error);
  if (!context_) throw std::runtime_error("cannot build the game: " + error);
  context_->log.SetEcho(false);
  context_->engine->SetFixedStep(1.0 / 60);
  if (!context_->engine->LoadSceneNow(config.scene)) {
    std::string why;
    for (auto& line : context_->log.Since(0))
      if (line.level == platform::LogLevel::Error) why += "\n  " + line.text;
    throw std::runtime_error("cannot load " + config.scene + why);
  }
  driver_ = std::make_unique<frontend::Driver>(*context_);
}

GameSession::~GameSession() {
  // The driver was built on *context_, so it goes first.
  driver_.reset();
  context_.reset();
  ResetGameForTests();
}

nlohmann::json GameSession::Cmd(const nlohmann::json& command, bool mayFail) {
  auto answer = nlohmann::json::parse(driver_->Handle(command.dump()));
  if (!mayFail) {
    // A missing "ok" counts as failure. The check is not fatal, so the answer is still returned.
    EXPECT_TRUE(answer.value("ok", false)) << command.dump() << " -> " << answer.dump();
  }
  return answer;
}

bool GameSession::Visible(const std::string& path) {
  auto a = Find(path);
  // "visible" is read only when the object was found.
  return a["found"].get<bool>() && a["visible"].get<bool>();
}

bool GameSession::LogHas(const std::string& line) const { return context_->log.Contains(line); }
