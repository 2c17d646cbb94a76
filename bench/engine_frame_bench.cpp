// The cost of one engine frame: a tree of 1,000 objects, 200 of them raycast targets, with a
// tap going through the real tap targeting, and the draw list built as a front end would.
#include <benchmark/benchmark.h>

#include "engine/all.h"

namespace {

struct Spinner : engine::Component {
  void Update() override { rect().localEulerAngles.z += 1; }
};

void BuildTree(engine::Engine& e) {
  engine::GameObject* root = e.CreateObject("Canvas");
  int made = 1, targets = 0;
  for (int row = 0; made < 1000; ++row) {
    engine::GameObject* panel = e.CreateObject("Row" + std::to_string(row), root);
    panel->rect.sizeDelta = {1000, 80};
    panel->rect.anchoredPosition = {0, 900.f - row * 90};
    panel->AddComponent<engine::Mask>();
    panel->AddComponent<engine::Image>();
    ++made;
    for (int i = 0; i < 9 && made < 1000; ++i, ++made) {
      engine::GameObject* o = e.CreateObject("Item", panel);
      o->rect.sizeDelta = {100, 70};
      o->rect.anchoredPosition = {-450.f + i * 110, 0};
      auto* img = o->AddComponent<engine::Image>();
      img->raycastTarget = targets < 200;
      if (targets++ < 200) o->AddComponent<engine::Button>()->AddListener([] {});
      if (i == 4) o->AddComponent<Spinner>();
      if (i == 8) o->AddComponent<engine::Text>()->text = "label";
    }
  }
}

void BM_EngineFrame(benchmark::State& state) {
  engine::Engine e(nullptr);
  e.SetFixedStep(1.0 / 60);
  BuildTree(e);
  for (auto _ : state) {
    e.PointerDown({300, 500});
    e.PointerUp({300, 500});
    e.RunFrame();
    engine::DrawList list = e.BuildDrawList();
    benchmark::DoNotOptimize(list.commands.size());
  }
  state.counters["frame_budget_ms"] = 16.7;
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
