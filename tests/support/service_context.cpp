// Temporary folder and service context for tests; see service_context.h.
#include "support/service_context.h"
#include "services/local/push_sim.h"
#include "services/portable/prefs_sqlite.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

// Assembles a context whose preferences, push file and data folder share one fresh directory. The
// log's echo is turned off.
ServiceContext::ServiceContext() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  dir_ = pattern;
  context_ = std::make_unique<platform::Context>();
  context_->log.SetEcho(false);
  context_->prefs = platform::OpenSqlitePrefs(dir_ + "/prefs.sqlite");
  platform::MakeLocalPush(dir_ + "/push.json").MoveTo(context_->push, context_->pushSim);
  context_->dataDir = std::make_unique<platform::FileStore>(dir_);
}

ServiceContext::~ServiceContext() {
  // The context goes first, so the preferences are released before their file is deleted.
  context_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void ServiceContext::ReopenPrefs() {
  // Releases the old preferences before opening the file again, so two of them never hold it at
  // once.
  context_->prefs.reset();
  context_->prefs = platform::OpenSqlitePrefs(dir_ + "/prefs.sqlite");
}
