// The push controller: starts the push service during the boot, asks for the permission to
// show notifications once the boot has handed over, and turns opened notifications and
// in-app message clicks into game actions. A screen singleton.
#pragma once
#include <string>

#include "engine/all.h"
#include "services/push.h"

class PushInit : public engine::Component {
 public:
  // Asks the service to prompt for the notification permission; the answer is not used.
  static void EndWarningScreen();
  // Registered with the service as its handlers.
  static void HandleNotificationOpened(const platform::PushNotification& result);
  static void HandleInAppMessageClicked(const std::string& clickName);

  void Awake() override;
  // In-app messages wait while the player is anywhere but the category screen.
  void Update() override;

 private:
  void Startt();
  static void SendUserInfoOutcome();
  bool onMenu_ = false;
};
