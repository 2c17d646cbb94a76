// Opening web addresses: the in-app browser (a page with a title bar) and the system's address
// opener, which leaves the app. On the desktop both hand the address to the system's opener
// (portable/); the driver reads back what was opened through BrowserSimulator.
#pragma once
#include <string>

namespace platform {

// Display options of the in-app browser. Phones honour them; the desktop shows the page in
// the system's browser and uses none of them.
struct InAppBrowserOptions {
  std::string pageTitle;
  std::string backButtonText;
  std::string barColor;  // "#RRGGBB", empty for the default
  std::string textColor;
  int insetTop = 0, insetBottom = 0, insetLeft = 0, insetRight = 0;
  int barHeight = 0;  // 0: the default height
  bool hideToolbar = false;
  bool showBackButton = false;
  bool pinchAndZoom = false;
};

class Browser {
 public:
  virtual ~Browser() = default;
  virtual void OpenInApp(const std::string& url, const InAppBrowserOptions& options) = 0;
  virtual void OpenSystem(const std::string& url) = 0;
};

}  // namespace platform
