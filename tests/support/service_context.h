// A platform context for tests of game code that needs services but no engine: preferences
// in a real SQLite file and the local push service, both in a temporary folder removed after.
#pragma once
#include <memory>
#include <string>

#include "services/context.h"
#include "services/local/push_sim.h"

class ServiceContext {
 public:
  ServiceContext();
  ~ServiceContext();
  ServiceContext(const ServiceContext&) = delete;
  ServiceContext& operator=(const ServiceContext&) = delete;

  platform::Context& context() { return *context_; }
  platform::Prefs& prefs() { return *context_->prefs; }
  platform::PushSimulator& push() { return *context_->pushSim; }  // what the game told the push service
  platform::Device& device() { return context_->device; }
  platform::Logger& log() { return context_->log; }
  const std::string& dir() const { return dir_; }

  // Closes and opens the preferences file again, as a new launch of the game would.
  void ReopenPrefs();

 private:
  std::string dir_;
  std::unique_ptr<platform::Context> context_;
};
