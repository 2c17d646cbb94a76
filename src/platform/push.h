// The push-notification service as the game sees it: user tags, in-app triggers, unique
// outcomes, a permission prompt, opened notifications and in-app message clicks. The local
// service keeps its state in a JSON file of its own in the data directory; the driver steers
// it through its other face, PushSimulator (push_sim.h).
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "platform/json.h"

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
  // While paused, in-app messages that become due wait; they show once it is resumed.
  virtual void PauseInAppMessages(bool paused) = 0;
};

}  // namespace platform
