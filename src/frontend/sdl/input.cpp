// Mouse and touch to the engine's single pointer. Mouse events that SDL makes up from touches
// are dropped (fingers come as fingers); a second finger while the first is down makes a
// pinch (the engine's pinch steps; where the pictures take it, the first finger's tap is
// cancelled); further fingers are ignored;
// a release lost while the window was in the background is made up at the next press.
#include "frontend/sdl/input.h"

#include <SDL.h>

#include <algorithm>

namespace frontend {

void PointerInput::SetSizes(int windowW, int windowH, int pixelsW, int pixelsH) {
  windowW_ = float(std::max(1, windowW));
  windowH_ = float(std::max(1, windowH));
  pixelsW_ = float(std::max(1, pixelsW));
  pixelsH_ = float(std::max(1, pixelsH));
}

engine::Vector2 PointerInput::FromWindow(float x, float y) const {
  return {x * pixelsW_ / windowW_, y * pixelsH_ / windowH_};
}

// Touch positions come as fractions of the window.
engine::Vector2 PointerInput::FromTouch(float x, float y) const { return {x * pixelsW_, y * pixelsH_}; }

void PointerInput::Press(Source source, engine::Vector2 at) {
  held_ = source;
  last_ = at;
  engine_.PointerDown(at);
}

void PointerInput::Release() {
  held_ = Source::None;
  engine_.PointerUp(last_);
}

PointerInput::PointerInput(engine::Engine& engine) : engine_(engine) {
  fingerIsDown = [](int64_t id) {
    for (int d = 0; d < SDL_GetNumTouchDevices(); ++d) {
      SDL_TouchID touch = SDL_GetTouchDevice(d);
      for (int i = 0; i < SDL_GetNumTouchFingers(touch); ++i)
        if (SDL_Finger* f = SDL_GetTouchFinger(touch, i); f && f->id == id) return true;
    }
    return false;
  };
}

bool PointerInput::Handle(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_MOUSEBUTTONDOWN:
      if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) return true;
      if (held_ == Source::Mouse) Release();
      if (held_ == Source::None) Press(Source::Mouse, FromWindow(float(ev.button.x), float(ev.button.y)));
      return true;
    case SDL_MOUSEBUTTONUP:
      if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT || held_ != Source::Mouse)
        return true;
      last_ = FromWindow(float(ev.button.x), float(ev.button.y));
      Release();
      return true;
    case SDL_MOUSEMOTION:
      if (ev.motion.which == SDL_TOUCH_MOUSEID || held_ == Source::Finger) return true;
      last_ = FromWindow(float(ev.motion.x), float(ev.motion.y));
      engine_.PointerMove(last_);
      return true;
    case SDL_MOUSEWHEEL: {
      if (ev.wheel.which == SDL_TOUCH_MOUSEID) return true;
      float delta = ev.wheel.preciseY;
      if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
      if (delta != 0) engine_.Wheel(FromWindow(float(ev.wheel.mouseX), float(ev.wheel.mouseY)), delta);
      return true;
    }
    case SDL_FINGERDOWN:
      if (held_ == Source::Finger && !fingerIsDown(finger_)) Release();
      if (held_ == Source::Finger && !pinching_ && ev.tfinger.fingerId != finger_) {
        pinching_ = true;
        second_ = ev.tfinger.fingerId;
        secondAt_ = FromTouch(ev.tfinger.x, ev.tfinger.y);
        spread_ = (secondAt_ - last_).Length();
        engine_.Pinch((secondAt_ + last_) * 0.5f, 1.0f);
        return true;
      }
      if (held_ != Source::None) return true;
      finger_ = ev.tfinger.fingerId;
      Press(Source::Finger, FromTouch(ev.tfinger.x, ev.tfinger.y));
      return true;
    case SDL_FINGERMOTION:
      if (pinching_ && (ev.tfinger.fingerId == finger_ || ev.tfinger.fingerId == second_)) {
        (ev.tfinger.fingerId == finger_ ? last_ : secondAt_) = FromTouch(ev.tfinger.x, ev.tfinger.y);
        float spread = (secondAt_ - last_).Length();
        if (spread_ > 1 && spread > 1) engine_.Pinch((secondAt_ + last_) * 0.5f, spread / spread_);
        spread_ = spread;
        return true;
      }
      if (held_ != Source::Finger || ev.tfinger.fingerId != finger_) return true;
      last_ = FromTouch(ev.tfinger.x, ev.tfinger.y);
      engine_.PointerMove(last_);
      return true;
    case SDL_FINGERUP:
      if (pinching_ && ev.tfinger.fingerId == second_) {
        pinching_ = false;
        return true;
      }
      if (held_ != Source::Finger || ev.tfinger.fingerId != finger_) return true;
      last_ = FromTouch(ev.tfinger.x, ev.tfinger.y);
      pinching_ = false;
      Release();
      return true;
    default: return false;
  }
}

}  // namespace frontend
