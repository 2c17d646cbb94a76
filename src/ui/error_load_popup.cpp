// The error popup's texts, callback and first-activation set-up.
#include "ui/error_load_popup.h"

#include "foundation/log.h"
#include "services/context.h"
#include "ui/screen_singleton.h"

void ErrorLoadPopup::Show(const std::string& errorType, Completion action) {
  ErrorLoadPopup* popup = Screen<ErrorLoadPopup>();
  if (!popup) {
    platform::LogError("ErrorLoadPopup.Show(\"" + errorType + "\"): there is no error popup");
    return;
  }
  engine::GameObject* root = popup->gameObject();
  root->SetActive(true);
  // These are keys for the localised texts, not the texts: type "network" looks up
  // "Errors/network/message" and "Errors/network/cta".
  const std::string message = "Errors/" + errorType + "/message";
  const std::string cta = "Errors/" + errorType + "/cta";
  if (auto* t = root->Find<engine::Text>("Popup/ValidButton/Text")) t->text = platform::Loc().Get(cta);
  if (auto* t = root->Find<engine::Text>("Popup/Text")) t->text = platform::Loc().Get(message);
  popup->action = std::move(action);
}

void ErrorLoadPopup::Valid() {
  platform::LogInfo("Valid error");
  // Hidden before the callback runs, so a callback that calls Show leaves the new message on
  // screen.
  gameObject()->SetActive(false);
  // The callback is kept: it is replaced only by the next Show.
  if (action) {
    // Runs a copy, since a Show inside the callback assigns `action` while it is still executing.
    Completion run = action;
    run(true);
  }
}

void ErrorLoadPopup::Awake() {
  // A duplicate has been told to destroy itself, so it must not go on to add a listener.
  if (!ClaimScreenSingleton(this)) return;
  if (auto* button = gameObject()->Find<engine::Button>("Popup/ValidButton")) button->AddListener([this] { Valid(); });
  gameObject()->SetActive(false);
}
