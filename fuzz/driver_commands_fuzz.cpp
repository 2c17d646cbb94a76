// Fuzzes the automation driver's command handler: each input is up to eight command lines
// sent to a booted game (headless, local services, every server unreachable), as the driver's
// stdin or port would send them. Every answer must be one JSON object saying ok or giving an
// error text.
//
// Booting costs far more than a command, so one game serves 64 inputs in a row before a fresh
// boot from an empty data folder: a fault may need the inputs before it to show again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/app.h"
#include "data/data.h"
#include "data/game_reset.h"
#include "engine/all.h"
#include "frontend/headless/driver.h"
#include "fuzz_world.h"

namespace {

constexpr int kMaxLines = 8;
// Game frames one input may run in all (the driver would run a million for one "step").
constexpr int kFrameBudget = 120;
constexpr int kInputsPerBoot = 64;

std::unique_ptr<platform::Context> BootGame(const std::string& dataDir) {
  app::Options o;
  o.headless = true;
  o.dataDir = dataDir;
  const char* unreachable = "http://127.0.0.1:9";
  for (const char* key : {"content_base_url", "tracking_base_url", "geo_base_url", "support_base_url"})
    o.settings.push_back(std::string(key) + "=" + unreachable);
  o.settings.push_back("browser_dry_run=1");
  std::string error;
  std::unique_ptr<platform::Context> ctx = app::BuildContext(o, error);
  if (!ctx) __builtin_trap();  // the fuzz target's own setup is broken
  ctx->log.SetEcho(false);
  ctx->engine->SetFixedStep(1.0 / 60);
  if (!ctx->engine->LoadSceneNow("Loader")) __builtin_trap();
  return ctx;
}

void CheckAnswer(const std::string& text) {
  nlohmann::json answer = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object() || !answer.contains("ok") || !answer["ok"].is_boolean()) __builtin_trap();
  if (!answer["ok"].get<bool>() && !(answer.contains("error") && answer["error"].is_string())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static FuzzWorld world("driver");
  static int inputs = 0;
  if (inputs++ % kInputsPerBoot == 0) {
    world.ctx.reset();
    ResetGameForTests();
    for (const auto& entry : std::filesystem::directory_iterator(world.dir)) std::filesystem::remove_all(entry.path());
    world.ctx = BootGame(world.dir);
  }
  platform::Context& ctx = *world.ctx;
  frontend::Driver driver(ctx);
  int budget = kFrameBudget;
  // Past the budget only the network is polled, so "settle" still sees requests end.
  driver.runFrame = [&ctx, &budget] {
    if (budget-- > 0)
      ctx.engine->RunFrame(ctx.engine->fixedStep());
    else
      ctx.http->Poll();
  };
  const std::string input(reinterpret_cast<const char*>(bytes), size);
  size_t start = 0;
  for (int n = 0; n < kMaxLines && start <= input.size() && !driver.quitRequested(); ++n) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    CheckAnswer(driver.Handle(input.substr(start, end - start)));
    start = end + 1;
  }
  ctx.log.Clear();
  return 0;
}
