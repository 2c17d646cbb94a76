// The engine's tree and its frame loop; layouts, input and drawing are in engine_layout.cpp,
// engine_input.cpp and engine_draw.cpp.
//
// Index: construction · objects · lifecycle · frames · routines and scheduled calls
#include "engine/engine.h"

#include <algorithm>

#include "engine/animator.h"
#include "engine/layout_group.h"
#include "foundation/log.h"
#include "foundation/resources.h"

namespace engine {

// ---- construction

Engine::Engine(platform::Resources* resources) : resources_(resources) { RegisterEngineComponents(registry_); }

Engine::~Engine() {
  // Remove every object with its lifecycle, newest roots first.
  while (!roots_.empty()) DestroyImmediate(roots_.back().get());
  FreeDetached();
  waking_.clear();
  wakeNextPass_.clear();
  routines_.clear();
  scheduled_.clear();
}

// ---- objects

GameObject* Engine::CreateObject(const std::string& name, GameObject* parent) {
  auto obj = std::make_unique<GameObject>(name);
  obj->engine_ = this;
  obj->parent_ = parent;
  GameObject* raw = obj.get();
  TreeChanged();
  if (parent)
    parent->children_.push_back(std::move(obj));
  else
    roots_.push_back(std::move(obj));
  return raw;
}

static void CopyTree(Engine& engine, const GameObject* from, GameObject* parent, CloneMap& map, GameObject*& out) {
  GameObject* to = engine.CreateObject(from->name, parent);
  to->rect = from->rect;
  to->rect.gameObject = to;
  to->sortOrder = from->sortOrder;
  if (!from->activeSelf()) {
    // Set the flag directly: nothing has run yet on the copy.
    to->SetActive(false);
  }
  map.objects[from] = to;
  for (auto& c : from->components()) {
    if (!c) continue;
    std::unique_ptr<Component> copy = c->Clone();
    if (!copy) {
      engine.WarnOnce("Copy of \"" + from->name + "\" goes without its " + c->TypeName() + " (it cannot be copied)");
      continue;
    }
    Component* raw = to->AddComponent(std::move(copy));
    map.components[c.get()] = raw;
  }
  for (size_t i = 0; i < from->ChildCount(); ++i) {
    GameObject* child = nullptr;
    CopyTree(engine, from->Child(i), to, map, child);
  }
  out = to;
}

GameObject* Engine::Copy(GameObject* original, GameObject* parent) {
  if (!original) return nullptr;
  CloneMap map;
  GameObject* copy = nullptr;
  ++building_;
  CopyTree(*this, original, parent, map, copy);
  --building_;
  copy->name = original->name + "(Clone)";
  for (auto& [from, to] : map.components) to->RemapReferences(map);
  RunLifecycleOfNew(copy);
  return copy;
}

void Engine::Destroy(GameObject* object) {
  if (!object || object->pendingRemoval_) return;
  object->pendingRemoval_ = true;
  TreeChanged();
  pendingRemoval_.push_back(Ref<GameObject>(object));
}

void Engine::DestroyImmediate(GameObject* object) {
  if (!object || object->removed_) return;
  object->removed_ = true;
  CodeScope scope(*this);  // OnDisable and OnDestroy may remove more
  DestroyTree(object);
  RemoveObject(object);
}

// Disables and destroys every component of the subtree, children first, and ends its
// routines and scheduled calls.
void Engine::DestroyTree(GameObject* o) {
  bool active = o->activeInHierarchy();
  std::vector<Ref<GameObject>> kids;  // OnDestroy may remove some of them
  for (auto& ch : o->children_) kids.emplace_back(ch.get());
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if (GameObject* ch = it->get()) DestroyTree(ch);
  for (auto& c : o->components_) {
    if (c->destroyed_) continue;
    if (active && c->onEnableCalled_) DisableComponent(c.get());
    StopRoutinesOf(c.get());
  }
  for (auto& c : o->components_) {
    if (c->destroyed_) continue;
    c->destroyed_ = true;
    if (c->awoken_) c->OnDestroy();
  }
  o->pendingRemoval_ = true;
  TreeChanged();
}

// Empties every weak reference to the subtree and its components.
void Engine::EndLifetimes(GameObject* o) {
  o->EndLifetime();
  for (auto& c : o->components_) c->EndLifetime();
  for (auto& ch : o->children_) EndLifetimes(ch.get());
}

void Engine::RemoveObject(GameObject* o) {
  auto& list = o->parent_ ? o->parent_->children_ : roots_;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == o) {
      std::unique_ptr<GameObject> doomed = std::move(*it);
      list.erase(it);
      TreeChanged();
      if (codeDepth_ == 0) return;  // `doomed` frees the subtree here; weak references see it gone
      // Code of the tree is running and may belong to the subtree: out of the tree and out of
      // reach now, freed when that code returns.
      EndLifetimes(doomed.get());
      doomed->parent_ = nullptr;
      detached_.push_back(std::move(doomed));
      return;
    }
  }
}

void Engine::FreeDetached() {
  while (!detached_.empty()) {
    std::vector<std::unique_ptr<GameObject>> batch;
    batch.swap(detached_);
  }
}

std::vector<GameObject*> Engine::Roots() const {
  std::vector<GameObject*> out;
  for (auto& r : roots_) out.push_back(r.get());
  return out;
}

GameObject* Engine::FindRoot(const std::string& name) const {
  for (auto& r : roots_)
    if (r->name == name && !r->pendingRemoval_) return r.get();
  return nullptr;
}

static GameObject* FindActiveIn(GameObject* o, const std::string& name) {
  if (!o->activeSelf() || o->pendingRemoval()) return nullptr;
  if (o->name == name) return o;
  for (size_t i = 0; i < o->ChildCount(); ++i)
    if (GameObject* f = FindActiveIn(o->Child(i), name)) return f;
  return nullptr;
}

GameObject* Engine::FindActive(const std::string& name) const {
  for (auto& r : roots_)
    if (r->name == name && r->activeSelf() && !r->pendingRemoval_) return r.get();
  for (auto& r : roots_)
    if (GameObject* f = FindActiveIn(r.get(), name)) return f;
  return nullptr;
}

GameObject* Engine::FindPath(const std::string& path) const {
  std::vector<PathStep> steps = ParsePath(path);
  if (steps.empty() || steps[0].kind != PathStep::Kind::Child) return nullptr;
  int skip = steps[0].index;
  for (auto& r : roots_)
    if (r->name == steps[0].name && !r->pendingRemoval_ && skip-- == 0) return r->FindSteps(steps, 1);
  return nullptr;
}

// ---- lifecycle

void Engine::EnableComponent(Component* c) {
  if (c->destroyed_ || c->onEnableCalled_) return;
  if (!c->awoken_) {
    c->awoken_ = true;
    c->Awake();
    if (c->destroyed_ || !c->enabled_ || !c->owner_->activeInHierarchy()) return;
  }
  c->onEnableCalled_ = true;
  c->OnEnable();
}

void Engine::DisableComponent(Component* c) {
  if (!c->onEnableCalled_) return;
  c->onEnableCalled_ = false;
  c->OnDisable();
}

void Engine::Activate(GameObject* o) {
  // Awake and OnEnable of everything that became active, parents before children.
  if (!o->activeSelf_ || o->pendingRemoval_) return;
  std::vector<Ref<Component>> comps;
  for (auto& c : o->components_) comps.emplace_back(c.get());
  for (auto& r : comps) {
    Component* c = r.get();
    if (!c || c->destroyed_ || !o->activeInHierarchy()) continue;
    if (!c->awoken_) {
      c->awoken_ = true;
      c->Awake();
    }
    if (c->enabled_ && !c->destroyed_ && o->activeInHierarchy()) EnableComponent(c);
  }
  std::vector<Ref<GameObject>> kids;
  for (auto& ch : o->children_) kids.emplace_back(ch.get());
  for (auto& k : kids)
    if (GameObject* ch = k.get(); ch && o->activeInHierarchy()) Activate(ch);
}

void Engine::Deactivate(GameObject* o) {
  // OnDisable of everything that became inactive; its routines stop.
  std::vector<Ref<GameObject>> kids;
  for (auto& ch : o->children_) kids.emplace_back(ch.get());
  for (auto& k : kids)
    if (GameObject* ch = k.get(); ch && ch->activeSelf_) Deactivate(ch);
  std::vector<Ref<Component>> comps;
  for (auto& c : o->components_) comps.emplace_back(c.get());
  for (auto& r : comps) {
    if (Component* c = r.get()) {
      StopRoutinesOf(c);
      DisableComponent(c);
    }
  }
}

void Engine::RunLifecycleOfNew(GameObject* o) {
  CodeScope scope(*this);  // Awake and OnEnable may remove the new objects
  if (o->activeInHierarchy()) Activate(o);
}

// ---- frames

void Engine::RunFrame(double dt) {
  CodeScope frame(*this);  // what is removed during the frame is freed at its end
  if (fixedStep_ > 0) {
    deltaTime_ = fixedStep_;
    time_ = static_cast<double>(frame_) * fixedStep_;
  } else {
    deltaTime_ = dt;
    if (frame_ > 0) time_ += dt;
  }
  while (!pointerQueue_.empty()) {
    Pointer p = pointerQueue_.front();
    pointerQueue_.pop_front();
    HandlePointer(p);
  }
  RunStartsAndUpdates();
  RunRoutines(false);
  RunScheduled();
  for (auto& hook : pollHooks) hook();
  RunRoutines(true);
  RunAnimators();
  ArrangeLayouts();
  RemovePending();
  if (!pendingScene_.empty()) {
    std::string name;
    std::swap(name, pendingScene_);
    LoadSceneNow(name);
  }
  ++frame_;
}

template <class F>
static void WalkActive(GameObject* o, F&& f) {
  if (!o->activeSelf() || o->pendingRemoval()) return;
  f(o);
  for (size_t i = 0; i < o->ChildCount(); ++i) WalkActive(o->Child(i), f);
}

std::shared_ptr<const Engine::FrameLists> Engine::CurrentFrameLists() {
  if (frameLists_ && frameLists_->version == treeVersion_) return frameLists_;
  auto made = std::make_shared<FrameLists>();
  FrameLists& lists = *made;
  if (frameLists_) lists.components.reserve(frameLists_->components.size());
  for (auto& r : roots_)
    WalkActive(r.get(), [&](GameObject* o) {
      for (auto& c : o->components()) {
        lists.components.emplace_back(c.get());
        if (c->destroyed_) continue;
        if (auto* a = dynamic_cast<Animator*>(c.get())) lists.animators.emplace_back(a);
        if (auto* g = dynamic_cast<LayoutGroup*>(c.get())) lists.groups.emplace_back(g);
      }
    });
  lists.version = treeVersion_;
  frameLists_ = std::move(made);
  return frameLists_;
}

void Engine::RunStartsAndUpdates() {
  std::shared_ptr<const FrameLists> lists = CurrentFrameLists();
  const std::vector<Ref<Component>>& comps = lists->components;
  for (auto& ref : comps) {
    Component* c = ref.get();
    if (c && !c->started_ && c->isActiveAndEnabled() && c->awoken_) {
      c->started_ = true;
      c->Start();
    }
  }
  for (auto& ref : comps) {
    Component* c = ref.get();
    if (c && c->started_ && c->isActiveAndEnabled()) c->Update();
  }
}

void Engine::RunAnimators() {
  std::shared_ptr<const FrameLists> lists = CurrentFrameLists();
  const std::vector<Ref<Animator>>& anims = lists->animators;
  for (auto& a : anims)
    if (Animator* an = a.get(); an && an->isActiveAndEnabled()) an->Animate(time_);
}

void Engine::ArrangeLayouts() {
  std::shared_ptr<const FrameLists> lists = CurrentFrameLists();
  const std::vector<Ref<LayoutGroup>>& groups = lists->groups;
  // Inner groups first, so an outer group sees its children's fitted sizes.
  for (auto it = groups.rbegin(); it != groups.rend(); ++it)
    if (LayoutGroup* g = it->get(); g && g->enabled()) g->Arrange();
}

void Engine::RemovePending() {
  // Objects asked for removal during this frame (and any asked while removing those).
  while (!pendingRemoval_.empty()) {
    std::vector<Ref<GameObject>> batch;
    batch.swap(pendingRemoval_);
    for (auto& ref : batch)
      if (GameObject* o = ref.get()) DestroyImmediate(o);
  }
}

// ---- routines and scheduled calls

RoutinePtr Engine::StartRoutine(Component* owner, Task task) {
  auto handle = task.Release();
  auto routine = std::make_shared<Routine>(this, owner, handle);
  if (!owner || !owner->gameObject() || !owner->gameObject()->activeInHierarchy() || owner->destroyed_) {
    platform::LogWarning("A routine cannot start on an object that is switched off or removed");
    routine->Stop();
    return routine;
  }
  routines_.push_back(routine);
  routine->Resume();  // runs at once until its first wait
  return routine;
}

void Engine::StopRoutinesOf(Component* owner) {
  std::vector<RoutinePtr> mine;
  for (auto& r : routines_)
    if (r->owner() == owner && !r->done()) mine.push_back(r);
  for (auto& r : mine) r->Stop();
}

std::vector<RoutinePtr> Engine::RoutinesOf(const Component* owner) const {
  std::vector<RoutinePtr> out;
  for (auto& r : routines_)
    if (r->owner() == owner) out.push_back(r);
  return out;
}

void Engine::RoutineEnded(Routine& ended) {
  // Never resumed from here: a stop may come from inside a removal, whose OnDestroy calls
  // have not run yet. A routine that finished lets its waiters go on in the same pass.
  auto& list = ended.state() == RoutineState::Stopped ? wakeNextPass_ : waking_;
  for (auto& w : ended.waiters_) list.push_back(std::move(w));
  ended.waiters_.clear();
}

void Engine::WakeWaiters() {
  while (!waking_.empty()) {
    std::vector<std::weak_ptr<Routine>> batch;
    batch.swap(waking_);
    for (auto& w : batch)
      if (RoutinePtr r = w.lock(); r && r->wait().kind == WaitKind::Routine && r->ReadyToResume()) r->Resume();
  }
}

void Engine::RunRoutines(bool requestsOnly) {
  for (auto& w : wakeNextPass_) waking_.push_back(std::move(w));
  wakeNextPass_.clear();
  WakeWaiters();  // their routine ended since the last pass
  std::vector<RoutinePtr> snapshot = routines_;
  for (auto& r : snapshot) {
    if (r->done()) continue;
    WaitKind k = r->wait().kind;
    if (requestsOnly != (k == WaitKind::Request)) continue;
    if (k == WaitKind::Routine) continue;  // woken when the other one ends
    if (k == WaitKind::Seconds && !held_.empty() && r->owner() && TimersHeld(r->owner()->gameObject())) continue;
    if (r->ReadyToResume()) r->Resume();
    WakeWaiters();  // a routine that ended in this pass lets its waiters go on in it
  }
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](const RoutinePtr& r) { return r->done(); }),
                  routines_.end());
}

void Engine::Schedule(GameObject* owner, double delaySeconds, std::function<void()> fn) {
  scheduled_.push_back(Scheduled{Ref<GameObject>(owner), time_ + delaySeconds, scheduleSeq_++, std::move(fn)});
}

void Engine::RunScheduled() {
  std::vector<Scheduled> due;
  std::vector<Scheduled> later;
  for (auto& s : scheduled_) {
    if (!s.owner || s.owner->pendingRemoval()) continue;  // dropped with its object
    if (time_ + 1e-9 >= s.at && (held_.empty() || !TimersHeld(s.owner.get())))
      due.push_back(std::move(s));
    else
      later.push_back(std::move(s));
  }
  scheduled_ = std::move(later);
  std::sort(due.begin(), due.end(),
            [](const Scheduled& a, const Scheduled& b) { return a.at != b.at ? a.at < b.at : a.seq < b.seq; });
  for (auto& s : due)
    if (s.owner && !s.owner->pendingRemoval()) s.fn();
}

bool Engine::TimersHeld(const GameObject* owner) const {
  for (const Held& h : held_)
    if (h.owner && h.owner.get() == owner) return true;
  return false;
}

void Engine::HoldTimersOf(GameObject* owner) {
  std::erase_if(held_, [](const Held& h) { return !h.owner; });
  if (!owner || TimersHeld(owner)) return;
  held_.push_back(Held{Ref<GameObject>(owner), time_});
}

void Engine::ReleaseTimersOf(GameObject* owner) {
  auto it = std::find_if(held_.begin(), held_.end(), [owner](const Held& h) { return h.owner && h.owner.get() == owner; });
  if (it == held_.end()) return;
  double away = time_ - it->since;
  held_.erase(it);
  for (auto& s : scheduled_)
    if (s.owner && s.owner.get() == owner) s.at += away;
  for (auto& r : routines_)
    if (!r->done() && r->wait_.kind == WaitKind::Seconds && r->owner() && r->owner()->gameObject() == owner)
      r->wait_.until += away;
}

void Engine::WarnOnce(const std::string& text) {
  if (warned_.insert(text).second) platform::LogWarning(text);
}

}  // namespace engine
