// Support and store pages.
#include "screens/special.h"

#include "foundation/log.h"
#include "services/context.h"

namespace {
constexpr const char* kLanguageTerm = "Language support";
constexpr const char* kSupportTitle = "Marlowfen Support";
// Matches every character but word characters, dots, underscores and spaces, so "Linux 6.1-2 (x)"
// is cut to "Linux 6.12 x".
constexpr const char* kRemovedFromDevice = "[^\\w\\._ ]";
}  // namespace

void Special::ContactUs() {
  std::string language = platform::Loc().Get(kLanguageTerm);
  platform::Device& device = platform::DeviceInfo();
  std::string description = device.Model() + "  " + device.SystemDescription();
  description = platform::RegexReplace(description, kRemovedFromDevice, "");
  platform::LogInfo(description);
  std::string escaped = MyEscapeURL(description);
  std::string url =
      platform::GameSettings().Address("support_base_url", "support/new_ticket/" + language) + "/1/" + escaped;
  platform::LogInfo(url);
  platform::InAppBrowserOptions options;
  options.pageTitle = kSupportTitle;
  platform::WebBrowser().OpenInApp(url, options);
}

// Form escaping writes a space as '+', but in the path of an address '+' stands for itself.
// Turning each '+' of the escaped text into "%20" keeps the spaces: "a+b" becomes "a%20b".
std::string Special::MyEscapeURL(const std::string& url) {
  std::string escaped = platform::FormEscape(url);
  std::string out;
  for (char c : escaped) {
    if (c == '+')
      out += "%20";
    else
      out += c;
  }
  return out;
}

void Special::RateUs() { platform::WebBrowser().OpenSystem(platform::GameSettings().Get("store_page_url")); }
