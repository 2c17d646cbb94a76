// Runs in node after the web build: the engine's routines and C++ exceptions as the
// WebAssembly compiler builds them. A routine waits frames and game time, awaits another
// routine, and one routine throws: the engine logs its error and goes on. Exit status 0 only
// when every mark came out as on the desktop.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/all.h"

using namespace engine;

namespace {

struct Waiter : Component {
  std::vector<std::pair<std::string, long long>> marks;
  Task Child() {
    co_await Seconds{0.5};
    marks.emplace_back("child", engine().frameCount());
  }
  Task Main() {
    marks.emplace_back("start", engine().frameCount());
    co_await NextFrame{};
    marks.emplace_back("next", engine().frameCount());
    co_await Seconds{1.0};
    marks.emplace_back("second", engine().frameCount());
    co_await StartRoutine(Child());
    marks.emplace_back("after child", engine().frameCount());
  }
  Task Fails() {
    co_await NextFrame{};
    throw std::runtime_error("thrown inside a routine");
  }
};

int failures = 0;
void Expect(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++failures;
}

}  // namespace

int main() {
  try {
    throw std::out_of_range("plain");
  } catch (const std::logic_error& e) {
    Expect(std::string(e.what()) == "plain", "an exception is caught by its base class");
  }

  Engine engine(nullptr);
  engine.SetFixedStep(1.0 / 60);
  GameObject* o = engine.CreateObject("W");
  auto* w = o->AddComponent<Waiter>();
  RoutinePtr main = w->StartRoutine(w->Main());
  RoutinePtr fails = w->StartRoutine(w->Fails());
  for (int i = 0; i < 120; ++i) engine.RunFrame();

  std::vector<std::pair<std::string, long long>> want = {
      {"start", 0}, {"next", 1}, {"second", 61}, {"child", 91}, {"after child", 91}};
  Expect(w->marks == want, "the routine's waits resume on the frames they name");
  Expect(main->state() == RoutineState::Finished, "the routine finishes");
  Expect(fails->state() != RoutineState::Running, "the routine that threw has ended");
  return failures == 0 ? 0 : 1;
}
