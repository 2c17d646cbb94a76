// What the driver, the window's developer panel and tests steer and read of the push service:
// what the game told it, the player opening a notification or clicking an in-app message,
// the permission answer, and the service's own screens. The local service implements it
// beside PushService; a real push service's adapter has none of it.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "services/local/simulated.h"
#include "services/push.h"

namespace engine {
class Engine;
}

namespace platform {

class PushSimulator {
 public:
  virtual ~PushSimulator() = default;

  // What the game told the service.
  virtual std::string AppId() const = 0;
  // The set-up calls of this launch, in order: "Init <app id>", "AutoPromptPermission false",
  // "InAppLaunchUrls true", "NotificationOpenedHandler", "InAppMessageClickHandler",
  // "FinishInit", "InFocusDisplay Notification", "LocationShared false".
  virtual std::vector<std::string> SetupSteps() const = 0;
  virtual std::map<std::string, std::string> Tags() const = 0;
  virtual std::map<std::string, std::string> Triggers() const = 0;
  virtual std::vector<std::string> Outcomes() const = 0;  // unique, in first-sent order

  // Deliveries. Before the game sets its handler they wait, and reach the handler when it is
  // set, as a notification that opened the app does.
  virtual void OpenNotification(const PushNotification& notification) = 0;
  virtual void ClickInAppMessage(const std::string& clickName) = 0;

  // The permission: how often the game asked, and the player's answer, which is remembered;
  // later prompts answer with it at once, and a prompt on screen closes with it.
  virtual int PermissionPrompts() const = 0;
  virtual bool PermissionAnswer() const = 0;
  virtual bool PermissionAnswered() const = 0;
  virtual void SetPermissionAnswer(bool accepted) = 0;

  // ---- The service's screens (main thread only)
  // Plays them through `engine` with the messages of `messagesJson` (the message file's text;
  // a malformed file is logged and no message is shown). With `showScreens` false only the
  // developer panel is offered: the prompt answers at once and messages are not shown.
  virtual void AttachEngine(engine::Engine& engine, const std::string& messagesJson, bool showScreens) = 0;
  // The player's language code ("fr") asked when an in-app message opens, to show the
  // message's texts in it where the message has them.
  virtual void SetLanguageSource(std::function<std::string()> code) = 0;
  virtual bool PermissionPromptShowing() const = 0;
  virtual std::string InAppMessageShowing() const = 0;  // the id on screen, empty when none
  virtual std::vector<std::string> InAppMessagesShown() const = 0;
  // Puts the message on screen now, conditions and earlier showings aside; false when it is
  // unknown, another message is on screen or there are no screens.
  virtual bool ShowInAppMessage(const std::string& id) = 0;
  // Opens or closes the developer panel (root "PushDevPanel"), which lists canned deliveries.
  virtual void ToggleDevPanel() = 0;
};

// The local service, recording to `statePath` (created when missing).
Simulated<PushService, PushSimulator> MakeLocalPush(const std::string& statePath);

}  // namespace platform
