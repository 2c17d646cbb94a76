// The error popup: a localised message with one call-to-action, confirmed through a
// completion callback. A screen singleton reached through ErrorLoadPopup::Show.
#pragma once
#include <string>

#include "data/completion.h"
#include "engine/all.h"

class ErrorLoadPopup : public engine::Component {
 public:
  // Shows the texts of the error type ("Errors/" + type + "/message" and "/cta") and keeps
  // `action` (may be empty) for the player's confirmation.
  static void Show(const std::string& errorType, Completion action);

  Completion action;

  // The confirmation button: hides the popup, then runs the stored callback with true.
  void Valid();

  void Awake() override;
};
