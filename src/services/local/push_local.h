// The local push service: records tags, triggers and unique outcomes in a JSON file of its
// own, and lets the driver and tests deliver notifications and in-app message clicks. Once
// given an engine it also plays the service's own screens: the permission prompt, in-app
// messages chosen by their conditions on triggers and tags, and a developer panel.
#pragma once
#include <deque>
#include <mutex>
#include <optional>

#include "services/local/push_sim.h"
#include "services/local/service_overlay.h"
#include "services/push.h"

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
    std::string op;  // "==", "!=", ">", ">=", "<", "<=", "exists"
    std::string value;
  };
  struct Choice {
    std::string text;
    std::string clickName;  // empty: the button only closes the message
  };
  std::string id, title, body;
  std::vector<Condition> conditions;
  std::vector<Choice> buttons;  // one or two
  // The texts in other languages, by language code ("fr"), as a push service keeps a
  // message's variants; a text left out stays as above.
  struct Texts {
    std::string title, body;
    std::vector<std::string> buttons;
  };
  std::map<std::string, Texts> translations;
};

// The canned deliveries of the developer panel.
struct PushSample {
  std::string label;
  std::optional<PushNotification> notification;  // an opened notification...
  std::string messageId;                         // ...or an in-app message shown at once
};

// Reads the message file; false with `error` on a malformed one (then nothing is read).
bool ParseInAppMessages(const std::string& jsonText, std::vector<InAppMessage>& messages,
                        std::vector<PushSample>& samples, std::string* error);
// Whether the condition holds for the current triggers and tags.
bool ConditionHolds(const InAppMessage::Condition& c, const std::map<std::string, std::string>& triggers,
                    const std::map<std::string, std::string>& tags);

class LocalPush : public PushService, public PushSimulator {
 public:
  // Reads the state kept at `statePath`; a missing file starts empty and is created, an
  // unreadable one is kept aside as statePath + ".unreadable" and a warning logged.
  explicit LocalPush(std::string statePath);

  void SetLanguageSource(std::function<std::string()> code) override { languageCode = std::move(code); }
  void SetTag(const std::string& key, const std::string& value) override;
  void SetTrigger(const std::string& key, const std::string& value) override;
  void SendOutcome(const std::string& name) override;
  void PauseInAppMessages(bool paused) override;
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

  // -- PushSimulator
  std::string AppId() const override;
  std::vector<std::string> SetupSteps() const override;
  std::map<std::string, std::string> Tags() const override;
  std::map<std::string, std::string> Triggers() const override;
  std::vector<std::string> Outcomes() const override;
  void OpenNotification(const PushNotification& notification) override;
  void ClickInAppMessage(const std::string& clickName) override;
  int PermissionPrompts() const override;
  bool PermissionAnswer() const override;
  bool PermissionAnswered() const override;
  void SetPermissionAnswer(bool accepted) override;
  void AttachEngine(engine::Engine& engine, const std::string& messagesJson, bool showScreens) override;
  bool PermissionPromptShowing() const override;
  std::string InAppMessageShowing() const override;
  std::vector<std::string> InAppMessagesShown() const override;
  bool ShowInAppMessage(const std::string& id) override;
  void ToggleDevPanel() override;

  const std::string& StatePath() const { return statePath_; }
  const std::vector<InAppMessage>& Messages() const { return messages_; }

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
  bool messagesPaused_ = false;
  std::vector<InAppMessage> messages_;
  std::vector<PushSample> samples_;
  std::vector<std::function<void(bool)>> pendingResponses_;
  OverlayScreen prompt_{"PushPermission", engine::layer::kPermission};
  OverlayScreen message_{"InAppMessage", engine::layer::kInAppMessage};
  OverlayScreen devPanel_{"PushDevPanel", engine::layer::kDevPanel};
  std::string messageOnScreen_;

  std::function<void(const PushNotification&)> notificationHandler_;
  std::function<void(const std::string&)> clickHandler_;
  std::deque<PushNotification> pendingNotifications_;
  std::deque<std::string> pendingClicks_;
  std::function<std::string()> languageCode;  // unset: the file's own texts
};

}  // namespace platform
