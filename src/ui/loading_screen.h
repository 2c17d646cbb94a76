// The waiting overlay: covers the screen while something loads, with a cancel button that
// reports through a completion callback. A screen singleton.
#pragma once
#include "data/completion.h"
#include "engine/all.h"

class LoadingScreen : public engine::Component {
 public:
  static void ShowWaiting(Completion action);
  // Hides the overlay and drops the callback without running it.
  static void HideWaiting();

  engine::Ref<engine::GameObject> objCancelable;
  Completion action;

  // The cancel button: runs the callback (if any) with true, then hides and clears.
  void Cancel();

  void Awake() override;

 private:
  // Hides the overlay and drops the callback without running it.
  void Hide();
};
