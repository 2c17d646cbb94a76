// Pointer input for the window: SDL mouse, touch and wheel events become the engine's pointer
// presses, moves, releases and wheel turns, at renderer pixels (origin top left).
#pragma once
#include <cstdint>
#include <functional>

#include "engine/engine.h"

union SDL_Event;

namespace frontend {

class PointerInput {
 public:
  explicit PointerInput(engine::Engine& engine);
  // The window's size in points (what mouse events give) and the renderer's output in pixels
  // (what the engine draws on); they differ on high-DPI screens.
  void SetSizes(int windowW, int windowH, int pixelsW, int pixelsH);
  // Hands the event to the engine when it is pointer input; false for other events.
  bool Handle(const SDL_Event& event);

  // Whether a finger is still on the screen (SDL's touch state; tests put in their own).
  std::function<bool(int64_t fingerId)> fingerIsDown;

 private:
  enum class Source { None, Mouse, Finger };
  engine::Vector2 FromWindow(float x, float y) const;
  engine::Vector2 FromTouch(float x, float y) const;
  void Press(Source source, engine::Vector2 at);
  void Release();  // at the last pointer position

  engine::Engine& engine_;
  float windowW_ = 1, windowH_ = 1, pixelsW_ = 1, pixelsH_ = 1;
  Source held_ = Source::None;  // one pointer at a time: the mouse or the first finger
  int64_t finger_ = 0;
  engine::Vector2 last_;
  // A second finger on the screen with the first: a pinch, measured by their spread.
  bool pinching_ = false;
  int64_t second_ = 0;
  engine::Vector2 secondAt_;
  float spread_ = 0;
};

}  // namespace frontend
