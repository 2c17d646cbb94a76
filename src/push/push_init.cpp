// Push set-up and the permission prompt.
#include "push/push_init.h"

#include "platform/context.h"
#include "platform/log.h"
#include "screens/screen_singleton.h"

engine::Ref<PushInit> PushInit::instance;

void PushInit::EndWarningScreen() {
  if (!instance) {
    platform::LogWarning("PushInit.EndWarningScreen: there is no push controller");
    return;
  }
  instance->_EndWarningScreen();
}

void PushInit::_EndWarningScreen() {
  platform::Push().PromptForPermission([](bool) {});
}

void PushInit::Awake() {
  if (!ClaimScreenSingleton(this, instance)) return;
  Startt();
}

void PushInit::Startt() { platform::Push().Init(platform::Config().Get("push_app_id")); }
