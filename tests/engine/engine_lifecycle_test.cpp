// The object tree's lifecycle rules: removal at the end of the frame, routines and switching
// off, scheduled calls, scene loads and persistent objects, copied templates, routine waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/all.h"
#include "engine/draw_layers.h"
#include "engine/input_field.h"
#include "foundation/image.h"
#include "foundation/resources.h"
#include "support/service_context.h"

using namespace engine;

namespace {

// Records every lifecycle call it gets.
struct Probe : Cloneable<Probe> {
  std::vector<std::string>* journal = nullptr;
  std::string tag;
  int updates = 0;
  void Note(const std::string& what) {
    if (journal) journal->push_back(tag + "." + what);
  }
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override { ++updates; }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
};

// A routine that counts the frames on which it resumed. `onTick` runs inside it before the
// count; the routine then goes on with its own fields, as game code does after a removal.
struct Counter : Component {
  int ticks = 0;
  std::vector<std::string>* journal = nullptr;
  std::function<void()> onTick;
  void OnDestroy() override {
    if (journal) journal->push_back("OnDestroy");
  }
  Task Tick() {
    for (;;) {
      co_await NextFrame{};
      if (onTick) {
        onTick();
        if (journal) journal->push_back("went on");
      }
      ++ticks;
    }
  }
};

// Waits for another routine to end, then notes whether the object it watches is still there.
struct Awaiting : Component {
  Task Await(RoutinePtr other, Ref<GameObject> watched, std::vector<std::string>* journal) {
    co_await other;
    journal->push_back(watched ? "waiter resumed, owner there" : "waiter resumed, owner gone");
  }
};

struct Fixture : ::testing::Test {
  std::vector<std::string> journal;  // outlives the engine, whose objects write to it when removed
  Engine engine{nullptr};
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.RunFrame();
  }
  void SetUp() override { engine.SetFixedStep(1.0 / 60); }
};

}  // namespace

TEST_F(Fixture, AwakeWhenActiveStartBeforeFirstUpdateAndDeferredWhileInactive) {
  auto& j = journal;
  GameObject* on = engine.CreateObject("On");
  auto* a = on->AddComponent<Probe>();
  a->journal = &j;  // set after Awake, like a layout field: note Awake ran at AddComponent
  GameObject* off = engine.CreateObject("Off");
  off->SetActive(false);
  auto* b = off->AddComponent<Probe>();
  b->journal = &j;
  b->tag = "b";
  EXPECT_TRUE(j.empty());  // b waits for its activation; a's Awake ran before it had a journal
  Frames(1);
  EXPECT_EQ(a->updates, 1);
  EXPECT_EQ(j, (std::vector<std::string>{".Start"}));
  EXPECT_EQ(b->updates, 0);
  j.clear();
  off->SetActive(true);
  EXPECT_EQ(j, (std::vector<std::string>{"b.Awake", "b.OnEnable"}));
  Frames(1);
  EXPECT_EQ(j.back(), "b.Start");
  EXPECT_EQ(b->updates, 1);
  b->SetEnabled(false);
  Frames(1);
  EXPECT_EQ(b->updates, 1);
  EXPECT_EQ(j.back(), "b.OnDisable");
}

TEST(EngineLifecycle, RoutinesAndSwitchingOffTable) {
  using Journal = std::vector<std::string>;
  struct World {
    Engine& e;
    GameObject* o;
    Counter* c;
    RoutinePtr r;
    Journal& journal;
  };
  struct Case {
    const char* name;
    std::function<void(World&)> act;  // between frames 1 and 2
    bool routineRuns;                 // the routine still ticks after the action
    bool objectAlive;                 // the object exists after the frame
    Journal journal;                  // what the counter and the action noted, in order
  };
  // Notes whether the object named `name` can still be found (right after removing it).
  auto noteFound = [](World& w, const char* name) {
    w.journal.push_back(w.e.FindPath(name) ? "still found" : "gone at once");
  };
  std::vector<Case> cases = {
      {"switching the object off stops its routines", [](World& w) { w.o->SetActive(false); }, false, true, {}},
      {"switching a parent off stops them too",
       [](World& w) {
         GameObject* p = w.e.CreateObject("Parent");
         w.o->SetParent(p);
         p->SetActive(false);
       },
       false,
       true,
       {}},
      {"switching the component off does not", [](World& w) { w.c->SetEnabled(false); }, true, true, {}},
      {"removal stops them with the object", [](World& w) { w.e.Destroy(w.o); }, false, false, {"OnDestroy"}},
      {"remove-now stops them at once", [](World& w) { w.e.DestroyImmediate(w.o); }, false, false, {"OnDestroy"}},
      {"removes its own object now",
       [&](World& w) {
         w.c->onTick = [&w, &noteFound] {
           w.e.DestroyImmediate(w.o);
           noteFound(w, "Owner");
         };
       },
       false,
       false,
       {"OnDestroy", "gone at once", "went on"}},
      {"removes an ancestor now",
       [&](World& w) {
         GameObject* p = w.e.CreateObject("Parent");
         w.o->SetParent(p);
         w.c->onTick = [&w, &noteFound, p] {
           w.e.DestroyImmediate(p);
           noteFound(w, "Parent/Owner");
         };
       },
       false,
       false,
       {"OnDestroy", "gone at once", "went on"}},
      {"the awaited routine's object is removed",
       [](World& w) {
         auto* waiter = w.e.CreateObject("Waiter")->AddComponent<Awaiting>();
         waiter->StartRoutine(waiter->Await(w.r, Ref<GameObject>(w.o), &w.journal));
         w.e.DestroyImmediate(w.o);
         w.journal.push_back("removed");
       },
       false,
       false,
       {"OnDestroy", "removed", "waiter resumed, owner gone"}},
      {"a listener removes the screen it belongs to",
       [&](World& w) {
         GameObject* screen = w.e.CreateObject("Screen");
         w.o->SetParent(screen);
         auto* close = w.e.CreateObject("Close", screen)->AddComponent<Button>();
         Counter* c = w.c;
         close->AddListener([&w, &noteFound, c] {
           w.e.DestroyImmediate(c->gameObject()->parent());
           noteFound(w, "Screen");
           c->ticks = -1;  // the screen's own component, after the removal
         });
         close->Click();
       },
       false,
       false,
       {"OnDestroy", "gone at once"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;  // outlives the engine
    Engine e(nullptr);
    e.SetFixedStep(1.0 / 60);
    GameObject* o = e.CreateObject("Owner");
    Ref<GameObject> ref(o);
    auto* counter = o->AddComponent<Counter>();
    counter->journal = &journal;
    RoutinePtr r = counter->StartRoutine(counter->Tick());
    e.RunFrame();
    e.RunFrame();
    ASSERT_EQ(counter->ticks, 1);  // started during frame 0: first resumed on frame 1
    World world{e, o, counter, r, journal};
    c.act(world);
    e.RunFrame();
    e.RunFrame();
    EXPECT_EQ(bool(ref), c.objectAlive);
    EXPECT_EQ(r->state() == RoutineState::Running, c.routineRuns);
    if (c.objectAlive) EXPECT_EQ(counter->ticks, c.routineRuns ? 3 : 1);
    EXPECT_EQ(journal, c.journal);
  }
}

TEST_F(Fixture, RemovalTakesEffectAtTheEndOfTheFrame) {
  auto& j = journal;
  GameObject* o = engine.CreateObject("Doomed");
  auto* p = o->AddComponent<Probe>();
  p->journal = &j;
  Ref<Probe> ref(p);
  // A component that removes its own object during Update still runs to the end of it and
  // reads its fields afterwards; OnDestroy comes at the end of the frame.
  struct SelfRemover : Component {
    void Update() override { engine().Destroy(gameObject()); }
  };
  o->AddComponent<SelfRemover>();
  Frames(1);
  EXPECT_TRUE(std::find(j.begin(), j.end(), ".OnDestroy") != j.end());
  EXPECT_FALSE(ref);
  EXPECT_EQ(engine.FindRoot("Doomed"), nullptr);
}

TEST_F(Fixture, ScheduledCallsRunOnTimeAndDieWithTheirObject) {
  GameObject* keep = engine.CreateObject("Keep");
  GameObject* doomed = engine.CreateObject("Doomed");
  auto* k = keep->AddComponent<Probe>();
  auto* d = doomed->AddComponent<Probe>();
  int kept = 0, dropped = 0;
  k->Invoke([&] { ++kept; }, 1.0);
  d->Invoke([&] { ++dropped; }, 1.0);
  keep->SetActive(false);  // a switched-off object keeps its scheduled calls
  Frames(60);              // frames 0..59: game time up to 59/60
  EXPECT_EQ(kept, 0);
  engine.Destroy(doomed);
  Frames(1);  // frame 60: time 1.0
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(dropped, 0);
  Frames(120);
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(engine.ScheduledCount(), 0u);
}

TEST_F(Fixture, RoutineWaits) {
  struct Waiter : Component {
    std::vector<std::pair<std::string, int64_t>> marks;
    struct Flag {
      bool done = false;
      bool isDone() const { return done; }
    };
    std::shared_ptr<Flag> flag = std::make_shared<Flag>();
    Task Child() {
      co_await Seconds{0.5};
      marks.emplace_back("child", engine().frameCount());
    }
    Task Main() {
      marks.emplace_back("start", engine().frameCount());
      co_await Seconds{1.0};
      marks.emplace_back("second", engine().frameCount());
      co_await StartRoutine(Child());
      marks.emplace_back("after child", engine().frameCount());
      co_await flag;
      marks.emplace_back("flag", engine().frameCount());
    }
  };
  GameObject* o = engine.CreateObject("W");
  auto* w = o->AddComponent<Waiter>();
  RoutinePtr r = w->StartRoutine(w->Main());
  ASSERT_EQ(w->marks.size(), 1u);  // ran at once up to its first wait
  Frames(200);
  w->flag->done = true;
  Frames(1);
  std::vector<std::pair<std::string, int64_t>> want = {
      {"start", 0}, {"second", 60}, {"child", 90}, {"after child", 90}, {"flag", 200}};
  EXPECT_EQ(w->marks, want);
  EXPECT_EQ(r->state(), RoutineState::Finished);
}

TEST(EngineScenes, PersistentRootsSurviveASceneLoadAndOthersAreReplaced) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("tavrin-scene-" + std::to_string(::getpid()));
  fs::create_directories(dir / "layouts");
  std::ofstream(dir / "layouts" / "One.json") << R"({"roots":[{"name":"A"},{"name":"Keep"}]})";
  std::ofstream(dir / "layouts" / "Two.json") << R"({"roots":[{"name":"B"}]})";
  std::ofstream(dir / "layouts" / "Broken.json") << R"({"roots":[{"name":"C","components":[{"type":"Nope"}]}]})";
  platform::Resources res(dir.string());
  Engine e(&res);
  ASSERT_TRUE(e.LoadSceneNow("One"));
  e.FindRoot("Keep")->MarkPersistent();
  Ref<GameObject> a(e.FindRoot("A"));
  e.LoadScene("Two");
  EXPECT_TRUE(a);  // a load takes effect at the end of the frame
  e.RunFrame();
  EXPECT_FALSE(a);
  EXPECT_NE(e.FindRoot("Keep"), nullptr);
  EXPECT_NE(e.FindRoot("B"), nullptr);
  EXPECT_EQ(e.sceneName(), "Two");
  // A scene that cannot be built replaces nothing.
  EXPECT_FALSE(e.LoadSceneNow("Broken"));
  EXPECT_NE(e.FindRoot("B"), nullptr);
  fs::remove_all(dir);
}

TEST_F(Fixture, CopiedTemplateHasFreshComponentsAndRemappedReferences) {
  std::vector<GameObject*> tops;
  ASSERT_TRUE(engine.BuildLayout(R"({"name":"Entry","active":false,"children":[
      {"name":"Title","components":[{"type":"Text","text":"T"}]},
      {"name":"Go","components":[{"type":"Image"},{"type":"Button"}]},
      {"name":"List","components":[{"type":"ScrollView","content":"List/Content"}],
       "children":[{"name":"Content"}]},
      {"name":"Live","components":[{"type":"Animator","clips":{"Show":{"duration":1,"tracks":[]}}},
                                   {"type":"SoundSource","clip":"sounds/bip"},{"type":"InputField"}]}]})",
                                 "test", nullptr, tops));
  GameObject* tpl = tops[0];
  auto* button = tpl->Find("Go")->GetComponent<Button>();
  int clicks = 0;
  button->AddListener([&] { ++clicks; });  // added in code: not copied
  // Runtime state of the template's widgets stays with the template.
  button->pressed = true;
  tpl->Find<Animator>("Live")->SetTrigger("Show");
  tpl->Find<SoundSource>("Live")->Play();
  tpl->Find<InputField>("Live")->Focus();
  GameObject* parent = engine.CreateObject("Parent");
  GameObject* copy = engine.Copy(tpl, parent);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name, "Entry(Clone)");
  EXPECT_EQ(copy->parent(), parent);
  EXPECT_FALSE(copy->activeSelf());
  copy->SetActive(true);
  EXPECT_EQ(copy->Find("Title")->GetComponent<Text>()->text, "T");
  auto* copiedButton = copy->Find("Go")->GetComponent<Button>();
  ASSERT_NE(copiedButton, button);
  EXPECT_EQ(copiedButton->ListenerCount(), 0u);
  EXPECT_FALSE(copiedButton->pressed);
  auto* animator = copy->Find<Animator>("Live");
  EXPECT_TRUE(animator->triggers().empty());
  EXPECT_FALSE(animator->playing());
  EXPECT_EQ(animator->clips.count("Show"), 1u);  // settings are copied
  EXPECT_EQ(copy->Find<SoundSource>("Live")->playCount(), 0);
  EXPECT_EQ(copy->Find<SoundSource>("Live")->clip, "sounds/bip");
  EXPECT_FALSE(copy->Find<InputField>("Live")->focused());
  auto* sv = copy->Find("List")->GetComponent<ScrollView>();
  EXPECT_EQ(sv->content.get(), copy->Find("List/Content"));
  EXPECT_EQ(tpl->Find("List")->GetComponent<ScrollView>()->content.get(), tpl->Find("List/Content"));
}

// Typed lookups: Find<T> is quiet, Require<T> names the screen, the path and what is missing.
TEST(EngineLookup, FindAndRequireTypedChildren) {
  ServiceContext services;
  services.log().SetEcho(false);
  Engine engine{nullptr};
  GameObject* screen = engine.CreateObject("Screen");
  GameObject* title = engine.CreateObject("Title", engine.CreateObject("Header", screen));
  auto* text = title->AddComponent<Text>();
  EXPECT_EQ(screen->Find<Text>("Header/Title"), text);
  EXPECT_EQ(screen->Require<Text>("Header/Title"), text);
  EXPECT_EQ(screen->Find<Image>("Header/Title"), nullptr);
  EXPECT_EQ(services.log().Count(), 0);
  EXPECT_EQ(screen->Require<Image>("Header/Title"), nullptr);
  EXPECT_TRUE(services.log().Contains("Screen: \"Header/Title\" has no Image in the layout"));
  EXPECT_EQ(screen->Require<GameObject>("Header/Missing"), nullptr);
  EXPECT_TRUE(services.log().Contains("Screen: no \"Header/Missing\" in the layout"));
  EXPECT_EQ(screen->Require<GameObject>("Header"), title->parent());
}

// A layout names its draw layer; an unknown name is an error and leaves the default.
TEST(EngineLookup, OnePathReadingForTheTreeTheRootsAndLayouts) {
  Engine engine{nullptr};
  ASSERT_EQ(engine.CreateObject("Decoy")->name, "Decoy");
  std::vector<GameObject*> tops;
  // Screen/Row, Screen/Row[1] with a Label, and a child literally named "[0]".
  ASSERT_TRUE(engine.BuildLayout(R"({"roots": [{"name": "Screen", "children": [
      {"name": "Row"}, {"name": "Row", "children": [{"name": "Label"}]}, {"name": "[0]"}]},
      {"name": "Screen"}]})",
                                 "test", nullptr, tops));
  GameObject* label = tops[0]->Child(1)->Child(0);
  struct Case {
    const char* path;  // under the first Screen
    GameObject* want;
  };
  std::vector<Case> cases = {
      {"Row[1]/Label", label}, {"Row/../Row[1]/./Label", label}, {"Row[1]//Label/", label}, {"[0]", tops[0]->Child(2)},
      {"Row[2]", nullptr},     {"Row[99999999999]", nullptr},  // an index too large for an int finds nothing
      {"Row[x]", nullptr},                                     // a plain name, and there is none such
      {"", tops[0]},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(tops[0]->Find(c.path), c.want);
    EXPECT_EQ(engine.FindPath(std::string("Screen/") + c.path), c.want);
    // A layout reference from one of the scene's roots reads it the same way.
    LayoutReader reader(engine, tops, true);
    if (c.want) EXPECT_EQ(reader.Object(std::string("Screen[0]/") + c.path), c.want);
  }
  EXPECT_EQ(engine.FindPath("Screen[1]"), tops[1]);
  EXPECT_EQ(engine.FindPath(".."), nullptr);
}

TEST(EngineRegistry, TypeNamesComeFromTheRegistry) {
  struct Plain : Component {};
  Engine engine{nullptr};
  engine.registry().Register<Plain>("Renamed");
  int calls = 0;
  engine.registry().RegisterMethod("Renamed", "Poke", [&](Component&, const std::string&) { ++calls; });
  GameObject* o = engine.CreateObject("O");
  auto* plain = o->AddComponent<Plain>();
  EXPECT_EQ(plain->TypeName(), "Renamed");
  EXPECT_TRUE(engine.registry().Call(*plain, "Poke", ""));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(o->AddComponent<Text>()->TypeName(), "Text");
  EXPECT_EQ(o->AddComponent<Counter>()->TypeName(), "Counter");  // not registered: the class name
}

TEST(EngineLayers, LayoutsNameTheirDrawLayer) {
  ServiceContext services;
  services.log().SetEcho(false);
  Engine engine{nullptr};
  std::vector<GameObject*> tops;
  ASSERT_TRUE(engine.BuildLayout(R"({"roots": [{"name": "A", "sort": "Advert"}, {"name": "B", "sort": 7},
                                              {"name": "C", "sort": "Nowhere"}]})",
                                 "test", nullptr, tops));
  EXPECT_EQ(engine.FindRoot("A")->sortOrder, layer::kAdvert.order);
  EXPECT_EQ(engine.FindRoot("B")->sortOrder, 7);
  EXPECT_EQ(engine.FindRoot("C")->sortOrder, 0);
  EXPECT_EQ(services.log().Count(), 1);
  EXPECT_LT(layer::kStoreDialog.order, layer::kPermission.order);  // no two service screens tie
}

// Held timers: an object's scheduled calls and its components' timed waits run none while
// held, and each keeps the time it had left; another object's timers go on.
TEST(EngineTimers, HeldTimersWaitAndKeepTheirTimeLeft) {
  struct Timed : Component {
    std::vector<std::string>* journal = nullptr;
    Task Wait() {
      co_await Seconds{1.0};
      journal->push_back(gameObject()->name + " routine");
    }
  };
  Engine engine{nullptr};
  engine.SetFixedStep(1.0 / 60);
  std::vector<std::string> journal;
  GameObject* held = engine.CreateObject("held");
  GameObject* free = engine.CreateObject("free");
  for (GameObject* o : {held, free}) {
    auto* t = o->AddComponent<Timed>();
    t->journal = &journal;
    t->StartRoutine(t->Wait());
    t->Invoke([&journal, o] { journal.push_back(o->name + " call"); }, 1.0);
  }
  for (int i = 0; i < 30; ++i) engine.RunFrame(1.0 / 60);
  engine.HoldTimersOf(held);
  EXPECT_TRUE(engine.TimersHeld(held));
  for (int i = 0; i < 120; ++i) engine.RunFrame(1.0 / 60);
  std::sort(journal.begin(), journal.end());
  EXPECT_EQ(journal, (std::vector<std::string>{"free call", "free routine"}));
  engine.ReleaseTimersOf(held);
  for (int i = 0; i < 28; ++i) engine.RunFrame(1.0 / 60);
  EXPECT_EQ(journal.size(), 2u) << "half a second was left, less two frames";
  for (int i = 0; i < 4; ++i) engine.RunFrame(1.0 / 60);
  EXPECT_EQ(journal.size(), 4u);
}
