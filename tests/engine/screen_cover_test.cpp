// The screen cover (Engine::TopScreenCover) is kept between frames: every change that can move
// the answer (the tree, a switch, a transform of the cover or of anything above it or of their
// parents, a raycast flag, a root's order, the screen's size) is seen on the next call.
#include <gtest/gtest.h>

#include <functional>

#include "engine/all.h"

using namespace engine;

namespace {

// Two roots: Screen with a full-size Background image, and Popup, sorted above it, whose Box has
// no image of its own and holds the full-size Dim. Members are initialised in declaration order,
// so the engine must stay first and each parent ahead of its children. Filled already runs during
// that initialisation and may use only the engine and its arguments.
struct CoverWorld {
  Engine e{nullptr};
  GameObject* screen = e.CreateObject("Screen");
  GameObject* background = Filled(screen, "Background");
  GameObject* popup = e.CreateObject("Popup");
  GameObject* box = e.CreateObject("Box", popup);
  GameObject* dim = Filled(box, "Dim");
  Graphic* Background() const { return background->GetComponent<Image>(); }
  Graphic* Dim() const { return dim->GetComponent<Image>(); }

  CoverWorld() {
    e.SetFixedStep(1.0 / 60);
    popup->sortOrder = 10;
    // Stretching the box over its parent makes Dim, which stretches over the box, follow every
    // change of the box.
    box->rect.anchorMin = {0, 0};
    box->rect.anchorMax = {1, 1};
    box->rect.sizeDelta = {0, 0};
  }
  // Anchors from 0 to 1 with no extra size give the object its parent's whole rectangle.
  GameObject* Filled(GameObject* parent, const std::string& name) {
    GameObject* o = e.CreateObject(name, parent);
    o->rect.anchorMin = {0, 0};
    o->rect.anchorMax = {1, 1};
    o->rect.sizeDelta = {0, 0};
    o->AddComponent<Image>();
    return o;
  }
};

// A null cover becomes a name too, so a step can expect that there is none.
std::string NameOf(const Graphic* g) { return g ? g->gameObject()->name : "none"; }

}  // namespace

// The steps build on each other: each starts from the state the former one left, so moving or
// removing one changes what the later ones must expect.
TEST(ScreenCover, FollowsEveryChangeThatMovesTheAnswer) {
  CoverWorld w;
  struct Step {
    const char* change;
    std::function<void()> make;
    const char* cover;
  };
  const Step steps[] = {
      {"none", [] {}, "Dim"},
      {"dim transparent: a cover whatever its colour", [&] { w.Dim()->color.a = 0; }, "Dim"},
      {"dim takes no taps", [&] { w.Dim()->raycastTarget = false; }, "Background"},
      {"dim takes taps again", [&] { w.Dim()->raycastTarget = true; }, "Dim"},
      {"dim's image switched off", [&] { w.Dim()->SetEnabled(false); }, "Background"},
      {"dim's image switched on", [&] { w.Dim()->SetEnabled(true); }, "Dim"},
      {"popup switched off", [&] { w.popup->SetActive(false); }, "Background"},
      {"popup switched on", [&] { w.popup->SetActive(true); }, "Dim"},
      {"dim slid half off the screen", [&] { w.dim->rect.anchoredPosition.x = 300; }, "Background"},
      {"dim slid back", [&] { w.dim->rect.anchoredPosition.x = 0; }, "Dim"},
      {"its parent scaled down",
       [&] {
         // At half scale Dim still fills its box, but only half the screen each way.
         w.box->rect.localScale = {0.5f, 0.5f, 1};
       },
       "Background"},
      {"its parent scaled back",
       [&] {
         w.box->rect.localScale = {1, 1, 1};
       },
       "Dim"},
      {"its parent shrunk by its anchors",
       [&] {
         // The box now spans anchors 0 to 0.5, the left half of the width, and Dim shrinks with
         // it.
         w.box->rect.anchorMax = {0.5f, 1};
       },
       "Background"},
      {"its parent grown back",
       [&] {
         w.box->rect.anchorMax = {1, 1};
       },
       "Dim"},
      {"popup sorted under the screen", [&] { w.popup->sortOrder = -1; }, "Background"},
      {"screen switched off under it", [&] { w.screen->SetActive(false); }, "Dim"},
      {"screen on, popup back on top", [&] { w.screen->SetActive(true), w.popup->sortOrder = 10; }, "Dim"},
      {"dim fixed to the reference size",
       [&] {
         // Equal anchors end the stretching, so sizeDelta is now the whole size. Dim stops
         // following the screen, which is why the wider screen of the next step is left to
         // Background.
         w.dim->rect.anchorMin = w.dim->rect.anchorMax = {0.5f, 0.5f};
         w.dim->rect.sizeDelta = {Engine::kReferenceWidth, Engine::kReferenceHeight};
       },
       "Dim"},
      {"a wider screen than it covers", [&] { w.e.SetScreenSize(2000, 1920); }, "Background"},
      {"the reference screen again", [&] { w.e.SetScreenSize(1080, 1920); }, "Dim"},
      {"dim removed now", [&] { w.e.DestroyImmediate(w.dim); }, "Background"},
      {"background moved off the screen", [&] { w.background->rect.anchoredPosition.y = -2000; }, "none"},
      {"background back", [&] { w.background->rect.anchoredPosition.y = 0; }, "Background"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.change);
    s.make();
    // Asked before any frame has run: an answer refreshed only by RunFrame would fail here.
    EXPECT_EQ(NameOf(w.e.TopScreenCover()), s.cover);
    w.e.RunFrame();
    EXPECT_EQ(NameOf(w.e.TopScreenCover()), s.cover);  // asked again, unchanged
  }
}

TEST(ScreenCover, APopupThatSlidesAndFadesInCoversOnTheFrameItArrives) {
  CoverWorld w;
  // Switched off while the animator is set up, so that the clip starts with the switch on below.
  w.popup->SetActive(false);
  auto* animator = w.box->AddComponent<Animator>();
  AnimClip clip;
  clip.duration = 0.5f;
  // The slide ends at 0.25 s, about 15 frames of 1/60 s, while the fade runs on to 0.5 s. That gap
  // is what the alpha check at the end relies on.
  clip.tracks.push_back({AnimTrack::Property::Position, "", {{0, {1080, 0}}, {0.25f, {0, 0}}}});
  clip.tracks.push_back({AnimTrack::Property::Alpha, "Dim", {{0, {0}}, {0.5f, {1}}}});
  animator->clips["in"] = clip;
  animator->onEnableClip = "in";
  EXPECT_EQ(w.e.TopScreenCover(), w.Background());

  w.popup->SetActive(true);
  int arrivedAt = -1;
  // 40 frames are about 0.67 s, longer than the clip; if the box never arrives, arrivedAt stays -1
  // and the check after the loop fails.
  for (int frame = 0; frame < 40 && arrivedAt < 0; ++frame) {
    w.e.RunFrame();
    Graphic* cover = w.e.TopScreenCover();
    // An exact comparison: the position must reach the value of its last key, not just come near
    // it.
    bool inPlace = w.box->rect.anchoredPosition.x == 0;
    EXPECT_EQ(cover, inPlace ? w.Dim() : w.Background()) << "frame " << frame;
    if (inPlace) arrivedAt = frame;
  }
  EXPECT_GT(arrivedAt, 5);            // it slid in over several frames
  EXPECT_LT(w.Dim()->color.a, 0.9f);  // and covers while it is still fading in

  // Removed at the end of a frame: the screen under it is the cover from the next call.
  w.e.Destroy(w.popup);
  w.e.RunFrame();
  EXPECT_EQ(w.e.TopScreenCover(), w.Background());
}
