// The load watchdog: when the boot has not handed over seven seconds after it started, it
// shows the "App Loading" error, and confirming it loads the boot scene again.
#pragma once
#include "engine/all.h"

class loaderTimer : public engine::Component {
 public:
  float fTimeOver = 0;

  void Start() override;
  void Update() override;

 private:
  void LoadFailed();
};
