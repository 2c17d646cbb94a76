// Window events to the background state.
#include "frontend/sdl/visibility.h"

#include <SDL.h>

namespace frontend {

// Reduces SDL's window flags and events to one background flag, plus a mark set on the way back to
// the foreground, which TakeResumed hands over once and clears.
void Visibility::Start(uint32_t windowFlags) {
  background_ = (windowFlags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
  resumed_ = false;
}

bool Visibility::Handle(const SDL_WindowEvent& event) {
  bool was = background_;
  switch (event.event) {
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN: background_ = true; break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_EXPOSED: background_ = false; break;
    default:  // focus, moves, sizes: the game goes on
      break;
  }
  // Only a real return sets the mark: an EXPOSED event on a window already in front does not.
  if (was && !background_) resumed_ = true;
  return was != background_;
}

bool Visibility::TakeResumed() {
  bool r = resumed_;
  resumed_ = false;
  return r;
}

}  // namespace frontend
