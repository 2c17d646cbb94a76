// The waiting overlay's callback rules and first-activation set-up.
#include "ui/loading_screen.h"

#include "foundation/log.h"
#include "ui/screen_singleton.h"

engine::Ref<LoadingScreen> LoadingScreen::instance;

void LoadingScreen::ShowWaiting(Completion action) {
  if (!instance) {
    platform::LogError("LoadingScreen.ShowWaiting: there is no waiting overlay");
    return;
  }
  instance->action = std::move(action);
  instance->_ShowWaiting();
}

void LoadingScreen::HideWaiting() {
  if (!instance) {
    platform::LogError("LoadingScreen.HideWaiting: there is no waiting overlay");
    return;
  }
  instance->_HideWaiting();
}

void LoadingScreen::_ShowWaiting() { gameObject()->SetActive(true); }

void LoadingScreen::_HideWaiting() {
  action = nullptr;
  gameObject()->SetActive(false);
}

void LoadingScreen::Cancel() {
  if (action) {
    Completion run = action;
    run(true);
  }
  _HideWaiting();
}

void LoadingScreen::Awake() {
  if (!ClaimScreenSingleton(this, instance)) return;
  objCancelable = engine::Ref<engine::GameObject>(gameObject()->Find("Background/CancelButton"));
  if (objCancelable)
    if (auto* button = objCancelable->GetComponent<engine::Button>()) button->AddListener([this] { Cancel(); });
  _HideWaiting();
}
