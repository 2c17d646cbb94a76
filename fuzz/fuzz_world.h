// The services a fuzz target needs: a context with preferences and the local push service in
// a scratch folder (in memory under /dev/shm when there is one), removed at exit. The game's
// run-wide state starts from its reset and is reset again when the world goes.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "data/game_reset.h"
#include "services/context.h"
#include "services/local/push_sim.h"
#include "services/portable/prefs_sqlite.h"

struct FuzzWorld {
  std::string dir;
  std::unique_ptr<platform::Context> ctx;
  explicit FuzzWorld(const std::string& name) {
    namespace fs = std::filesystem;
    dir = (fs::exists("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) + "/tavrin-fuzz-" +
          name + "-" + std::to_string(::getpid());
    fs::create_directories(dir);
    ResetGameForTests();
    ctx = std::make_unique<platform::Context>();
    ctx->log.SetEcho(false);
    ctx->prefs = platform::OpenSqlitePrefs(dir + "/prefs.sqlite");
    platform::MakeLocalPush(dir + "/push.json").MoveTo(ctx->push, ctx->pushSim);
  }
  ~FuzzWorld() {
    ResetGameForTests();
    ctx.reset();
    std::filesystem::remove_all(dir);
  }
};
