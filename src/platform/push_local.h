// The local push service: records tags, triggers and unique outcomes in a JSON file of its
// own, and lets the driver and tests deliver notifications and in-app message clicks.
#pragma once
#include <deque>
#include <mutex>

#include "platform/push.h"

namespace platform {

class LocalPush : public PushService {
 public:
  // Reads the state kept at `statePath`; a missing file starts empty and is created, an
  // unreadable one is kept aside as statePath + ".unreadable" and a warning logged.
  explicit LocalPush(std::string statePath);

  void SetTag(const std::string& key, const std::string& value) override;
  void SetTrigger(const std::string& key, const std::string& value) override;
  void SendOutcome(const std::string& name) override;
  std::map<std::string, std::string> Tags() const override;
  std::map<std::string, std::string> Triggers() const override;
  std::vector<std::string> Outcomes() const override;

  void Init(const std::string& appId) override;
  void SetNotificationOpenedHandler(std::function<void(const PushNotification&)> handler) override;
  void SetInAppMessageClickHandler(std::function<void(const std::string& clickName)> handler) override;
  // Counts the request and answers at once with the remembered answer.
  void PromptForPermission(std::function<void(bool accepted)> response) override;

  // Deliveries. Before a handler is set they wait, and reach the handler when it is set, as
  // a notification that opened the app does.
  void OpenNotification(const PushNotification& notification);
  void ClickInAppMessage(const std::string& clickName);

  std::string AppId() const;
  int PermissionPrompts() const;
  bool PermissionAnswer() const;
  void SetPermissionAnswer(bool accepted);  // what the next prompts answer
  const std::string& StatePath() const { return statePath_; }

 private:
  void Load();
  void SaveLocked() const;  // with mutex_ held

  std::string statePath_;
  mutable std::mutex mutex_;  // the driver may read the state from its own thread
  std::string appId_;
  std::map<std::string, std::string> tags_, triggers_;
  std::vector<std::string> outcomes_;
  int permissionPrompts_ = 0;
  bool permissionAnswer_ = false;

  std::function<void(const PushNotification&)> notificationHandler_;
  std::function<void(const std::string&)> clickHandler_;
  std::deque<PushNotification> pendingNotifications_;
  std::deque<std::string> pendingClicks_;
};

}  // namespace platform
