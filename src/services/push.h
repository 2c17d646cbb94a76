// The push-notification service as the game sees it: user tags, in-app triggers, unique
// outcomes, a permission prompt, opened notifications and in-app message clicks. The local
// service keeps its state in a JSON file of its own in the data directory; the driver steers
// it through its other face, PushSimulator (local/).
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "foundation/json.h"

namespace platform {

struct PushNotification {
  std::string body;
  std::optional<Json> additionalData;  // an object, when the notification carries any
};

class PushService {
 public:
  virtual ~PushService() = default;
  virtual void SetTag(const std::string& key, const std::string& value) = 0;
  virtual void SetTrigger(const std::string& key, const std::string& value) = 0;
  virtual void SendOutcome(const std::string& name) = 0;  // unique: recorded once per name

  // Set-up and handlers.
  virtual void Init(const std::string& appId) = 0;
  virtual void SetNotificationOpenedHandler(std::function<void(const PushNotification&)> handler) = 0;
  virtual void SetInAppMessageClickHandler(std::function<void(const std::string& clickName)> handler) = 0;
  virtual void PromptForPermission(std::function<void(bool accepted)> response) = 0;

  // The rest of the set-up. Between Init and FinishInit the set-up takes two settings (whether
  // the service prompts for permission on its own at start; whether addresses carried by
  // notifications open inside the app); the service starts with FinishInit. Afterwards: how a
  // notification arriving while the app is in front is displayed, and location sharing.
  enum class InFocusDisplay { None, InAppAlert, Notification };
  virtual void SetAutoPromptPermission(bool on) = 0;
  virtual void SetInAppLaunchUrls(bool on) = 0;
  virtual void FinishInit() = 0;
  virtual void SetInFocusDisplay(InFocusDisplay display) = 0;
  virtual void SetLocationShared(bool shared) = 0;
  // While paused, in-app messages that become due wait; they show once it is resumed.
  virtual void PauseInAppMessages(bool paused) = 0;
};

}  // namespace platform
