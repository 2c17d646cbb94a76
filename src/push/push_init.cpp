// Push set-up, the permission prompt, and the actions carried by opened notifications
// (additional data) and clicked in-app messages (click names).
#include "push/push_init.h"

#include <vector>

#include "data/data.h"
#include "foundation/log.h"
#include "monetisation/ad_manager.h"
#include "monetisation/purchaser.h"
#include "screens/category_screen.h"
#include "screens/special.h"
#include "services/context.h"
#include "services/device.h"
#include "ui/screen_singleton.h"

namespace {

std::vector<std::string> SplitAtSlash(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t slash = text.find('/', start);
    parts.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

// A grant amount: a signed decimal integer within 32 bits, written as digits with an optional
// leading '-' and nothing around them (" 7 " and "+4" are not amounts), or nothing.
std::optional<int> Amount(const std::string& text) {
  size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
  if (digits == text.size()) return std::nullopt;
  for (size_t i = digits; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  return platform::ParseInt32(text);
}

void StartPurchase(const std::string& productId) { Purchaser::PurchasePack(productId); }

}  // namespace

void PushInit::EndWarningScreen() {
  PushInit* controller = Screen<PushInit>();
  if (!controller) {
    platform::LogWarning("PushInit.EndWarningScreen: there is no push controller");
    return;
  }
  platform::Push().PromptForPermission([](bool) {});
}

void PushInit::Awake() {
  if (!ClaimScreenSingleton(this)) return;
  Startt();
}

// True when the category screen is what the player sees: its own background is the topmost
// thing over the whole screen (no level, end-of-level popup, shop, deal, panel or error on it).
static bool OnTheCategoryScreen(const engine::Engine& engine) {
  engine::Graphic* top = engine.TopScreenCover();
  CategoryScreen* menu = Screen<CategoryScreen>();
  return top && menu && top->gameObject()->parent() == menu->gameObject() && top->gameObject()->name == "Background";
}

void PushInit::Update() {
  bool onMenu = OnTheCategoryScreen(engine());
  if (onMenu == onMenu_) return;
  onMenu_ = onMenu;
  platform::Push().PauseInAppMessages(!onMenu);
}

void PushInit::Startt() {
  platform::PushService& push = platform::Push();
  push.PauseInAppMessages(true);  // until the category screen shows
  push.Init(platform::GameSettings().Get("push_app_id"));
  push.SetAutoPromptPermission(false);  // the prompt comes after the boot, from EndWarningScreen
  push.SetInAppLaunchUrls(true);
  push.SetNotificationOpenedHandler(&PushInit::HandleNotificationOpened);
  push.SetInAppMessageClickHandler(&PushInit::HandleInAppMessageClicked);
  push.FinishInit();
  push.SetInFocusDisplay(platform::PushService::InFocusDisplay::Notification);
  push.SetLocationShared(false);
}

void PushInit::HandleNotificationOpened(const platform::PushNotification& result) {
  platform::LogInfo(result.body);
  if (result.additionalData && result.additionalData->IsObject()) {
    const platform::Json& data = *result.additionalData;
    for (const char* key : {"hintreward", "keyreward", "purchase"}) {
      if (!data.Has(key)) continue;
      platform::Json value = data.Get(key);
      if (!value.IsString()) {
        platform::LogWarning(std::string("PushInit: notification value of \"") + key + "\" is not a text");
        return;
      }
      std::string text = value.AsString();
      if (std::string(key) == "purchase") {
        StartPurchase(text);
        break;
      }
      std::optional<int> amount = Amount(text);
      if (!amount) {
        platform::LogWarning(std::string("PushInit: notification value of \"") + key +
                             "\" is not a 32-bit number: " + text);
        return;
      }
      if (std::string(key) == "hintreward")
        data::HintChanged(*amount);
      else
        data::KeyChanged(*amount);
      break;
    }
  }
  SendUserInfoOutcome();
}

void PushInit::HandleInAppMessageClicked(const std::string& clickName) {
  platform::LogInfo("In-App Message opened with action.clickName " + clickName);
  std::vector<std::string> parts = SplitAtSlash(clickName);
  const std::string& action = parts[0];
  std::string argument = parts.size() > 1 ? parts[1] : std::string();

  if (action == "granthint" || action == "grantkey") {
    std::optional<int> amount = Amount(argument);
    if (!amount) return;
    if (action == "granthint")
      data::HintChanged(*amount);
    else
      data::KeyChanged(*amount);
  } else if (action == "purchase") {
    StartPurchase(argument);
  } else if (action == "contactus") {
    Special::ContactUs();
  } else if (action == "showadshintreward" || action == "showadskeyreward") {
    platform::LogInfo("SHOW ADS REWARD");
    bool hints = action == "showadshintreward";
    AdManager::ShowRewarded([hints, argument](bool watched) {
      if (!watched) return;
      std::optional<int> amount = Amount(argument);
      if (!amount) return;
      if (hints)
        data::HintChanged(*amount);
      else
        data::KeyChanged(*amount);
    });
  } else if (action == "showadsskip") {
    platform::LogInfo("SHOW ADS SKIP");
    AdManager::ShowRewarded([](bool) {});  // the video only; nothing is granted
  } else if (action == "skiplevel") {
    // Recognised; skipping is done on the end-of-level screen.
  }
}

void PushInit::SendUserInfoOutcome() {
  const auto& info = data::user_info();
  if (!info || info->status != "success") return;
  platform::LogInfo("User info OK");
  platform::Push().SendOutcome("Country_" + info->countryCode);
}
