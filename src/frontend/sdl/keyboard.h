// Keyboard input for the window: typed text and backspace go to the focused text field, Return
// and Escape end the typing, and F2 opens the push service's developer panel.
#pragma once
#include "services/context.h"

union SDL_Event;

namespace frontend {

class KeyboardInput {
 public:
  explicit KeyboardInput(platform::Context& context);
  // Acts on keyboard and text events; false for other events.
  bool Handle(const SDL_Event& event);

 private:
  platform::Context& ctx_;
};

}  // namespace frontend
