// Layouts: JSON files under assets/layouts/ describing scenes ({"roots": [...]}) and
// templates (one object), with rects, widgets and the layout-set fields of game components.
//
// An object: {"name", "active", "sort", "rect": {"anchorMin", "anchorMax", "pivot", "pos",
// "size", "scale", "rotation", "fill": true}, "components": [{"type": ..., fields}],
// "children": [...]}. References are paths: "A/B" inside the same layout (a scene's first
// segment names one of its roots), "./B" or "../B" from the object holding the component,
// "/Root/B" any object already in the engine.
#pragma once
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>

#include "engine/graphic.h"
#include "engine/object.h"
#include "foundation/json.h"
#include "foundation/resources.h"

namespace engine {

class ComponentRegistry {
 public:
  using Creator = std::function<std::unique_ptr<Component>()>;
  using Method = std::function<void(Component&, const std::string& argument)>;

  // The name is what layouts write and what Component::TypeName answers for T.
  template <class T>
  void Register(const std::string& type) {
    creators_[type] = [] { return std::make_unique<T>(); };
    names_[std::type_index(typeid(T))] = type;
  }
  // The registered name of the component's own type; empty when it is not registered.
  std::string NameOf(const Component& component) const;
  // A public operation that a layout may bind a button to.
  void RegisterMethod(const std::string& type, const std::string& method, Method fn) {
    methods_[type + "." + method] = std::move(fn);
  }
  std::unique_ptr<Component> Create(const std::string& type) const;
  bool Has(const std::string& type) const { return creators_.count(type) > 0; }
  bool HasMethod(const std::string& type, const std::string& method) const {
    return methods_.count(type + "." + method) > 0;
  }
  // False when the component's type has no such method.
  bool Call(Component& target, const std::string& method, const std::string& argument) const;

 private:
  std::map<std::string, Creator> creators_;
  std::map<std::type_index, std::string> names_;
  std::map<std::string, Method> methods_;
};

// Registers the engine's own widgets: Image, Text, Button, Mask, ScrollView, Animator,
// SoundSource.
void RegisterEngineComponents(ComponentRegistry& registry);

// Handed to Component::ReadLayout while a layout is being built.
class LayoutReader {
 public:
  LayoutReader(Engine& engine, std::vector<GameObject*> tops, bool scene);
  GameObject* self = nullptr;  // the object whose component is being read

  // Resolves a reference path (see the file comment); logs an error and answers null when
  // nothing is there.
  GameObject* Object(const platform::Json& path);
  GameObject* Object(const std::string& path);
  template <class T>
  Ref<T> ComponentAt(const std::string& path) {
    GameObject* o = Object(path);
    if (!o) return {};
    T* c = o->GetComponent<T>();
    if (!c) Error("no " + std::string(typeid(T).name()) + " on \"" + path + "\"");
    return Ref<T>(c);
  }
  // A UI sprite by name ("ui/panel": sliced as assets/ui/sprites.json says) or a picture
  // resource path; null (with an error) when it does not exist.
  SpritePtr Sprite(const std::string& name);
  std::optional<std::string> TextAsset(const std::string& path);
  void Error(const std::string& message);
  bool failed() const { return failed_; }
  Engine& engine() { return engine_; }

 private:
  Engine& engine_;
  std::vector<GameObject*> tops_;
  bool scene_;
  bool failed_ = false;
};

// Typed field reads: leave `out` unchanged when the key is absent; false (and an error on the
// reader) when it is present with the wrong type.
bool ReadField(const platform::Json& f, const char* key, float& out, LayoutReader* r = nullptr);
bool ReadField(const platform::Json& f, const char* key, double& out, LayoutReader* r = nullptr);
bool ReadField(const platform::Json& f, const char* key, int& out, LayoutReader* r = nullptr);
bool ReadField(const platform::Json& f, const char* key, bool& out, LayoutReader* r = nullptr);
bool ReadField(const platform::Json& f, const char* key, std::string& out, LayoutReader* r = nullptr);
bool ReadField(const platform::Json& f, const char* key, Vector2& out, LayoutReader* r = nullptr);
bool ReadField(const platform::Json& f, const char* key, Vector3& out, LayoutReader* r = nullptr);
bool ReadField(const platform::Json& f, const char* key, Color& out, LayoutReader* r = nullptr);

// Shared UI sprites from assets/ui/sprites.json: name -> file and 9-slice border.
class SpriteAtlas {
 public:
  SpritePtr Get(const std::string& name, platform::Resources& resources);

 private:
  bool loaded_ = false;
  std::map<std::string, std::pair<std::string, std::array<float, 4>>> entries_;
  std::map<std::string, SpritePtr> cache_;
};

}  // namespace engine
