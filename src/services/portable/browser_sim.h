// What the driver and tests read back of the browser: every address the game asked to open.
// The desktop browser implements it beside Browser.
#pragma once
#include <string>
#include <vector>

#include "services/browser.h"
#include "services/local/simulated.h"

namespace platform {

struct OpenedAddress {
  std::string url;
  std::string via;        // "inApp" or "system"
  std::string title;      // the page title, for the in-app browser
  bool launched = false;  // the opener was started (false when dry-run or refused)
  std::string error;      // why it was not launched, when it should have been
};

class BrowserSimulator {
 public:
  virtual ~BrowserSimulator() = default;
  // Every address asked for, in order; safe from the driver's own thread.
  virtual std::vector<OpenedAddress> Opened() const = 0;
};

// The desktop browser: `command` names the opener program (looked up in PATH, run without a
// shell, the address as its only argument). With `dryRun` addresses are recorded and never
// opened.
Simulated<Browser, BrowserSimulator> MakeSystemBrowser(std::string command, bool dryRun);

}  // namespace platform
