// The frame's walk over the tree (Start and Update, animators, layout groups) sees every
// change of the tree from the frame it is made in, in tree order.
#include <gtest/gtest.h>

#include <functional>

#include "engine/all.h"

using namespace engine;

namespace {

// Notes its tag on every Update; runs `once` on its next Update.
struct Tagged : Component {
  std::string tag;
  std::string* seen = nullptr;
  std::function<void()> once;
  void Update() override {
    *seen += (seen->empty() ? "" : ",") + tag;
    if (once) std::exchange(once, nullptr)();
  }
};

TEST(EngineFrameWalk, FollowsEveryChangeOfTheTree) {
  Engine e(nullptr);
  e.SetFixedStep(1.0 / 60);
  std::string seen;
  auto tagged = [&](GameObject* o, const std::string& tag) {
    auto* t = o->AddComponent<Tagged>();
    t->tag = tag;
    t->seen = &seen;
    return t;
  };
  GameObject* a = e.CreateObject("A");
  GameObject* b = e.CreateObject("B", a);
  GameObject* c = e.CreateObject("C", a);
  Tagged* updaterA = tagged(a, "A");
  tagged(b, "B");
  tagged(c, "C");
  // Switched off until A's Update switches it on: arranged in the frame it comes on.
  GameObject* column = e.CreateObject("Column", a);
  column->AddComponent<LayoutGroup>()->spacing = 10;
  column->SetActive(false);
  GameObject* first = e.CreateObject("First", column);
  GameObject* second = e.CreateObject("Second", column);
  first->rect.sizeDelta = second->rect.sizeDelta = {100, 50};

  struct Step {
    const char* change;
    std::function<void()> make;
    const char* updates;
  };
  const Step steps[] = {
      {"none", [] {}, "A,B,C"},
      {"reordered", [&] { c->SetSiblingIndex(0); }, "A,C,B"},
      {"switched off", [&] { b->SetActive(false); }, "A,C"},
      {"moved, then switched on",
       [&] {
         b->SetParent(c);
         b->SetActive(true);
       },
       "A,C,B"},
      {"component added", [&] { tagged(a, "D"); }, "A,D,C,B"},
      {"marked for removal", [&] { e.Destroy(c); }, "A,D"},
      {"made during an Update", [&] { updaterA->once = [&] { tagged(e.CreateObject("E"), "E"); }; }, "A,D"},
      {"next frame", [] {}, "A,D,E"},
      {"removed at once", [&] { e.DestroyImmediate(e.FindPath("E")); }, "A,D"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    step.make();
    seen.clear();
    e.RunFrame();
    EXPECT_EQ(seen, step.updates);
  }

  updaterA->once = [&] { column->SetActive(true); };
  e.RunFrame();
  EXPECT_NE(first->rect.anchoredPosition.y, second->rect.anchoredPosition.y);
}

}  // namespace
