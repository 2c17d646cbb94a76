// The waiting overlay's callback rules and first-activation set-up.
#include "ui/loading_screen.h"

#include "foundation/log.h"
#include "ui/screen_singleton.h"

void LoadingScreen::ShowWaiting(Completion action) {
  LoadingScreen* overlay = Screen<LoadingScreen>();
  if (!overlay) {
    platform::LogError("LoadingScreen.ShowWaiting: there is no waiting overlay");
    return;
  }
  // An earlier callback still waiting is replaced without being run.
  overlay->action = std::move(action);
  overlay->gameObject()->SetActive(true);
}

void LoadingScreen::HideWaiting() {
  LoadingScreen* overlay = Screen<LoadingScreen>();
  if (!overlay) {
    platform::LogError("LoadingScreen.HideWaiting: there is no waiting overlay");
    return;
  }
  overlay->Hide();
}

void LoadingScreen::Hide() {
  action = nullptr;
  gameObject()->SetActive(false);
}

void LoadingScreen::Cancel() {
  if (action) {
    // Runs a copy, because the callback may call HideWaiting or ShowWaiting, and both assign
    // `action` while it would still be executing.
    Completion run = action;
    run(true);
  }
  Hide();
}

void LoadingScreen::Awake() {
  if (!ClaimScreenSingleton(this)) return;
  objCancelable = engine::Ref<engine::GameObject>(gameObject()->Find("Background/CancelButton"));
  // An overlay without a cancel button, or with one that has no Button component, still works; it
  // just cannot be cancelled by the player.
  if (objCancelable)
    if (auto* button = objCancelable->GetComponent<engine::Button>()) button->AddListener([this] { Cancel(); });
  // Starts the overlay hidden, until ShowWaiting activates it.
  Hide();
}
