// The desktop browser: web addresses go to the system's opener (xdg-open unless the setting
// "browser_command" names another), started with posix_spawnp and an argument vector, so no
// shell ever reads the address. Only http and https addresses are handed over.
#ifdef __EMSCRIPTEN__
#include <emscripten.h>  // the page opens addresses in a new tab of the browser
#else
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "foundation/log.h"
#include "services/portable/browser_sim.h"

#ifndef __EMSCRIPTEN__
extern char** environ;
#endif

namespace platform {

namespace {

bool IsWebAddress(const std::string& url) {
  auto starts = [&](const char* prefix) { return url.compare(0, std::strlen(prefix), prefix) == 0; };
  if (!starts("http://") && !starts("https://")) return false;
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;  // no control characters or line breaks
  return true;
}

class SystemBrowser : public Browser, public BrowserSimulator {
 public:
  SystemBrowser(std::string command, bool dryRun) : command_(std::move(command)), dryRun_(dryRun) {}
  void OpenInApp(const std::string& url, const InAppBrowserOptions& options) override;
  void OpenSystem(const std::string& url) override;
  std::vector<OpenedAddress> Opened() const override;

 private:
  void Open(OpenedAddress record);

  std::string command_;
  bool dryRun_;
  mutable std::mutex mutex_;  // the driver may read from its own thread
  std::vector<OpenedAddress> opened_;
};

void SystemBrowser::OpenInApp(const std::string& url, const InAppBrowserOptions& options) {
  OpenedAddress record;
  record.url = url;
  record.via = "inApp";
  record.title = options.pageTitle;
  Open(std::move(record));
}

void SystemBrowser::OpenSystem(const std::string& url) {
  OpenedAddress record;
  record.url = url;
  record.via = "system";
  Open(std::move(record));
}

void SystemBrowser::Open(OpenedAddress record) {
  if (!IsWebAddress(record.url)) {
    record.error = "not an http or https address";
    LogWarning("Browser: refused to open \"" + record.url + "\": " + record.error);
  } else if (dryRun_) {
    LogInfo("Browser: would open " + record.url);
#ifdef __EMSCRIPTEN__
  } else {
    EM_ASM({ window.open(UTF8ToString($0), '_blank', 'noopener'); }, record.url.c_str());
    record.launched = true;
    LogInfo("Browser: opened " + record.url + " in a new tab");
  }
#else
  } else if (command_.empty()) {
    record.error = "no opener command";
    LogWarning("Browser: cannot open " + record.url + ": " + record.error);
  } else {
    std::string program = command_, address = record.url;
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
      record.error = std::string("cannot start ") + program + ": " + std::strerror(rc);
      LogWarning("Browser: " + record.error);
    } else {
      record.launched = true;
      LogInfo("Browser: opened " + record.url + " with " + program);
      // Reap the opener when it ends, without holding up the game.
      std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
  }
#endif
  std::lock_guard<std::mutex> lock(mutex_);
  opened_.push_back(std::move(record));
}

std::vector<OpenedAddress> SystemBrowser::Opened() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opened_;
}

}  // namespace

Simulated<Browser, BrowserSimulator> MakeSystemBrowser(std::string command, bool dryRun) {
  return MakeSimulated<Browser, BrowserSimulator, SystemBrowser>(std::move(command), dryRun);
}

}  // namespace platform
