// The watchdog's time-out and failure handling.
#include "boot/loader_timer.h"

#include "boot/loader.h"
#include "services/context.h"
#include "ui/error_load_popup.h"

void loaderTimer::Start() { fTimeOver = static_cast<float>(engine().time()) + 7.0f; }

void loaderTimer::Update() {
  if (engine().time() > fTimeOver) LoadFailed();
}

void loaderTimer::LoadFailed() {
  fTimeOver = 1.0e8f;
  // Switching the loader off stops no routine: a slow boot that completes still hands over.
  if (auto* l = gameObject()->GetComponent<loader>()) l->SetEnabled(false);
  ErrorLoadPopup::Show("App Loading", [](bool) {
    if (auto* e = platform::RunningEngine()) e->LoadScene("Loader");
  });
}
