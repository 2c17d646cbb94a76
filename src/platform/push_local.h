// The local push service: records tags, triggers and unique outcomes in a JSON file of its
// own, and lets the driver and tests deliver notifications and in-app message clicks. Once
// given an engine it also plays the service's own screens: the permission prompt, in-app
// messages chosen by their conditions on triggers and tags, and a developer panel.
#pragma once
#include <deque>
#include <mutex>
#include <optional>

#include "platform/engine/object.h"
#include "platform/push.h"

namespace engine {
class Engine;
}

namespace platform {

// An in-app message as the message file (assets/inapp_messages.json) defines it: shown once,
// the first time every condition holds after a trigger or a tag changes.
struct InAppMessage {
  struct Condition {
    std::string kind;  // "trigger" or "tag"
    std::string key;
    std::string op;    // "==", "!=", ">", ">=", "<", "<=", "exists"
    std::string value;
  };
  struct Choice {
    std::string text;
    std::string clickName;  // empty: the button only closes the message
  };
  std::string id, title, body;
  std::vector<Condition> conditions;
  std::vector<Choice> buttons;  // one or two
};

// The canned deliveries of the developer panel.
struct PushSample {
  std::string label;
  std::optional<PushNotification> notification;  // an opened notification...
  std::string messageId;                          // ...or an in-app message shown at once
};

// Reads the message file; false with `error` on a malformed one (then nothing is read).
bool ParseInAppMessages(const std::string& jsonText, std::vector<InAppMessage>& messages,
                        std::vector<PushSample>& samples, std::string* error);
// Whether the condition holds for the current triggers and tags.
bool ConditionHolds(const InAppMessage::Condition& c, const std::map<std::string, std::string>& triggers,
                    const std::map<std::string, std::string>& tags);

class LocalPush : public PushService {
 public:
  // Reads the state kept at `statePath`; a missing file starts empty and is created, an
  // unreadable one is kept aside as statePath + ".unreadable" and a warning logged.
  explicit LocalPush(std::string statePath);
  ~LocalPush() override;  // takes its screens off while their engine lives

  void SetTag(const std::string& key, const std::string& value) override;
  void SetTrigger(const std::string& key, const std::string& value) override;
  void SendOutcome(const std::string& name) override;
  std::map<std::string, std::string> Tags() const override;
  std::map<std::string, std::string> Triggers() const override;
  std::vector<std::string> Outcomes() const override;

  void Init(const std::string& appId) override;
  void SetNotificationOpenedHandler(std::function<void(const PushNotification&)> handler) override;
  void SetInAppMessageClickHandler(std::function<void(const std::string& clickName)> handler) override;
  // Counts the request. Once the player has answered, answers at once with that answer; before
  // that, with screens on, shows the root "PushPermission" and answers when it is tapped;
  // with screens off, answers at once with the answer so far (false).
  void PromptForPermission(std::function<void(bool accepted)> response) override;
  // Recorded in order, with Init and the handlers, for this launch (see SetupSteps).
  void SetAutoPromptPermission(bool on) override;
  void SetInAppLaunchUrls(bool on) override;
  void FinishInit() override;
  void SetInFocusDisplay(InFocusDisplay display) override;
  void SetLocationShared(bool shared) override;
  // The set-up calls of this launch, in order: "Init <app id>", "AutoPromptPermission false",
  // "InAppLaunchUrls true", "NotificationOpenedHandler", "InAppMessageClickHandler",
  // "FinishInit", "InFocusDisplay Notification", "LocationShared false".
  std::vector<std::string> SetupSteps() const;

  // Deliveries. Before a handler is set they wait, and reach the handler when it is set, as
  // a notification that opened the app does.
  void OpenNotification(const PushNotification& notification);
  void ClickInAppMessage(const std::string& clickName);

  std::string AppId() const;
  int PermissionPrompts() const;
  bool PermissionAnswer() const;
  bool PermissionAnswered() const;
  // The player's answer: remembered, later prompts answer with it at once, and a prompt on
  // screen closes with it.
  void SetPermissionAnswer(bool accepted);
  const std::string& StatePath() const { return statePath_; }

  // ---- The service's screens (main thread only)
  // Plays the service's screens through `engine` with the messages of `messagesJson` (the
  // message file's text; a malformed file is logged and no message is shown). With
  // `showScreens` false only the developer panel is offered: the prompt answers at once and
  // messages are not shown.
  void AttachEngine(engine::Engine& engine, const std::string& messagesJson, bool showScreens);
  bool PermissionPromptShowing() const;
  std::string InAppMessageShowing() const;  // the id on screen, empty when none
  std::vector<std::string> InAppMessagesShown() const;
  const std::vector<InAppMessage>& Messages() const { return messages_; }
  // Puts the message on screen now, conditions and earlier showings aside; false when it is
  // unknown or another message is on screen.
  bool ShowInAppMessage(const std::string& id);
  // Opens or closes the root "PushDevPanel", which lists the samples.
  void ToggleDevPanel();

 private:
  void Load();
  void RecordSetup(const std::string& step);
  void SaveLocked() const;  // with mutex_ held
  void ShowPermissionPrompt();
  void FinishPermission();
  void CheckMessages();
  void CloseMessage();
  void ChooseInMessage(const std::string& clickName);
  void BuildDevPanel();

  std::string statePath_;
  mutable std::mutex mutex_;  // the driver may read the state from its own thread
  std::string appId_;
  std::map<std::string, std::string> tags_, triggers_;
  std::vector<std::string> outcomes_;
  int permissionPrompts_ = 0;
  bool permissionAnswer_ = false;
  bool permissionAnswered_ = false;
  std::vector<std::string> inAppShown_;
  std::vector<std::string> setupSteps_;

  engine::Engine* engine_ = nullptr;
  bool showScreens_ = false;
  std::vector<InAppMessage> messages_;
  std::vector<PushSample> samples_;
  std::vector<std::function<void(bool)>> pendingResponses_;
  engine::Ref<engine::GameObject> prompt_, message_, devPanel_;
  std::string messageOnScreen_;

  std::function<void(const PushNotification&)> notificationHandler_;
  std::function<void(const std::string&)> clickHandler_;
  std::deque<PushNotification> pendingNotifications_;
  std::deque<std::string> pendingClicks_;
};

}  // namespace platform
