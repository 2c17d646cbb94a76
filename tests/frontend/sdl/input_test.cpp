// Window input: SDL mouse, touch and wheel events reach the engine at renderer pixels (high-DPI
// windows included), one pointer at a time, without made-up or stuck presses.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <vector>

#include "engine/all.h"
#include "frontend/sdl/input.h"

namespace {

using namespace engine;

struct Receiver : Component, IPointerClickHandler {
  int clicks = 0;
  void OnPointerClick(const PointerEvent&) override { ++clicks; }
};

struct Scroller : Component, IDragHandler {
  std::vector<float> wheel;
  void OnDrag(const PointerEvent&) override {}
  void OnScroll(float delta) override { wheel.push_back(delta); }
};

SDL_Event Mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x, e.motion.y = y, e.motion.which = which;
  } else {
    e.button.x = x, e.button.y = y, e.button.button = button, e.button.which = which;
  }
  return e;
}

SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = id;
  e.tfinger.x = x, e.tfinger.y = y;
  return e;
}

// A window of 540 x 960 points drawn at 1080 x 1920 pixels (a 2x screen), a 200 x 100 pixel
// target at the centre (pixels 440..640 across): window point x 300 is on it, x 330 is not.
struct Input : ::testing::Test {
  Engine engine{nullptr};
  frontend::PointerInput input{engine};
  Receiver* target = nullptr;
  std::vector<SDL_FingerID> fingersDown;
  void SetUp() override {
    engine.SetFixedStep(1.0 / 60);
    engine.SetScreenSize(1080, 1920);
    input.SetSizes(540, 960, 1080, 1920);
    input.fingerIsDown = [this](int64_t id) {
      return std::find(fingersDown.begin(), fingersDown.end(), id) != fingersDown.end();
    };
    GameObject* o = engine.CreateObject("Target", engine.CreateObject("Canvas"));
    o->rect.sizeDelta = {200, 100};
    o->AddComponent<Image>();
    target = o->AddComponent<Receiver>();
  }
  int Clicks(const std::vector<SDL_Event>& events) {
    for (auto& e : events) EXPECT_TRUE(input.Handle(e));
    engine.RunFrame();
    return target->clicks;
  }
};

TEST_F(Input, MouseAndFingersTapAtRendererPixels) {
  struct Case {
    const char* name;
    std::vector<SDL_Event> events;
    int clicks;
  } cases[] = {
      {"mouse on the target", {Mouse(SDL_MOUSEBUTTONDOWN, 300, 480), Mouse(SDL_MOUSEBUTTONUP, 300, 480)}, 1},
      {"mouse just beside it", {Mouse(SDL_MOUSEBUTTONDOWN, 330, 480), Mouse(SDL_MOUSEBUTTONUP, 330, 480)}, 0},
      {"right button", {Mouse(SDL_MOUSEBUTTONDOWN, 300, 480, 3), Mouse(SDL_MOUSEBUTTONUP, 300, 480, 3)}, 0},
      {"mouse events made up from a touch",
       {Mouse(SDL_MOUSEBUTTONDOWN, 300, 480, 1, SDL_TOUCH_MOUSEID),
        Mouse(SDL_MOUSEBUTTONUP, 300, 480, 1, SDL_TOUCH_MOUSEID)},
       0},
      {"finger on the target",
       {Finger(SDL_FINGERDOWN, 7, 300 / 540.f, 0.5f), Finger(SDL_FINGERUP, 7, 300 / 540.f, 0.5f)},
       1},
      {"finger beside it",
       {Finger(SDL_FINGERDOWN, 7, 330 / 540.f, 0.5f), Finger(SDL_FINGERUP, 7, 330 / 540.f, 0.5f)},
       0},
      {"press, drag off, release",
       {Mouse(SDL_MOUSEBUTTONDOWN, 300, 480), Mouse(SDL_MOUSEMOTION, 500, 100), Mouse(SDL_MOUSEBUTTONUP, 500, 100)},
       0},
  };
  for (auto& c : cases) {
    target->clicks = 0;
    EXPECT_EQ(Clicks(c.events), c.clicks) << c.name;
  }
}

TEST_F(Input, ASecondFingerIsIgnoredWhileTheFirstIsDown) {
  fingersDown = {1};
  EXPECT_EQ(Clicks({Finger(SDL_FINGERDOWN, 1, 300 / 540.f, 0.5f)}), 0);
  fingersDown = {1, 2};
  EXPECT_EQ(Clicks({Finger(SDL_FINGERDOWN, 2, 0.1f, 0.1f), Finger(SDL_FINGERMOTION, 2, 0.9f, 0.9f),
                    Mouse(SDL_MOUSEBUTTONDOWN, 10, 10), Finger(SDL_FINGERUP, 2, 0.9f, 0.9f)}),
            0);
  fingersDown = {};
  EXPECT_EQ(Clicks({Finger(SDL_FINGERUP, 1, 300 / 540.f, 0.5f)}), 1);
}

TEST_F(Input, ALiftLostInTheBackgroundDoesNotLockTouchOut) {
  fingersDown = {1};
  Clicks({Finger(SDL_FINGERDOWN, 1, 0.1f, 0.1f)});
  fingersDown = {2};  // finger 1 left the screen while the window did not see it
  EXPECT_EQ(Clicks({Finger(SDL_FINGERDOWN, 2, 300 / 540.f, 0.5f), Finger(SDL_FINGERUP, 2, 300 / 540.f, 0.5f)}), 1);
}

TEST_F(Input, TheWheelTurnsWhatIsUnderTheMouse) {
  auto* scroller = target->gameObject()->AddComponent<Scroller>();
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.preciseY = -1.5f;
  e.wheel.mouseX = 300, e.wheel.mouseY = 480;
  input.Handle(e);
  e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  input.Handle(e);
  e.wheel.mouseX = 330;  // beside the target
  input.Handle(e);
  engine.RunFrame();
  EXPECT_EQ(scroller->wheel, (std::vector<float>{-1.5f, 1.5f}));

  SDL_Event other{};
  other.type = SDL_KEYDOWN;
  EXPECT_FALSE(input.Handle(other));
}

}  // namespace

// Two fingers over something that takes pinches: their spread becomes pinch steps around the
// point between them, and the first finger's tap is cancelled.
TEST_F(Input, TwoFingersSpreadingPinchAndCancelTheTap) {
  struct Pincher : Component, IDragHandler {
    float product = 1;
    Vector2 last;
    void OnDrag(const PointerEvent&) override {}
    bool OnPinch(Vector2 centre, float factor) override {
      product *= factor;
      last = centre;
      return true;
    }
  };
  auto* pincher = target->gameObject()->AddComponent<Pincher>();
  fingersDown = {1, 2};
  // Window x 270 and 285 points: renderer pixels 540 and 570 (a spread of 30), then 600 (60).
  int clicks = Clicks({Finger(SDL_FINGERDOWN, 1, 270 / 540.f, 0.5f), Finger(SDL_FINGERDOWN, 2, 285 / 540.f, 0.5f),
                       Finger(SDL_FINGERMOTION, 2, 300 / 540.f, 0.5f), Finger(SDL_FINGERUP, 2, 300 / 540.f, 0.5f),
                       Finger(SDL_FINGERUP, 1, 270 / 540.f, 0.5f)});
  EXPECT_EQ(clicks, 0);
  EXPECT_NEAR(pincher->product, 2, 1e-4);
  EXPECT_NEAR(pincher->last.x, 570, 1e-3);  // between 540 and 600
}
