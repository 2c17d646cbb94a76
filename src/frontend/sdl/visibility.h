// Whether the window is in the background, as a phone app is when it is not on screen: a
// minimised or hidden window stops the game's frames (so its clock stops) until it is shown
// again. Losing the focus alone leaves it running.
#pragma once
#include <cstdint>

struct SDL_WindowEvent;

namespace frontend {

class Visibility {
 public:
  // The window's flags when it opens (SDL_GetWindowFlags).
  void Start(uint32_t windowFlags);
  // Reads a window event; true when it moved the window to or from the background.
  bool Handle(const SDL_WindowEvent& event);
  bool inBackground() const { return background_; }
  // True once after the window came back: that frame must not count the time away.
  bool TakeResumed();

 private:
  bool background_ = false;
  bool resumed_ = false;
};

}  // namespace frontend
