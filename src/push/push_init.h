// The push controller: starts the push service during the boot and asks for the permission
// to show notifications once the boot has handed over. A screen singleton.
#pragma once
#include "platform/engine.h"

class PushInit : public engine::Component {
 public:
  static engine::Ref<PushInit> instance;
  // Asks the service to prompt for the notification permission; the answer is not used.
  static void EndWarningScreen();

  void Awake() override;
  std::string TypeName() const override { return "PushInit"; }

 private:
  void Startt();
  void _EndWarningScreen();
};
