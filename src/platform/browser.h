// Opening web addresses: the in-app browser (a page with a title bar) and the system's address
// opener, which leaves the app. On the desktop both hand the address to the system's opener.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Display options of the in-app browser. Phones honour them; the desktop shows the page in
// the system's browser and uses none of them.
struct InAppBrowserOptions {
  std::string pageTitle;
  std::string backButtonText;
  std::string barColor;          // "#RRGGBB", empty for the default
  std::string textColor;
  int insetTop = 0, insetBottom = 0, insetLeft = 0, insetRight = 0;
  int barHeight = 0;             // 0: the default height
  bool hideToolbar = false;
  bool showBackButton = false;
  bool pinchAndZoom = false;
};

struct OpenedAddress {
  std::string url;
  std::string via;    // "inApp" or "system"
  std::string title;  // the page title, for the in-app browser
  bool launched = false;  // the opener was started (false when dry-run or refused)
  std::string error;      // why it was not launched, when it should have been
};

class Browser {
 public:
  // `command` names the opener program (looked up in PATH, run without a shell, the address
  // as its only argument). With `dryRun` addresses are recorded and never opened.
  Browser(std::string command, bool dryRun) : command_(std::move(command)), dryRun_(dryRun) {}

  void OpenInApp(const std::string& url, const InAppBrowserOptions& options);
  void OpenSystem(const std::string& url);
  // Every address asked for, in order, for the driver and tests.
  std::vector<OpenedAddress> Opened() const;

 private:
  void Open(OpenedAddress record);

  std::string command_;
  bool dryRun_;
  mutable std::mutex mutex_;  // the driver may read from its own thread
  std::vector<OpenedAddress> opened_;
};

}  // namespace platform
