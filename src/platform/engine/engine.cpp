// The engine's world and its frame loop.
//
// Index: construction · objects · lifecycle · scenes and layouts · frames · routines and
// scheduled calls · input and tap targeting · drawing
#include "platform/engine/engine.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/animator.h"
#include "platform/engine/draw_layers.h"
#include "platform/engine/button.h"
#include "platform/engine/layout_group.h"
#include "platform/log.h"
#include "platform/resources.h"

namespace engine {

namespace {
// A pointer that has moved exactly this far from its press still counts as a tap; the drag starts
// beyond it.
constexpr float kDragThresholdPixels = 12;
}  // namespace

// ---- construction

Engine::Engine(platform::Resources* resources) : resources_(resources) {
  // BuildObject refuses a component type that the registry does not know, so the types are
  // registered before a layout can be built.
  RegisterEngineComponents(registry_);
}

Engine::~Engine() {
  // Remove every object with its lifecycle, newest roots first.
  while (!roots_.empty()) DestroyImmediate(roots_.back().get());
  // These lists go last because DestroyTree still looks in routines_ to stop what each component
  // was running.
  routines_.clear();
  scheduled_.clear();
}

// ---- objects

GameObject* Engine::CreateObject(const std::string& name, GameObject* parent) {
  // The parent's child list, or roots_ for a null parent, owns the new object; the returned
  // pointer does not. No lifecycle runs here, so callers finish building and then call
  // RunLifecycleOfNew.
  auto obj = std::make_unique<GameObject>(name);
  obj->engine_ = this;
  obj->parent_ = parent;
  GameObject* raw = obj.get();
  if (parent)
    parent->children_.push_back(std::move(obj));
  else
    roots_.push_back(std::move(obj));
  return raw;
}

// Copies the subtree depth first, parent before children, and records each original with its copy
// in the map. References inside the copies still point at the originals until Copy remaps them.
static void CopyTree(Engine& engine, const GameObject* from, GameObject* parent, CloneMap& map, GameObject*& out) {
  GameObject* to = engine.CreateObject(from->name, parent);
  to->rect = from->rect;
  // The assignment above also copied the rect's back pointer to the original object, so it must be
  // pointed at the copy.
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
  // building_ is a counter rather than a flag because builds nest: LoadSceneNow raises it around
  // BuildLayout, which raises it again.
  ++building_;
  CopyTree(*this, original, parent, map, copy);
  --building_;
  copy->name = original->name + "(Clone)";
  // Remapping needs a second pass, since a component may refer to one that was copied after it. It
  // also has to come before the lifecycle, so that Awake sees references into the copy.
  for (auto& [from, to] : map.components) to->RemapReferences(map);
  RunLifecycleOfNew(copy);
  return copy;
}

// Removal is put off to RemovePending at the end of the frame, but the flag hides the object from
// lookups, updates and drawing at once. A second request for the same object does nothing. The
// queue holds a weak reference because the object may be freed earlier, for instance with its
// parent.
void Engine::Destroy(GameObject* object) {
  if (!object || object->pendingRemoval_) return;
  object->pendingRemoval_ = true;
  pendingRemoval_.push_back(Ref<GameObject>(object));
}

// The callbacks run first, while the subtree is still whole, and the memory is freed afterwards.
// Pointers to the object or its descendants are invalid once this returns.
void Engine::DestroyImmediate(GameObject* object) {
  if (!object) return;
  DestroyTree(object);
  RemoveObject(object);
}

// Disables and destroys every component of the subtree, children first, and ends its
// routines and scheduled calls.
void Engine::DestroyTree(GameObject* o) {
  // Children are finished before their parent. The first loop disables the object's components and
  // stops their routines before the second calls OnDestroy, so a component's OnDestroy finds its
  // neighbours already disabled.
  bool active = o->activeInHierarchy();
  for (size_t i = o->children_.size(); i-- > 0;) DestroyTree(o->children_[i].get());
  for (auto& c : o->components_) {
    if (c->destroyed_) continue;
    if (active && c->onEnableCalled_) DisableComponent(c.get());
    StopRoutinesOf(c.get());
  }
  for (auto& c : o->components_) {
    if (c->destroyed_) continue;
    // Marked before the callback, so a nested destruction started from OnDestroy skips this
    // component. One that was never woken gets no OnDestroy.
    c->destroyed_ = true;
    if (c->awoken_) c->OnDestroy();
  }
  o->pendingRemoval_ = true;
}

void Engine::RemoveObject(GameObject* o) {
  auto& list = o->parent_ ? o->parent_->children_ : roots_;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == o) {
      // Ownership moves to a local before the erase, so the list is already consistent when the
      // destructors run.
      std::unique_ptr<GameObject> doomed = std::move(*it);
      list.erase(it);
      return;  // `doomed` frees the subtree here; weak references see it gone
    }
  }
}

std::vector<GameObject*> Engine::Roots() const {
  std::vector<GameObject*> out;
  for (auto& r : roots_) out.push_back(r.get());
  return out;
}

// Roots that are switched off are found too, unlike with FindActive; those awaiting removal are
// not.
GameObject* Engine::FindRoot(const std::string& name) const {
  for (auto& r : roots_)
    if (r->name == name && !r->pendingRemoval_) return r.get();
  return nullptr;
}

// Searches parent before children. An object that is switched off or awaiting removal hides its
// whole subtree, even children whose own flag is on.
static GameObject* FindActiveIn(GameObject* o, const std::string& name) {
  if (!o->activeSelf() || o->pendingRemoval()) return nullptr;
  if (o->name == name) return o;
  for (size_t i = 0; i < o->ChildCount(); ++i)
    if (GameObject* f = FindActiveIn(o->Child(i), name)) return f;
  return nullptr;
}

GameObject* Engine::FindActive(const std::string& name) const {
  // Root names are tried first, so a root wins over a nested object of the same name in an earlier
  // root.
  for (auto& r : roots_)
    if (r->name == name && r->activeSelf() && !r->pendingRemoval_) return r.get();
  for (auto& r : roots_)
    if (GameObject* f = FindActiveIn(r.get(), name)) return f;
  return nullptr;
}

GameObject* Engine::FindPath(const std::string& path) const {
  // The first segment may carry a zero-based index to tell roots of one name apart. "Row[1]/Text"
  // gives the name "Row" and index 1, so the second live root called "Row" is taken and "Text" is
  // looked up below it. Brackets without plain digits stay part of the name.
  auto slash = path.find('/');
  std::string first = path.substr(0, slash);
  std::string name = first;
  int index = 0;
  if (first.size() > 3 && first.back() == ']') {
    auto open = first.rfind('[');
    std::string digits = open == std::string::npos ? "" : first.substr(open + 1, first.size() - open - 2);
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), ::isdigit)) {
      name = first.substr(0, open);
      index = std::stoi(digits);
    }
  }
  GameObject* root = nullptr;
  // The index counts down just for live roots with the right name, because the earlier conditions
  // stop the test before it is reached.
  for (auto& r : roots_)
    if (r->name == name && !r->pendingRemoval_ && index-- == 0) {
      root = r.get();
      break;
    }
  if (!root || slash == std::string::npos) return root;
  return root->Find(path.substr(slash + 1));
}

// ---- lifecycle

void Engine::EnableComponent(Component* c) {
  if (c->destroyed_ || c->onEnableCalled_) return;
  if (!c->awoken_) {
    // Set before the call, so that an Awake which switches its own object off and on again does
    // not run twice.
    c->awoken_ = true;
    c->Awake();
    // Awake may have disabled the component, switched its object off or destroyed it. OnEnable
    // then waits for a later activation, as with a popup that hides itself in Awake.
    if (c->destroyed_ || !c->enabled_ || !c->owner_->activeInHierarchy()) return;
  }
  c->onEnableCalled_ = true;
  c->OnEnable();
}

void Engine::DisableComponent(Component* c) {
  // Keeps OnDisable paired with OnEnable: a component whose OnEnable did not run gets no
  // OnDisable, and a second call does nothing.
  if (!c->onEnableCalled_) return;
  c->onEnableCalled_ = false;
  c->OnDisable();
}

void Engine::Activate(GameObject* o) {
  // Awake and OnEnable of everything that became active, parents before children.
  if (!o->activeSelf_ || o->pendingRemoval_) return;
  // Awake and OnEnable can add, remove or destroy components, so the loop walks a snapshot of weak
  // references and checks the state again at each step.
  std::vector<Ref<Component>> comps;
  for (auto& c : o->components_) comps.emplace_back(c.get());
  for (auto& r : comps) {
    Component* c = r.get();
    if (!c || c->destroyed_ || !o->activeInHierarchy()) continue;
    // A disabled component on an active object still gets its Awake here; its OnEnable waits until
    // it is enabled.
    if (!c->awoken_) {
      c->awoken_ = true;
      c->Awake();
    }
    if (c->enabled_ && !c->destroyed_ && o->activeInHierarchy()) EnableComponent(c);
  }
  // Listed after the components have woken, so children they created are included. Those already
  // awake are not woken twice, because EnableComponent and the loop above check the flags.
  std::vector<Ref<GameObject>> kids;
  for (auto& ch : o->children_) kids.emplace_back(ch.get());
  for (auto& k : kids)
    if (GameObject* ch = k.get(); ch && o->activeInHierarchy()) Activate(ch);
}

void Engine::Deactivate(GameObject* o) {
  // OnDisable of everything that became inactive; its routines stop.
  std::vector<Ref<GameObject>> kids;
  // The reverse of Activate: children go before their parent. A child whose own flag is off was
  // inactive already and is passed over.
  for (auto& ch : o->children_) kids.emplace_back(ch.get());
  for (auto& k : kids)
    if (GameObject* ch = k.get(); ch && ch->activeSelf_) Deactivate(ch);
  std::vector<Ref<Component>> comps;
  for (auto& c : o->components_) comps.emplace_back(c.get());
  for (auto& r : comps) {
    if (Component* c = r.get()) {
      // Routines stop even for a component that is disabled, since DisableComponent returns early
      // for it.
      StopRoutinesOf(c);
      DisableComponent(c);
    }
  }
}

void Engine::RunLifecycleOfNew(GameObject* o) {
  // Under a parent that is switched off nothing runs now; Awake comes when the object first
  // becomes active.
  if (o->activeInHierarchy()) Activate(o);
}

// ---- scenes and layouts

bool Engine::BuildObject(const platform::Json& j, GameObject* parent,
                         std::vector<std::pair<Component*, platform::Json>>& pending, const std::string& where,
                         GameObject*& out) {
  using platform::Json;
  if (!j.IsObject()) {
    platform::LogError("Layout " + where + ": an object must be a JSON object");
    return false;
  }
  std::string name = j.Has("name") && j.Get("name").IsString() ? j.Get("name").AsString() : "Object";
  GameObject* o = CreateObject(name, parent);
  // Handed out before the remaining checks, so that BuildLayout can free a half-built object when
  // one of them fails.
  out = o;
  std::string here = where + ":" + o->Path();
  LayoutReader plain(*this, {}, false);
  bool active = true;
  ReadField(j, "active", active, &plain);
  // Writes the flag itself, as no lifecycle may run while the tree is incomplete.
  if (!active) o->activeSelf_ = false;
  // "sort": a layer's name from the draw-layer table, or a plain number.
  if (j.Has("sort") && j.Get("sort").IsString()) {
    // An unknown layer name is logged but does not refuse the layout; the object keeps the sort
    // order it was created with.
    std::string layerName = j.Get("sort").AsString();
    if (auto order = LayerOrder(layerName))
      o->sortOrder = *order;
    else
      platform::LogError("Layout " + here + ": unknown draw layer \"" + layerName + "\"");
  } else {
    ReadField(j, "sort", o->sortOrder, &plain);
  }
  if (j.Has("rect")) {
    Json r = j.Get("rect");
    RectTransform& rt = o->rect;
    // Later fields override earlier ones, so the order of reading matters. With "fill" and an
    // anchorMin of (0, 0.5), fill sets the anchors to (0, 0) and (1, 1), then anchorMin replaces
    // the first, leaving the rect stretched over the upper half of its parent.
    bool fill = false;
    ReadField(r, "fill", fill, &plain);
    if (fill) {
      rt.anchorMin = {0, 0};
      rt.anchorMax = {1, 1};
      rt.sizeDelta = {0, 0};
    }
    Vector2 anchor;
    if (r.Has("anchor") && ReadField(r, "anchor", anchor, &plain)) rt.anchorMin = rt.anchorMax = anchor;
    ReadField(r, "anchorMin", rt.anchorMin, &plain);
    ReadField(r, "anchorMax", rt.anchorMax, &plain);
    ReadField(r, "pivot", rt.pivot, &plain);
    ReadField(r, "pos", rt.anchoredPosition, &plain);
    ReadField(r, "size", rt.sizeDelta, &plain);
    ReadField(r, "scale", rt.localScale, &plain);
    ReadField(r, "rotation", rt.localEulerAngles, &plain);
  }
  if (plain.failed()) {
    platform::LogError("Layout " + here + ": bad object settings");
    return false;
  }
  if (j.Has("components")) {
    Json list = j.Get("components");
    if (!list.IsArray()) {
      platform::LogError("Layout " + here + ": \"components\" must be an array");
      return false;
    }
    for (size_t i = 0; i < list.Size(); ++i) {
      Json cj = list.At(i);
      std::string type = cj.IsObject() && cj.Get("type").IsString() ? cj.Get("type").AsString() : "";
      auto c = registry_.Create(type);
      if (!c) {
        platform::LogError("Layout " + here + ": unknown component type \"" + type + "\"");
        return false;
      }
      Component* raw = o->AddComponent(std::move(c));
      // The component's fields are kept aside and read by BuildLayout once the whole tree exists,
      // so they can refer to objects built later.
      pending.emplace_back(raw, cj);
    }
  }
  if (j.Has("children")) {
    Json kids = j.Get("children");
    if (!kids.IsArray()) {
      platform::LogError("Layout " + here + ": \"children\" must be an array");
      return false;
    }
    for (size_t i = 0; i < kids.Size(); ++i) {
      GameObject* child = nullptr;
      if (!BuildObject(kids.At(i), o, pending, where, child)) return false;
    }
  }
  return true;
}

bool Engine::BuildLayout(const std::string& jsonText, const std::string& where, GameObject* parent,
                         std::vector<GameObject*>& tops) {
  using platform::Json;
  Json doc;
  std::string error;
  if (!Json::Parse(jsonText, doc, &error)) {
    platform::LogError("Layout " + where + " is not valid JSON: " + error);
    return false;
  }
  // A document with "roots" is a scene and may give several top objects; without it the whole
  // document is taken as a single object.
  bool scene = doc.IsObject() && doc.Has("roots");
  std::vector<Json> items;
  if (scene) {
    Json roots = doc.Get("roots");
    if (!roots.IsArray()) {
      platform::LogError("Layout " + where + ": \"roots\" must be an array");
      return false;
    }
    for (size_t i = 0; i < roots.Size(); ++i) items.push_back(roots.At(i));
  } else {
    items.push_back(doc);
  }
  std::vector<std::pair<Component*, Json>> pending;
  ++building_;
  bool ok = true;
  for (auto& item : items) {
    GameObject* top = nullptr;
    ok = BuildObject(item, parent, pending, where, top);
    // A top that failed halfway is collected too, otherwise the clean-up below would miss it.
    if (top) tops.push_back(top);
    if (!ok) break;
  }
  if (ok) {
    LayoutReader reader(*this, tops, scene);
    // The loop goes on after a bad field, so one attempt reports the errors of the remaining
    // components as well.
    for (auto& [component, fields] : pending) {
      reader.self = component->gameObject();
      component->ReadLayout(fields, reader);
    }
    ok = !reader.failed();
    if (!ok) platform::LogError("Layout " + where + " has errors (see above)");
  }
  --building_;
  if (!ok) {
    for (GameObject* t : tops) {
      // Nothing ran on these objects yet: free them without a lifecycle.
      for (auto& r : t->components_) r->destroyed_ = true;
      RemoveObject(t);
    }
    // The pointers were just freed, so callers get an empty list along with false.
    tops.clear();
  }
  return ok;
}

GameObject* Engine::Instantiate(const std::string& templateName, GameObject* parent) {
  std::string path = "layouts/" + templateName + ".json";
  auto text = resources_ ? resources_->LoadText(path) : std::nullopt;
  if (!text) {
    platform::LogError("Template \"" + templateName + "\" not found (" + path + ")");
    return nullptr;
  }
  std::vector<GameObject*> tops;
  // A template must give exactly one top object. A failed build leaves tops empty, so the loop
  // below has work when a document with several roots was built: with two, both are destroyed and
  // null is returned.
  if (!BuildLayout(*text, path, parent, tops) || tops.size() != 1) {
    for (GameObject* t : tops) DestroyImmediate(t);
    platform::LogError("Template \"" + templateName + "\" could not be built");
    return nullptr;
  }
  GameObject* o = tops[0];
  // Renamed before the lifecycle, so Awake already sees the name ending in "(Clone)".
  o->name = templateName + "(Clone)";
  RunLifecycleOfNew(o);
  return o;
}

// Notes the request; RunFrame carries it out as its last step, when no component is in the middle
// of a callback. With several requests in one frame the last one wins.
void Engine::LoadScene(const std::string& name) { pendingScene_ = name; }

bool Engine::LoadSceneNow(const std::string& name) {
  std::string path = "layouts/" + name + ".json";
  auto text = resources_ ? resources_->LoadText(path) : std::nullopt;
  if (!text) {
    platform::LogError("Scene \"" + name + "\" not found (" + path + ")");
    return false;
  }
  // Build first, so that a broken scene replaces nothing; the new roots wait switched off.
  std::vector<GameObject*> tops;
  ++building_;
  bool ok = BuildLayout(*text, path, nullptr, tops);
  --building_;
  if (!ok) return false;
  // The flags are remembered so that a root the layout has switched off stays off after the swap.
  std::vector<bool> wasActive;
  for (GameObject* t : tops) {
    wasActive.push_back(t->activeSelf_);
    t->activeSelf_ = false;
  }
  std::vector<GameObject*> old;
  // Collects what the new scene replaces: persistent roots and the roots just built are left out.
  for (auto& r : roots_)
    if (!r->persistent_ && std::find(tops.begin(), tops.end(), r.get()) == tops.end()) old.push_back(r.get());
  for (auto it = old.rbegin(); it != old.rend(); ++it) DestroyImmediate(*it);
  sceneName_ = name;
  // Roots are switched on one after another, so an Awake in the first still finds the later ones
  // off: FindRoot sees them, FindActive does not.
  for (size_t i = 0; i < tops.size(); ++i) {
    tops[i]->activeSelf_ = wasActive[i];
    RunLifecycleOfNew(tops[i]);
  }
  return true;
}

// ---- frames

void Engine::RunFrame(double dt) {
  if (fixedStep_ > 0) {
    deltaTime_ = fixedStep_;
    // Multiplied rather than summed, so rounding errors do not build up over a long run: frame 10
    // at a step of 0.02 gives 0.2. In both modes frame 0 has time 0.
    time_ = static_cast<double>(frame_) * fixedStep_;
  } else {
    deltaTime_ = dt;
    if (frame_ > 0) time_ += dt;
  }
  // Input comes before the updates, so Update sees the effect of a tap in the frame that handles
  // it. Events queued by a handler are also taken in this loop.
  while (!pointerQueue_.empty()) {
    Pointer p = pointerQueue_.front();
    pointerQueue_.pop_front();
    HandlePointer(p);
  }
  RunStartsAndUpdates();
  RunRoutines(false);
  RunScheduled();
  for (auto& hook : pollHooks) hook();
  // Routines waiting on a request come after the hooks, so one whose request a hook has just
  // completed goes on in this frame.
  RunRoutines(true);
  RunAnimators();
  // Layout follows the game code and animators, so the frame is arranged from their final values;
  // objects are freed after that, when no walk over the tree is running.
  ArrangeLayouts();
  RemovePending();
  if (!pendingScene_.empty()) {
    std::string name;
    // The swap empties the request before loading, so a LoadScene call made by an Awake in the new
    // scene is kept for the next frame.
    std::swap(name, pendingScene_);
    LoadSceneNow(name);
  }
  ++frame_;
}

// Visits the object, then its children, skipping the subtree of one that is switched off or
// awaiting removal. The callback must not change the tree, since children are walked by index; the
// callers here just collect weak references and act on them afterwards.
template <class F>
static void WalkActive(GameObject* o, F&& f) {
  if (!o->activeSelf() || o->pendingRemoval()) return;
  f(o);
  for (size_t i = 0; i < o->ChildCount(); ++i) WalkActive(o->Child(i), f);
}

void Engine::RunStartsAndUpdates() {
  // The list is fixed before game code runs, so a component added by a Start or Update gets its
  // own Start in a later frame.
  std::vector<Ref<Component>> comps;
  for (auto& r : roots_)
    WalkActive(r.get(), [&](GameObject* o) {
      for (auto& c : o->components()) comps.emplace_back(c.get());
    });
  for (auto& ref : comps) {
    Component* c = ref.get();
    // The whole list passes through this loop before the first Update, so an Update can rely on
    // the Start of the others that were active. The started flag limits Start to a single call.
    if (c && !c->started_ && c->isActiveAndEnabled() && c->awoken_) {
      c->started_ = true;
      c->Start();
    }
  }
  for (auto& ref : comps) {
    Component* c = ref.get();
    // The state is checked again because an earlier callback may have disabled or destroyed the
    // component.
    if (c && c->started_ && c->isActiveAndEnabled()) c->Update();
  }
}

void Engine::RunAnimators() {
  std::vector<Ref<Animator>> anims;
  for (auto& r : roots_)
    WalkActive(r.get(), [&](GameObject* o) {
      for (auto* a : o->GetComponents<Animator>()) anims.emplace_back(a);
    });
  // Animators receive the absolute game time, not the length of the frame.
  for (auto& a : anims)
    if (Animator* an = a.get(); an && an->isActiveAndEnabled()) an->Animate(time_);
}

void Engine::ArrangeLayouts() {
  // The walk lists parents before their children, which is why the loop below runs backwards.
  std::vector<Ref<LayoutGroup>> groups;
  for (auto& r : roots_)
    WalkActive(r.get(), [&](GameObject* o) {
      for (auto* g : o->GetComponents<LayoutGroup>()) groups.emplace_back(g);
    });
  // Inner groups first, so an outer group sees its children's fitted sizes.
  for (auto it = groups.rbegin(); it != groups.rend(); ++it)
    if (LayoutGroup* g = it->get(); g && g->enabled()) g->Arrange();
}

void Engine::RemovePending() {
  // Objects asked for removal during this frame (and any asked while removing those).
  while (!pendingRemoval_.empty()) {
    std::vector<Ref<GameObject>> batch;
    // Swapped out because OnDestroy may call Destroy, which appends to pendingRemoval_; the outer
    // loop then takes those as a new batch. An object already freed with its parent reads as null
    // and is skipped.
    batch.swap(pendingRemoval_);
    for (auto& ref : batch)
      if (GameObject* o = ref.get()) DestroyImmediate(o);
  }
}

// ---- routines and scheduled calls

RoutinePtr Engine::StartRoutine(Component* owner, Task task) {
  auto handle = task.Release();
  auto routine = std::make_shared<Routine>(this, owner, handle);
  // A refused routine is returned stopped rather than as null, so callers can use the result
  // without a test. The Routine takes the coroutine handle in either case.
  if (!owner || !owner->gameObject() || !owner->gameObject()->activeInHierarchy() || owner->destroyed_) {
    platform::LogWarning("A routine cannot start on an object that is switched off or removed");
    routine->Stop();
    return routine;
  }
  // Listed before it first runs, so that a body which switches its own object off is found and
  // stopped by StopRoutinesOf.
  routines_.push_back(routine);
  routine->Resume();  // runs at once until its first wait
  return routine;
}

void Engine::StopRoutinesOf(Component* owner) {
  // Gathered first because stopping a routine can run code that changes routines_. Stopped entries
  // stay in the list until RunRoutines sweeps them out.
  std::vector<RoutinePtr> mine;
  for (auto& r : routines_)
    if (r->owner() == owner && !r->done()) mine.push_back(r);
  for (auto& r : mine) r->Stop();
}

std::vector<RoutinePtr> Engine::RoutinesOf(const Component* owner) const {
  // Finished routines that have not been swept out yet are included.
  std::vector<RoutinePtr> out;
  for (auto& r : routines_)
    if (r->owner() == owner) out.push_back(r);
  return out;
}

void Engine::ResumeWaiters(Routine& finished) {
  (void)finished;  // waiters are resumed in the same pass below
  // A routine that waited on this one goes on at once, as if its wait had returned.
  std::vector<RoutinePtr> ready;
  for (auto& r : routines_)
    if (!r->done() && r->wait().kind == WaitKind::Routine && r->ReadyToResume()) ready.push_back(r);
  for (auto& r : ready) r->Resume();
}

void Engine::RunRoutines(bool requestsOnly) {
  // The copy keeps the routines alive and the iteration valid while they run. A routine started
  // during this pass has already run to its first wait and is looked at again in a later pass.
  std::vector<RoutinePtr> snapshot = routines_;
  for (auto& r : snapshot) {
    if (r->done()) continue;
    WaitKind k = r->wait().kind;
    // Splits the frame's two passes: with true just the waits on requests are considered, with
    // false the other kinds.
    if (requestsOnly != (k == WaitKind::Request)) continue;
    if (k == WaitKind::Routine) continue;  // resumed when the other one ends
    if (r->ReadyToResume()) r->Resume();
  }
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](const RoutinePtr& r) { return r->done(); }),
                  routines_.end());
}

void Engine::Schedule(GameObject* owner, double delaySeconds, std::function<void()> fn) {
  // The sequence number keeps calls due at the same moment in the order they were scheduled. A
  // call with a null owner is dropped by RunScheduled without running.
  scheduled_.push_back(Scheduled{Ref<GameObject>(owner), time_ + delaySeconds, scheduleSeq_++, std::move(fn)});
}

void Engine::RunScheduled() {
  std::vector<Scheduled> due;
  std::vector<Scheduled> later;
  for (auto& s : scheduled_) {
    if (!s.owner || s.owner->pendingRemoval()) continue;  // dropped with its object
    // The small tolerance absorbs rounding in the summed time: ten frames of 0.1 add up to
    // slightly less than 1, yet a call due at 1 runs on that frame.
    if (time_ + 1e-9 >= s.at)
      due.push_back(std::move(s));
    else
      later.push_back(std::move(s));
  }
  // Replaced before the calls run, so that what they schedule lands in the live list. Even with no
  // delay it then waits for the next frame.
  scheduled_ = std::move(later);
  std::sort(due.begin(), due.end(), [](const Scheduled& a, const Scheduled& b) {
    return a.at != b.at ? a.at < b.at : a.seq < b.seq;
  });
  // An earlier call in this batch may have removed the owner of a later one, so the owner is
  // tested again.
  for (auto& s : due)
    if (s.owner && !s.owner->pendingRemoval()) s.fn();
}

void Engine::WarnOnce(const std::string& text) {
  if (warned_.insert(text).second) platform::LogWarning(text);
}

// ---- input and tap targeting

void Engine::SetScreenSize(int width, int height) {
  // Kept at 1 or more so that canvasScale cannot be zero, as canvasSize divides by it.
  screenW_ = std::max(1, width);
  screenH_ = std::max(1, height);
}

float Engine::canvasScale() const {
  // The smaller ratio makes the whole reference area fit. At twice the reference width and the
  // reference height the scale is min(2, 1) = 1, and the canvas becomes twice as wide instead of
  // being enlarged.
  return std::min(screenW_ / kReferenceWidth, screenH_ / kReferenceHeight);
}

Vector2 Engine::canvasSize() const {
  float s = canvasScale();
  return {screenW_ / s, screenH_ / s};
}

// Pointer calls just queue the event, converted from a top-left origin to the engine's upward y
// axis; RunFrame handles the queue.
void Engine::PointerDown(Vector2 p) { pointerQueue_.push_back({Pointer::Kind::Down, FromTopLeft(p)}); }
void Engine::PointerUp(Vector2 p) { pointerQueue_.push_back({Pointer::Kind::Up, FromTopLeft(p)}); }
void Engine::PointerMove(Vector2 p) { pointerQueue_.push_back({Pointer::Kind::Move, FromTopLeft(p)}); }
void Engine::Wheel(Vector2 p, float delta) { pointerQueue_.push_back({Pointer::Kind::Wheel, FromTopLeft(p), delta}); }

std::vector<GameObject*> Engine::SortedRoots() const {
  std::vector<GameObject*> out = Roots();
  // The stable sort keeps roots of equal order as they stand in roots_, so the later one is drawn
  // on top.
  std::stable_sort(out.begin(), out.end(), [](GameObject* a, GameObject* b) { return a->sortOrder < b->sortOrder; });
  return out;
}

void Engine::CollectFrom(GameObject* o, const Matrix4& parentWorld, std::vector<GraphicEntry>& graphics,
                         std::vector<MaskEntry>& masks, std::vector<int>& maskStack) const {
  if (!o->activeSelf() || o->pendingRemoval()) return;
  Matrix4 world = o->isRoot() ? o->rect.LocalMatrix() : parentWorld * o->rect.LocalMatrix();
  Mask* mask = o->GetComponent<Mask>();
  bool masking = mask && mask->enabled();
  // A graphic is inside the masks of its ancestors; a mask's own graphic is not clipped by
  // itself. Each graphic gets its own contiguous copy of the chain.
  for (auto& c : o->components()) {
    auto* g = dynamic_cast<Graphic*>(c.get());
    if (!g || !g->enabled() || c->destroyed_) continue;
    // maskEnd is filled in once the chain is copied. With two nested masks that have no graphic of
    // their own at entries 0 and 1, a graphic below them gets copies at 2 and 3, so its range is 2
    // to 4, end excluded.
    GraphicEntry e{g, world, static_cast<int>(masks.size()), 0};
    for (int idx : maskStack) {
      MaskEntry copy = masks[idx];
      masks.push_back(copy);
    }
    e.maskEnd = static_cast<int>(masks.size());
    graphics.push_back(e);
  }
  if (masking) {
    // Pushed after the object's own graphics were listed, so it clips the children alone, and
    // popped after them so that siblings are unaffected.
    masks.push_back(MaskEntry{&o->rect, world});
    maskStack.push_back(static_cast<int>(masks.size()) - 1);
  }
  for (size_t i = 0; i < o->ChildCount(); ++i) CollectFrom(o->Child(i), world, graphics, masks, maskStack);
  if (masking) maskStack.pop_back();
}

void Engine::CollectGraphics(std::vector<GraphicEntry>& graphics, std::vector<MaskEntry>& masks) const {
  std::vector<int> stack;
  // Entries come out back to front: BuildDrawList draws them in this order and RaycastAt reads
  // them from the end.
  for (GameObject* r : SortedRoots()) CollectFrom(r, Matrix4{}, graphics, masks, stack);
}

static bool InsideRect(const RectTransform& rt, const Matrix4& world, Vector2 p) {
  // The point is brought into the rect's own plane, so rotated and scaled rects are tested by
  // their true outline. Points on the edge count as inside.
  Vector2 local;
  if (!world.InverseTransformPlanePoint(p, local)) return false;  // seen edge-on
  Vector2 mn = rt.RectMin(), s = rt.size();
  return local.x >= mn.x && local.x <= mn.x + s.x && local.y >= mn.y && local.y <= mn.y + s.y;
}

Graphic* Engine::RaycastAt(Vector2 p) const {
  std::vector<GraphicEntry> graphics;
  std::vector<MaskEntry> masks;
  CollectGraphics(graphics, masks);
  // Runs from the topmost graphic down. A graphic that is outside its masks or refused by a filter
  // lets the search go on below it, while an accepted one ends it even without a handler, and so
  // blocks what it covers.
  for (auto it = graphics.rbegin(); it != graphics.rend(); ++it) {
    Graphic* g = it->graphic;
    if (!g->raycastTarget) continue;
    if (!InsideRect(g->rect(), it->world, p)) continue;
    bool inMasks = true;
    for (int m = it->maskBegin; m < it->maskEnd && inMasks; ++m) inMasks = InsideRect(*masks[m].rect, masks[m].world, p);
    if (!inMasks) continue;
    bool accepted = true;
    for (auto& c : g->gameObject()->components()) {
      auto* filter = dynamic_cast<IRaycastFilter*>(c.get());
      if (filter && c->enabled() && !c->destroyed_ && !filter->IsRaycastLocationValid(p)) accepted = false;
    }
    if (accepted) return g;
  }
  return nullptr;
}

// Climbs from the graphic to the nearest object with an active handler of the wanted kind, so a
// tap on a label reaches the button around it. A disabled handler is passed over and the climb
// goes on.
template <class I>
static Component* HandlerAbove(Graphic* g) {
  for (GameObject* o = g ? g->gameObject() : nullptr; o; o = o->parent())
    for (auto& c : o->components())
      if (dynamic_cast<I*>(c.get()) && c->isActiveAndEnabled()) return c.get();
  return nullptr;
}

void Engine::HandlePointer(const Pointer& p) {
  switch (p.kind) {
    case Pointer::Kind::Down: {
      Graphic* g = RaycastAt(p.position);
      // Click and drag handlers are looked up separately, so a press on a button inside a
      // scrolling list can still turn into a scroll.
      pressHandler_ = Ref<Component>(HandlerAbove<IPointerClickHandler>(g));
      dragHandler_ = Ref<Component>(HandlerAbove<IDragHandler>(g));
      pressedButton_ = Ref<Button>(dynamic_cast<Button*>(pressHandler_.get()));
      if (pressedButton_) pressedButton_->pressed = true;
      pressPosition_ = lastPointer_ = p.position;
      pointerDown_ = true;
      dragging_ = false;
      break;
    }
    case Pointer::Kind::Move: {
      Vector2 delta = p.position - lastPointer_;
      lastPointer_ = p.position;
      if (!pointerDown_) break;
      auto* drag = dynamic_cast<IDragHandler*>(dragHandler_.get());
      if (!drag) break;
      PointerEvent e{pressPosition_, p.position, delta};
      // Once the drag begins, the button loses its pressed look and the release will not click it.
      if (!dragging_ && (p.position - pressPosition_).Length() > kDragThresholdPixels) {
        dragging_ = true;
        if (pressedButton_) pressedButton_->pressed = false;
        drag->OnBeginDrag(e);
        // The first OnDrag covers the whole way from the press, so the threshold distance is not
        // lost. Pressed at x 100 and moved to 108, nothing happens; at 115 OnBeginDrag gets a
        // delta of 7 and OnDrag one of 15.
        e.delta = p.position - pressPosition_;
      }
      if (dragging_) drag->OnDrag(e);
      break;
    }
    case Pointer::Kind::Up: {
      if (pressedButton_) pressedButton_->pressed = false;
      if (dragging_) {
        if (auto* drag = dynamic_cast<IDragHandler*>(dragHandler_.get()))
          drag->OnEndDrag(PointerEvent{pressPosition_, p.position, p.position - lastPointer_});
      } else if (pointerDown_) {
        // A click needs press and release over the same handler, so sliding off a button before
        // letting go cancels it.
        Component* release = HandlerAbove<IPointerClickHandler>(RaycastAt(p.position));
        Component* press = pressHandler_.get();
        if (press && press == release && press->isActiveAndEnabled())
          dynamic_cast<IPointerClickHandler*>(press)->OnPointerClick(PointerEvent{pressPosition_, p.position, {}});
      }
      pointerDown_ = dragging_ = false;
      pressHandler_ = {};
      dragHandler_ = {};
      pressedButton_ = {};
      lastPointer_ = p.position;
      break;
    }
    case Pointer::Kind::Wheel: {
      // The wheel goes to the drag handler under the pointer, whether or not a press is in
      // progress.
      if (auto* drag = dynamic_cast<IDragHandler*>(HandlerAbove<IDragHandler>(RaycastAt(p.position))))
        drag->OnScroll(p.wheel);
      break;
    }
  }
}

// ---- drawing

DrawList Engine::BuildDrawList() {
  DrawList list;
  list.screenWidth = screenW_;
  list.screenHeight = screenH_;
  std::vector<GraphicEntry> graphics;
  std::vector<MaskEntry> masks;
  CollectGraphics(graphics, masks);
  DrawContext ctx{&list, {}, float(screenH_), this};
  for (auto& e : graphics) {
    Graphic* g = e.graphic;
    // A mask with showGraphic off still clips its children through the mask entries; just its own
    // graphic is left undrawn.
    if (Mask* m = g->gameObject()->GetComponent<Mask>(); m && m->enabled() && !m->showGraphic) continue;
    ClipRect clip;
    for (int i = e.maskBegin; i < e.maskEnd; ++i) {
      Vector2 c[4];
      const RectTransform& rt = *masks[i].rect;
      Vector2 mn = rt.RectMin(), s = rt.size();
      const Matrix4& w = masks[i].world;
      c[0] = w.TransformPoint(Vector2{mn.x, mn.y});
      c[1] = w.TransformPoint(Vector2{mn.x, mn.y + s.y});
      c[2] = w.TransformPoint(Vector2{mn.x + s.x, mn.y + s.y});
      c[3] = w.TransformPoint(Vector2{mn.x + s.x, mn.y});
      // The corners run bottom left, top left, top right, bottom right. The rect counts as upright
      // when its left edge is vertical and its bottom edge horizontal to within half a pixel.
      bool axisAligned = std::fabs(c[0].x - c[1].x) < 0.5f && std::fabs(c[0].y - c[3].y) < 0.5f;
      if (!axisAligned) WarnOnce("A rotated mask clips to its bounds (" + rt.gameObject->Path() + ")");
      float x0 = std::min({c[0].x, c[1].x, c[2].x, c[3].x}), x1 = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
      float y0 = std::min({c[0].y, c[1].y, c[2].y, c[3].y}), y1 = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
      // Clip rects count y from the top: on a screen 1000 high, a mask from y 200 to 300 becomes y
      // 700 with height 100.
      ClipRect r{true, x0, float(screenH_) - y1, x1 - x0, y1 - y0};
      if (clip.enabled) {
        float nx0 = std::max(clip.x, r.x), ny0 = std::max(clip.y, r.y);
        float nx1 = std::min(clip.x + clip.w, r.x + r.w), ny1 = std::min(clip.y + clip.h, r.y + r.h);
        // Nested masks clip to their overlap. For x ranges 0 to 100 and 150 to 200 the width would
        // be -50 and is held at 0; the clip stays enabled, so the graphic is hidden rather than
        // drawn unclipped.
        r = ClipRect{true, nx0, ny0, std::max(0.f, nx1 - nx0), std::max(0.f, ny1 - ny0)};
      }
      clip = r;
    }
    ctx.clip = clip;
    ctx.tint = {1, 1, 1, 1};
    if (auto* b = g->gameObject()->GetComponent<Button>()) {
      // The tint applies to graphics on the button's own object, not to those of its children, and
      // the disabled look takes precedence over the pressed one.
      if (!b->interactable) ctx.tint = {0.6f, 0.6f, 0.6f, 0.75f};
      else if (b->pressed) ctx.tint = {0.85f, 0.85f, 0.85f, 1};
    }
    g->Emit(ctx, e.world);
  }
  return list;
}

}  // namespace engine
