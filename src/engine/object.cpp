// Game objects, components and rect transforms.
#include "engine/object.h"

#include <cxxabi.h>
#include <algorithm>

#include "engine/engine.h"
#include "foundation/log.h"

namespace engine {

// ---- RectTransform

Vector2 RectTransform::size() const {
  GameObject* p = gameObject ? gameObject->parent() : nullptr;
  if (!p) {
    // A root is a canvas: it covers the whole screen in canvas units.
    return gameObject ? gameObject->engine().canvasSize() : sizeDelta;
  }
  // The parent's size comes from its own parent, so the call climbs to the root. With anchors at 0
  // and 1, a parent 800 wide and sizeDelta.x of -40, the width is 760; with equal anchors it is
  // sizeDelta alone.
  Vector2 ps = p->rect.size();
  return {(anchorMax.x - anchorMin.x) * ps.x + sizeDelta.x, (anchorMax.y - anchorMin.y) * ps.y + sizeDelta.y};
}

void RectTransform::SetSize(Vector2 s) {
  GameObject* p = gameObject ? gameObject->parent() : nullptr;
  // The inverse of size(). Under a parent 800 wide with anchors 0 and 1, asking for 760 stores
  // -40. Without a parent the anchors add nothing and sizeDelta becomes s itself, though size() of
  // a root still reports the canvas.
  Vector2 ps = p ? p->rect.size() : Vector2{0, 0};
  sizeDelta = {s.x - (anchorMax.x - anchorMin.x) * ps.x, s.y - (anchorMax.y - anchorMin.y) * ps.y};
}

Matrix4 RectTransform::LocalMatrix() const {
  GameObject* p = gameObject ? gameObject->parent() : nullptr;
  if (!p) {
    Engine& e = gameObject->engine();
    float s = e.canvasScale();
    // A root's origin is the middle of the screen and its scale turns canvas units into pixels.
    // Its own anchors, position, rotation and scale play no part.
    return Matrix4::Translation(e.screenWidth() * 0.5f, e.screenHeight() * 0.5f) * Matrix4::Scaling(s, s, s);
  }
  const RectTransform& pr = p->rect;
  Vector2 ps = pr.size();
  // The parent's lower-left corner in the parent's pivot frame. For a width of 800 and a centred
  // pivot it is -400, so both anchors at 1 put the reference point at -400 + 800 = 400.
  Vector2 pmin{-pr.pivot.x * ps.x, -pr.pivot.y * ps.y};
  // The anchor reference point: between the anchors, at the pivot's fraction.
  Vector2 anchorRef{pmin.x + (anchorMin.x + (anchorMax.x - anchorMin.x) * pivot.x) * ps.x,
                    pmin.y + (anchorMin.y + (anchorMax.y - anchorMin.y) * pivot.y) * ps.y};
  Vector2 pos = anchorRef + anchoredPosition;
  // Read from the right: scale, then rotate, then move, so both scaling and rotation happen around
  // the pivot. Another order would also scale or turn the offset from the parent.
  return Matrix4::Translation(pos.x, pos.y) * Matrix4::Rotation(localEulerAngles) *
         Matrix4::Scaling(localScale.x, localScale.y, localScale.z);
}

Matrix4 RectTransform::WorldMatrix() const {
  GameObject* p = gameObject ? gameObject->parent() : nullptr;
  if (!p) return LocalMatrix();
  // Local points go to the parent's frame first and then up the chain. The root's matrix comes
  // last and yields screen pixels.
  return p->rect.WorldMatrix() * LocalMatrix();
}

bool RectTransform::ScreenToLocal(Vector2 screenPoint, Vector2& local) const {
  return WorldMatrix().InverseTransformPlanePoint(screenPoint, local);
}

bool RectTransform::ContainsScreenPoint(Vector2 screenPoint) const {
  Vector2 local;
  // Without a point in the rectangle's plane nothing can be hit. The test below runs in the
  // unrotated local frame, so it also holds for rotated and scaled rectangles; its edges count as
  // inside.
  if (!ScreenToLocal(screenPoint, local)) return false;
  Vector2 mn = RectMin(), s = size();
  return local.x >= mn.x && local.x <= mn.x + s.x && local.y >= mn.y && local.y <= mn.y + s.y;
}

void RectTransform::WorldCorners(const Matrix4& w, Vector2 out[4]) const {
  Vector2 mn = RectMin(), s = size();
  out[0] = w.TransformPoint(Vector2{mn.x, mn.y});
  out[1] = w.TransformPoint(Vector2{mn.x, mn.y + s.y});
  out[2] = w.TransformPoint(Vector2{mn.x + s.x, mn.y + s.y});
  out[3] = w.TransformPoint(Vector2{mn.x + s.x, mn.y});
}

ScreenRect BoundsOnScreen(const Vector2 c[4], float screenHeight) {
  // Rotation or a negative scale can make any corner the outermost one, so all four are compared.
  float x0 = std::min({c[0].x, c[1].x, c[2].x, c[3].x}), x1 = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
  float y0 = std::min({c[0].y, c[1].y, c[2].y, c[3].y}), y1 = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
  // Flips from y up to y down. On a screen 1080 high, corners from y 100 to 300 give a top of 1080
  // - 300 = 780 and a height of 200.
  return {x0, screenHeight - y1, x1 - x0, y1 - y0};
}

ScreenRect RectTransform::ScreenBounds() const {
  Vector2 c[4];
  WorldCorners(c);
  return BoundsOnScreen(c, gameObject ? float(gameObject->engine().screenHeight()) : 0.f);
}

// ---- Component

RectTransform& Component::rect() const { return owner_->rect; }
Engine& Component::engine() const { return owner_->engine(); }

bool Component::isActiveAndEnabled() const { return owner_ && enabled_ && !destroyed_ && owner_->activeInHierarchy(); }

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  if (owner_) ++owner_->engine().enabledVersion_;  // the screen cover may change with it
  // On an inactive object only the flag and the version change; no lifecycle call is made from
  // here.
  if (!owner_ || destroyed_ || !owner_->activeInHierarchy()) return;
  Engine::CodeScope scope(owner_->engine());  // OnEnable or OnDisable may remove the object
  if (on)
    owner_->engine().EnableComponent(this);
  else
    owner_->engine().DisableComponent(this);
}

namespace {
// "engine::Text" -> "Text": the short class name for log lines and the driver.
std::string ShortTypeName(const std::type_info& type) {
  int status = 0;
  const char* mangled = type.name();
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : mangled;
  // __cxa_demangle allocates its result with malloc, so it must go to free, and only after the
  // text has been copied into name. A failed call leaves null, which free accepts.
  std::free(demangled);
  auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}
}  // namespace

std::string Component::TypeName() const {
  if (owner_)
    if (std::string name = owner_->engine().registry().NameOf(*this); !name.empty()) return name;
  return ShortTypeName(typeid(*this));
}

RoutinePtr Component::StartRoutine(Task task) { return engine().StartRoutine(this, std::move(task)); }

void Component::StopRoutine(const RoutinePtr& routine) {
  // A routine started by another component is left running, and null is ignored.
  if (routine && routine->owner() == this) routine->Stop();
}

void Component::StopAllRoutines() { engine().StopRoutinesOf(this); }

void Component::Invoke(std::function<void()> fn, double delaySeconds) {
  // The call is tied to the object, not to this component.
  engine().Schedule(owner_, delaySeconds, std::move(fn));
}

// ---- GameObject

GameObject::GameObject(std::string n) : name(std::move(n)) { rect.gameObject = this; }

GameObject::~GameObject() = default;

// A snapshot of non-owning pointers: the caller can reorder or move children while walking it.
// Children waiting for removal are included.
std::vector<GameObject*> GameObject::Children() const {
  std::vector<GameObject*> out;
  for (auto& c : children_) out.push_back(c.get());
  return out;
}

void GameObject::ReportMissing(const std::string& path, const std::type_info* component) const {
  if (component)
    platform::LogError(Path() + ": \"" + path + "\" has no " + ShortTypeName(*component) + " in the layout");
  else
    platform::LogError(Path() + ": no \"" + path + "\" in the layout");
}

GameObject* GameObject::FindSteps(const std::vector<PathStep>& steps, size_t first) const {
  const GameObject* cur = this;
  // A Self step matches neither branch and leaves cur where it is. Going above a root, or finding
  // no match, makes cur null and ends the walk; no steps at all return this object.
  for (size_t i = first; cur && i < steps.size(); ++i) {
    const PathStep& step = steps[i];
    if (step.kind == PathStep::Kind::Parent) {
      cur = cur->parent_;
    } else if (step.kind == PathStep::Kind::Child) {
      const GameObject* next = nullptr;
      // Counts down only on children that match by name and are not pending removal, because &&
      // stops before the decrement otherwise. "Row[2]" passes two such rows and takes the third.
      int skip = step.index;
      for (auto& c : cur->children_)
        if (c->name == step.name && !c->pendingRemoval_ && skip-- == 0) {
          next = c.get();
          break;
        }
      cur = next;
    }
  }
  return const_cast<GameObject*>(cur);
}

std::string GameObject::Path() const { return parent_ ? parent_->Path() + "/" + name : name; }

bool GameObject::activeInHierarchy() const {
  for (const GameObject* o = this; o; o = o->parent_)
    if (!o->activeSelf_) return false;
  return true;
}

void GameObject::SetActive(bool on) {
  if (activeSelf_ == on) return;
  // Taken before the flag changes, to compare effective states. Under an inactive parent both are
  // false, so the flag is stored without any lifecycle call.
  bool wasActive = activeInHierarchy();
  activeSelf_ = on;
  engine_->TreeChanged();
  bool nowActive = activeInHierarchy();
  if (wasActive != nowActive) PropagateActivation(nowActive);
}

void GameObject::PropagateActivation(bool nowActive) {
  Engine::CodeScope scope(*engine_);  // the lifecycle calls may remove this object
  if (nowActive)
    engine_->Activate(this);
  else
    engine_->Deactivate(this);
}

int GameObject::GetSiblingIndex() const {
  const auto& list = parent_ ? parent_->children_ : engine_->roots_;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this) return static_cast<int>(i);
  return -1;
}

void GameObject::SetSiblingIndex(int index) {
  auto& list = parent_ ? parent_->children_ : engine_->roots_;
  int from = GetSiblingIndex();
  if (from < 0) return;
  // The index is the final position, which is why the huge value from SetAsLastSibling ends up as
  // size - 1.
  int to = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
  if (from == to) return;
  // The list owns the object, so it is moved out first; erasing the filled slot would delete it.
  // Moving A from 0 to 2 in A, B, C, D leaves B, C, D, then gives B, C, A, D.
  auto item = std::move(list[from]);
  list.erase(list.begin() + from);
  list.insert(list.begin() + to, std::move(item));
  engine_->TreeChanged();
}

void GameObject::SetParent(GameObject* newParent) {
  if (newParent == parent_) return;
  // A parent taken from this object's own subtree would close a loop, and the walks up through
  // parent_ would never end.
  for (GameObject* p = newParent; p; p = p->parent_)
    if (p == this) return;  // never under itself
  bool wasActive = activeInHierarchy();
  auto& from = parent_ ? parent_->children_ : engine_->roots_;
  std::unique_ptr<GameObject> self;
  for (auto it = from.begin(); it != from.end(); ++it)
    if (it->get() == this) {
      self = std::move(*it);
      from.erase(it);
      break;
    }
  // Not in the list it should be in: nothing has changed yet, so parent_ stays as it was.
  if (!self) return;
  parent_ = newParent;
  engine_->TreeChanged();
  auto& to = newParent ? newParent->children_ : engine_->roots_;
  to.push_back(std::move(self));
  bool nowActive = activeInHierarchy();
  if (wasActive != nowActive) PropagateActivation(nowActive);
}

void GameObject::MarkPersistent() {
  // Leaving an inactive parent can make the object active, so this may run lifecycle calls.
  if (parent_) SetParent(nullptr);
  persistent_ = true;
}

Component* GameObject::Attach(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  raw->owner_ = this;
  components_.push_back(std::move(c));
  engine_->TreeChanged();
  // While the engine is building, or under an inactive object, the component is only attached and
  // Awake is not called here.
  if (engine_->building_ == 0 && activeInHierarchy()) {
    Engine::CodeScope scope(*engine_);  // Awake may remove this object
    raw->awoken_ = true;
    raw->Awake();
    // Checked again because Awake may have disabled or destroyed the component, or switched its
    // object off.
    if (raw->enabled_ && !raw->destroyed_ && activeInHierarchy()) engine_->EnableComponent(raw);
  }
  return raw;
}

}  // namespace engine
