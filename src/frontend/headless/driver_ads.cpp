// The "ads" driver command over platform::AdsSimulator.
#include "frontend/headless/driver_ads.h"
#include "services/local/ads_sim.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace frontend {

using nlohmann::json;

namespace {

// Reads and steers the advertising simulator for the "ads" command. HandleAds checks the whole
// command first, then makes at most one change, and answers with a state fetched after that
// change. Whatever is wrong is thrown as std::runtime_error, which Driver::Handle turns into the
// error answer. In the state, "showing" is null when no advert is on screen.
json StateJson(const platform::AdsSimulator::State& s) {
  json ready = json::object();
  for (auto& [placement, isReady] : s.ready) ready[placement] = isReady;
  return {{"ready", ready},
          {"showing", s.showing.empty() ? json(nullptr) : json(s.showing)},
          {"testMode", s.testMode},
          {"shown", s.shown},
          {"initialized", s.initialized},
          {"gameId", s.gameId}};
}

// Looks at the names only; a placement that is known but not ready still counts.
bool KnownPlacement(const platform::AdsSimulator::State& s, const std::string& placement) {
  for (auto& [name, ready] : s.ready)
    if (name == placement) return true;
  return false;
}

std::string HandleAds(platform::Context& ctx, const std::string& commandJson) {
  if (!ctx.adsSim) throw std::runtime_error("there is no advertising service");
  platform::AdsSimulator& ads = *ctx.adsSim;
  json cmd = json::parse(commandJson);
  for (auto& [key, value] : cmd.items())
    if (key != "cmd" && key != "ready" && key != "placement" && key != "finish")
      throw std::runtime_error("ads takes \"ready\" with \"placement\", or \"finish\"; not \"" + key + "\"");
  // Presence decides, not the value: "ready":false is a request to make the placement unready.
  bool setReady = cmd.contains("ready"), finish = cmd.contains("finish");
  if (setReady && finish) throw std::runtime_error("give either \"ready\" or \"finish\", not both");
  if (cmd.contains("placement") && !setReady) throw std::runtime_error("\"placement\" goes with \"ready\"");

  if (setReady) {
    if (!cmd["ready"].is_boolean()) throw std::runtime_error("\"ready\" must be true or false");
    if (!cmd.contains("placement") || !cmd["placement"].is_string())
      throw std::runtime_error("\"ready\" needs a text \"placement\"");
    std::string placement = cmd["placement"];
    // This state serves the two checks below; the answer takes a new one, since SetReady comes in
    // between.
    auto state = ads.GetState();
    if (!KnownPlacement(state, placement)) throw std::runtime_error("no placement \"" + placement + "\"");
    if (!state.initialized) throw std::runtime_error("the advertising service is not initialised yet");
    ads.SetReady(placement, cmd["ready"].get<bool>());
  } else if (finish) {
    // A value that is not a text becomes an empty one, which matches none of the words and so
    // reaches the same error.
    std::string how = cmd["finish"].is_string() ? cmd["finish"].get<std::string>() : "";
    platform::ShowResult result;
    if (how == "finished")
      result = platform::ShowResult::Finished;
    else if (how == "skipped")
      result = platform::ShowResult::Skipped;
    else if (how == "failed")
      result = platform::ShowResult::Failed;
    else
      throw std::runtime_error("\"finish\" must be \"finished\", \"skipped\" or \"failed\"");
    if (!ads.FinishShowing(result)) throw std::runtime_error("no advert is showing");
  }
  return StateJson(ads.GetState()).dump();
}

}  // namespace

void AddAdsCommands(Driver& driver, platform::Context& context) {
  // The context is held by reference and must outlive the driver's use of the command.
  driver.AddCommand("ads", [&context](const std::string& commandJson) { return HandleAds(context, commandJson); });
}

}  // namespace frontend
