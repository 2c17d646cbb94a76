// The UI object tree: game objects with a rect transform, components and children, weak
// references that notice removal, and the lifecycle the game relies on.
//
// Index: Ref<T> · CloneMap · RectTransform · Component · GameObject
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/math.h"
#include "engine/path.h"

namespace platform {
class Json;
}

namespace engine {

class Engine;
class GameObject;
class Component;
class Routine;
class Task;
class LayoutReader;
using RoutinePtr = std::shared_ptr<Routine>;

// Something that can be removed: its token dies with it, so weak references see the removal.
class Lifetime {
 public:
  Lifetime() : token_(std::make_shared<char>(0)) {}
  Lifetime(const Lifetime&) : token_(std::make_shared<char>(0)) {}
  Lifetime& operator=(const Lifetime&) { return *this; }
  std::weak_ptr<char> Token() const { return token_; }

 protected:
  friend class Engine;  // ends it when an object leaves the tree before it is freed
  void EndLifetime() { token_.reset(); }

 private:
  std::shared_ptr<char> token_;
};

// A weak reference to an object or component: empty once the target is removed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p) : ptr_(p) {  // NOLINT: implicit on purpose, like a pointer
    if (p) token_ = p->Token();
  }
  T* get() const { return (ptr_ && !token_.expired()) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  // The address it was made with, even after removal (for identity only).
  T* raw() const { return ptr_; }

 private:
  T* ptr_ = nullptr;
  std::weak_ptr<char> token_;
};

// Original-to-copy map of a copied subtree, so copied references point into the copy.
class CloneMap {
 public:
  std::map<const GameObject*, GameObject*> objects;
  std::map<const Component*, Component*> components;
  GameObject* Map(GameObject* o) const {
    auto it = objects.find(o);
    return it == objects.end() ? o : it->second;
  }
  template <class T>
  Ref<T> Map(const Ref<T>& r) const {
    T* p = r.get();
    if (!p) return {};
    if constexpr (std::is_base_of_v<Component, T>) {
      auto it = components.find(p);
      return it == components.end() ? r : Ref<T>(static_cast<T*>(it->second));
    } else {
      return Ref<T>(Map(static_cast<GameObject*>(p)));
    }
  }
};

// A box on the screen in pixels: x and y of its top-left corner (origin top left, y down),
// width and height.
struct ScreenRect {
  float x = 0, y = 0, w = 0, h = 0;
};
// The box around four corners given in screen pixels with y up.
ScreenRect BoundsOnScreen(const Vector2 corners[4], float screenHeight);

// Anchors, pivot, anchored position and size, 3D scale and Euler rotation, as UI layouts
// use them. World space is the screen in pixels, origin bottom left, y up.
class RectTransform {
 public:
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 anchoredPosition{};
  Vector2 sizeDelta{100, 100};
  Vector3 localScale{1, 1, 1};
  Vector3 localEulerAngles{};

  // The rectangle's size, from the parent's size, the anchors and sizeDelta.
  Vector2 size() const;
  // Sets sizeDelta so that the rectangle gets this size under its current parent.
  void SetSize(Vector2 s);
  // Lower-left corner of the rectangle in its own frame (the pivot is the origin).
  Vector2 RectMin() const {
    Vector2 s = size();
    return {-pivot.x * s.x, -pivot.y * s.y};
  }
  Matrix4 LocalMatrix() const;  // in the parent's pivot frame
  Matrix4 WorldMatrix() const;
  // A screen point (pixels, y up) in this rectangle's frame, relative to the pivot.
  bool ScreenToLocal(Vector2 screenPoint, Vector2& local) const;
  bool ContainsScreenPoint(Vector2 screenPoint) const;
  // Corners in screen pixels (y up): lower left, upper left, upper right, lower right.
  void WorldCorners(Vector2 out[4]) const { WorldCorners(WorldMatrix(), out); }
  // The same under a world matrix already worked out for this rectangle.
  void WorldCorners(const Matrix4& world, Vector2 out[4]) const;
  // The box around the rectangle as drawn (a rotated one gets the box around it).
  ScreenRect ScreenBounds() const;

  GameObject* gameObject = nullptr;
};

// Runtime state of a component (listeners added in code, focus, counters, what is playing):
// a copy of the component starts from T's default value, not from the original's, so that a
// component's plain copy constructor copies its settings only.
template <class T>
class Fresh {
 public:
  Fresh() = default;
  Fresh(const T& value) : value_(value) {}  // NOLINT: implicit, so it reads like a plain field
  Fresh(const Fresh&) {}
  Fresh& operator=(const Fresh&) { return *this; }
  Fresh& operator=(const T& value) {
    value_ = value;
    return *this;
  }
  operator const T&() const { return value_; }  // NOLINT
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_{};
};

class Component : public Lifetime {
 public:
  Component() = default;
  // A copy takes the settings (enabled) and none of the attachment or lifecycle state: the
  // members below not named here start from their initial values.
  Component(const Component& o) : Lifetime(o), enabled_(o.enabled_) {}
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;

  GameObject* gameObject() const { return owner_; }
  RectTransform& rect() const;
  Engine& engine() const;
  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool isActiveAndEnabled() const;

  // Lifecycle, as the engine calls it.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  // Copying a template: a fresh component with the same settings, or null when the type
  // cannot be copied (then the copy goes without it and a warning is logged).
  virtual std::unique_ptr<Component> Clone() const { return nullptr; }
  virtual void RemapReferences(const CloneMap&) {}
  // Layout-set fields; references are resolved through the reader.
  virtual void ReadLayout(const platform::Json&, LayoutReader&) {}
  // The type's name in the engine's registry ("Image", "Game"), for layouts and log lines;
  // the class name for a type that is not registered.
  virtual std::string TypeName() const;

  // Routines run on this component's object: switching the object off or removing it
  // stops them; switching this component off does not.
  RoutinePtr StartRoutine(Task task);
  void StopRoutine(const RoutinePtr& routine);
  void StopAllRoutines();
  // Calls `fn` after `delaySeconds` of game time, unless the object is removed first.
  void Invoke(std::function<void()> fn, double delaySeconds);

 private:
  friend class GameObject;
  friend class Engine;
  GameObject* owner_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool onEnableCalled_ = false;  // between OnEnable and OnDisable
  bool destroyed_ = false;
};

// Copies itself with the copy constructor; derive from this for components that templates
// may contain.
template <class Derived, class Base = Component>
class Cloneable : public Base {
 public:
  using Base::Base;
  std::unique_ptr<Component> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

class GameObject : public Lifetime {
 public:
  explicit GameObject(std::string name);
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  std::string name;
  RectTransform rect;
  int sortOrder = 0;  // roots only: drawing and tap order among roots (higher on top)

  Engine& engine() const { return *engine_; }
  GameObject* parent() const { return parent_; }
  bool isRoot() const { return parent_ == nullptr; }
  size_t ChildCount() const { return children_.size(); }
  GameObject* Child(size_t i) const { return children_[i].get(); }
  std::vector<GameObject*> Children() const;
  // Child by path ("Safe/Header/Timer", see path.h), active or not; null when absent.
  GameObject* Find(const std::string& path) const { return FindSteps(ParsePath(path)); }
  // The same for a path already read, from its step `first` on.
  GameObject* FindSteps(const std::vector<PathStep>& steps, size_t first = 0) const;
  // The component T on the child at `path`; null when the child or the component is absent.
  template <class T>
  T* Find(const std::string& path) const {
    GameObject* o = Find(path);
    return o ? o->GetComponent<T>() : nullptr;
  }
  // The same for what the layout must hold: when it is absent an error names this object's
  // path, the child path and the component. Require<GameObject> asks for the child alone.
  template <class T>
  T* Require(const std::string& path) const {
    GameObject* o = Find(path);
    if constexpr (std::is_same_v<T, GameObject>) {
      if (!o) ReportMissing(path, nullptr);
      return o;
    } else {
      T* t = o ? o->GetComponent<T>() : nullptr;
      if (!t) ReportMissing(path, o ? &typeid(T) : nullptr);
      return t;
    }
  }
  std::string Path() const;  // "Root/Child/..."

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void SetActive(bool on);

  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);  // clamped to the children's range
  void SetAsLastSibling() { SetSiblingIndex(1 << 30); }
  // Moves under another parent (null: becomes a root), keeping its rect settings.
  void SetParent(GameObject* newParent);

  // Survives scene loads (roots only; a child is moved to the roots first).
  void MarkPersistent();
  bool persistent() const { return persistent_; }
  bool pendingRemoval() const { return pendingRemoval_; }

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }
  Component* AddComponent(std::unique_ptr<Component> c) { return Attach(std::move(c)); }
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) out.push_back(t);
    return out;
  }
  template <class T>
  T* GetComponentInParent() const {
    for (const GameObject* o = this; o; o = o->parent_)
      if (T* t = o->GetComponent<T>()) return t;
    return nullptr;
  }
  template <class T>
  T* GetComponentInChildren() const {
    if (T* t = GetComponent<T>()) return t;
    for (auto& ch : children_)
      if (T* t = ch->GetComponentInChildren<T>()) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

 private:
  friend class Engine;
  friend class Component;
  Component* Attach(std::unique_ptr<Component> c);
  // Logs the error of Require: the child is absent (component null) or lacks the component.
  void ReportMissing(const std::string& path, const std::type_info* component) const;
  void PropagateActivation(bool nowActive);

  Engine* engine_ = nullptr;
  GameObject* parent_ = nullptr;
  std::vector<std::unique_ptr<GameObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  bool activeSelf_ = true;
  bool persistent_ = false;
  bool pendingRemoval_ = false;
  bool removed_ = false;  // DestroyImmediate has begun: out of the tree, or about to be
};

}  // namespace engine
