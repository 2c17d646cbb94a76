// Tap targeting: transformed rectangles, masks, raycast filters, overlap and press/release
// on different targets, double taps and drags, through the engine's real pointer handling.
#include <gtest/gtest.h>

#include "engine/all.h"

using namespace engine;

namespace {

// Takes clicks and keeps the last event.
struct Receiver : Component, IPointerClickHandler {
  int clicks = 0;
  PointerEvent last;
  void OnPointerClick(const PointerEvent& e) override {
    ++clicks;
    last = e;
  }
};

// Accepts only points inside the circle inscribed in the rectangle.
struct CircleOnly : Component, IRaycastFilter {
  bool IsRaycastLocationValid(Vector2 p) const override {
    Vector2 local;
    rect().ScreenToLocal(p, local);
    Vector2 s = rect().size();
    Vector2 offset{(rect().pivot.x - 0.5f) * s.x, (rect().pivot.y - 0.5f) * s.y};
    return (local + offset).Length() < s.x * 0.5f;
  }
};

// A drag handler that keeps count; it takes drags and double taps as told.
struct Panner : Component, IDragHandler {
  bool takesDrag = true, takesDoubleTap = true;
  int drags = 0, doubleTaps = 0, clicksAtDoubleTap = -1;
  Receiver* receiver = nullptr;
  bool TakesDrag() const override { return takesDrag; }
  void OnDrag(const PointerEvent&) override { ++drags; }
  bool OnDoubleTap(Vector2) override {
    ++doubleTaps;
    clicksAtDoubleTap = receiver->clicks;
    return takesDoubleTap;
  }
};

struct Taps : ::testing::Test {
  Engine engine{nullptr};
  GameObject* root = nullptr;
  void SetUp() override {
    engine.SetFixedStep(1.0 / 60);
    engine.SetScreenSize(1080, 1920);  // canvas scale 1; the root's centre is (540, 960)
    root = engine.CreateObject("Canvas");
  }
  // A 200 x 100 target centred at canvas offset (x, y) from the screen centre.
  GameObject* Target(const std::string& name, GameObject* parent, float x = 0, float y = 0) {
    GameObject* o = engine.CreateObject(name, parent ? parent : root);
    o->rect.sizeDelta = {200, 100};
    o->rect.anchoredPosition = {x, y};
    o->AddComponent<Image>();
    o->AddComponent<Receiver>();
    return o;
  }
  int Clicks(GameObject* o) { return o->GetComponent<Receiver>()->clicks; }
  // Tap at a screen point with the origin top left.
  void Tap(float x, float y) {
    engine.PointerDown({x, y});
    engine.PointerUp({x, y});
    engine.RunFrame();
  }
};

}  // namespace

TEST_F(Taps, TransformedRectanglesTable) {
  struct Case {
    const char* name;
    Vector3 rotation, scale;
    Vector2 point;  // offset from the target's centre, canvas units, y up
    bool hit;
  };
  const Case cases[] = {
      {"inside plain", {}, {1, 1, 1}, {90, 40}, true},
      {"outside plain", {}, {1, 1, 1}, {110, 0}, false},
      {"rotated 90: tall now", {0, 0, 90}, {1, 1, 1}, {0, 90}, true},
      {"rotated 90: no longer wide", {0, 0, 90}, {1, 1, 1}, {90, 0}, false},
      {"rotated 45: corner of the old box is out", {0, 0, 45}, {1, 1, 1}, {-95, 45}, false},
      {"rotated 45: along its long axis", {0, 0, 45}, {1, 1, 1}, {60, 60}, true},
      {"non-uniform scale x2 wide", {}, {2, 0.5f, 1}, {190, 0}, true},
      {"non-uniform scale half height", {}, {2, 0.5f, 1}, {0, 30}, false},
      {"turned 60 about y: half as wide", {0, 60, 0}, {1, 1, 1}, {60, 0}, false},
      {"turned 60 about y: centre still in", {0, 60, 0}, {1, 1, 1}, {40, 0}, true},
      {"scale 0: never hit", {}, {0, 0, 1}, {0, 0}, false},
      {"edge-on: never hit", {0, 90, 0}, {1, 1, 1}, {0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* t = Target("T", nullptr);
    t->rect.localEulerAngles = c.rotation;
    t->rect.localScale = c.scale;
    Tap(540 + c.point.x, 960 - c.point.y);
    EXPECT_EQ(Clicks(t), c.hit ? 1 : 0);
    engine.DestroyImmediate(t);
  }
}

TEST_F(Taps, MasksFiltersAndOverlap) {
  GameObject* frame = engine.CreateObject("Frame", root);
  frame->rect.sizeDelta = {200, 200};
  frame->AddComponent<Image>();
  frame->AddComponent<Mask>();
  GameObject* below = Target("Below", frame, 0, 0);
  GameObject* above = Target("Above", frame, 60, 0);       // later sibling: drawn on top
  GameObject* outside = Target("Outside", frame, 250, 0);  // beyond the mask
  GameObject* round = Target("Round", root, 0, 500);
  round->rect.sizeDelta = {200, 200};
  round->AddComponent<CircleOnly>();

  Tap(540 + 50, 960);  // in both: the later sibling wins
  EXPECT_EQ(Clicks(above), 1);
  EXPECT_EQ(Clicks(below), 0);
  Tap(540 - 60, 960);  // only below
  EXPECT_EQ(Clicks(below), 1);
  Tap(540 + 250, 960);  // the outside target's own rect, clipped away by the mask
  EXPECT_EQ(Clicks(outside), 0);
  Tap(540, 960 - 500);  // the circle's centre
  EXPECT_EQ(Clicks(round), 1);
  Tap(540 + 90, 960 - 590);  // a corner of its square, outside the circle
  EXPECT_EQ(Clicks(round), 1);
  // A refused point falls through to what lies below.
  GameObject* back = Target("Back", root, 0, 500);
  back->rect.sizeDelta = {200, 200};
  back->SetSiblingIndex(0);
  Tap(540 + 90, 960 - 590);
  EXPECT_EQ(Clicks(back), 1);
}

TEST_F(Taps, PressAndReleaseMustMeetOnOneHandler) {
  GameObject* a = Target("A", nullptr, -300, 0);
  GameObject* b = Target("B", nullptr, 300, 0);
  engine.PointerDown({540 - 300, 960});
  engine.PointerUp({540 + 300, 960});
  engine.RunFrame();
  EXPECT_EQ(Clicks(a) + Clicks(b), 0);
  // Within one target, the event keeps where the press began and where it ended.
  engine.PointerDown({540 - 350, 960 - 20});
  engine.PointerUp({540 - 260, 960 + 10});
  engine.RunFrame();
  ASSERT_EQ(Clicks(a), 1);
  const PointerEvent& e = a->GetComponent<Receiver>()->last;
  EXPECT_FLOAT_EQ(e.pressPosition.x, 190);
  EXPECT_FLOAT_EQ(e.pressPosition.y, 1920 - 940);
  EXPECT_FLOAT_EQ(e.position.x, 280);
}

TEST_F(Taps, ClickGoesToTheNearestHandlerAboveAndButtonsHonourInteractable) {
  GameObject* button = engine.CreateObject("Button", root);
  button->rect.sizeDelta = {300, 120};
  button->AddComponent<Image>();
  auto* b = button->AddComponent<Button>();
  GameObject* label = engine.CreateObject("Label", button);
  label->rect.anchorMin = {0, 0};
  label->rect.anchorMax = {1, 1};
  label->rect.sizeDelta = {0, 0};
  auto* icon = label->AddComponent<Image>();  // a child graphic: the click goes up to the button
  (void)icon;
  int clicks = 0;
  b->AddListener([&] { ++clicks; });
  Tap(540, 960);
  EXPECT_EQ(clicks, 1);
  b->interactable = false;
  Tap(540, 960);
  EXPECT_EQ(clicks, 1);
  b->interactable = true;
  button->SetActive(false);
  Tap(540, 960);
  EXPECT_EQ(clicks, 1);
}

// A second tap within 0.35 s and 40 px is a tap like any other; the drag handler hears of the
// double tap after the click, and when it takes it the next tap starts afresh.
TEST_F(Taps, DoubleTapsAreTapsToldToTheDragHandlerAfterTheirClick) {
  GameObject* t = Target("T", nullptr);
  auto* pan = t->AddComponent<Panner>();
  pan->receiver = t->GetComponent<Receiver>();
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) engine.RunFrame();
  };
  Tap(540, 960);
  frames(5);
  Tap(570, 960);  // 30 px away, a tenth of a second later
  EXPECT_EQ(Clicks(t), 2);
  EXPECT_EQ(pan->doubleTaps, 1);
  EXPECT_EQ(pan->clicksAtDoubleTap, 2);
  Tap(570, 960);  // taken: this one starts afresh
  EXPECT_EQ(Clicks(t), 3);
  EXPECT_EQ(pan->doubleTaps, 1);
  pan->takesDoubleTap = false;
  Tap(570, 960);  // pairs with the one before
  EXPECT_EQ(pan->doubleTaps, 2);
  Tap(570, 960);  // declined: the next one pairs with it again
  EXPECT_EQ(pan->doubleTaps, 3);
  EXPECT_EQ(Clicks(t), 5);
  frames(25);
  Tap(570, 960);  // too late
  Tap(615, 960);  // too far
  EXPECT_EQ(pan->doubleTaps, 3);
  EXPECT_EQ(Clicks(t), 7);
}

// A press that moves past the slop is a drag, and no tap, only over a handler that takes the
// drag now; otherwise it is a tap where it began.
TEST_F(Taps, AMovedPressIsADragOnlyWhereTheHandlerTakesOne) {
  GameObject* t = Target("T", nullptr);
  auto* pan = t->AddComponent<Panner>();
  pan->receiver = t->GetComponent<Receiver>();
  for (bool takes : {true, false}) {
    SCOPED_TRACE(takes);
    pan->takesDrag = takes;
    pan->drags = 0;
    int clicks = Clicks(t);
    engine.PointerDown({500, 960});
    engine.RunFrame();
    engine.PointerMove({560, 960});
    engine.RunFrame();
    engine.PointerUp({560, 960});
    engine.RunFrame();
    EXPECT_EQ(pan->drags > 0, takes);
    EXPECT_EQ(Clicks(t) - clicks, takes ? 0 : 1);
    if (!takes) EXPECT_FLOAT_EQ(t->GetComponent<Receiver>()->last.pressPosition.x, 500);
  }
}

// A popup's tap guard: for 0.4 s after it is switched on, and while the finger that was down
// then stays down, taps under it do nothing, a press begun in that time included.
TEST_F(Taps, ATapGuardHoldsTapsBrieflyAndWhileTheFingerDownThenStaysDown) {
  GameObject* popup = Target("Popup", nullptr);
  auto* guard = popup->AddComponent<TapGuard>();
  popup->SetActive(false);
  engine.PointerDown({100, 100});  // a finger already on the screen, beside where it appears
  engine.RunFrame();
  popup->SetActive(true);
  for (int i = 0; i < 40; ++i) engine.RunFrame();  // 0.67 s: past its time, the finger still down
  EXPECT_TRUE(guard->HoldsTaps());
  engine.PointerUp({100, 100});
  engine.RunFrame();
  EXPECT_FALSE(guard->HoldsTaps());
  Tap(540, 960);
  EXPECT_EQ(Clicks(popup), 1);

  popup->SetActive(false);
  popup->SetActive(true);  // shown again: its moment starts again
  engine.RunFrame();
  Tap(540, 960);
  EXPECT_EQ(Clicks(popup), 1) << "a tap a frame after it appears";
  engine.PointerDown({540, 960});  // begun inside the moment, released after it
  engine.RunFrame();
  for (int i = 0; i < 30; ++i) engine.RunFrame();
  engine.PointerUp({540, 960});
  engine.RunFrame();
  EXPECT_EQ(Clicks(popup), 1);
  Tap(540, 960);
  EXPECT_EQ(Clicks(popup), 2);
}
