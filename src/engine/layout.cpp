// The component registry, layout references and typed field reads, and the UI sprite atlas.
#include "engine/layout.h"

#include "engine/animator.h"
#include "engine/back_key.h"
#include "engine/button.h"
#include "engine/engine.h"
#include "engine/input_field.h"
#include "engine/layout_group.h"
#include "engine/tap_guard.h"
#include "foundation/log.h"
#include "foundation/resources.h"

namespace engine {

using platform::Json;

// An unregistered type gives null instead of an error, so the caller must check the result before
// using it.
std::unique_ptr<Component> ComponentRegistry::Create(const std::string& type) const {
  auto it = creators_.find(type);
  return it == creators_.end() ? nullptr : it->second();
}

std::string ComponentRegistry::NameOf(const Component& component) const {
  // typeid on a reference gives the object's dynamic type, so the match is exact: a class derived
  // from a registered one, but not registered itself, gets an empty name.
  auto it = names_.find(std::type_index(typeid(component)));
  return it == names_.end() ? std::string() : it->second;
}

bool ComponentRegistry::Call(Component& target, const std::string& method, const std::string& argument) const {
  // Methods are keyed by "Type.method", for example "Animator.SetTrigger". A method registered for
  // a base type is not found through a component whose TypeName differs.
  auto it = methods_.find(target.TypeName() + "." + method);
  if (it == methods_.end()) return false;
  it->second(target, argument);
  return true;
}

void RegisterEngineComponents(ComponentRegistry& r) {
  r.Register<Image>("Image");
  r.Register<Text>("Text");
  r.Register<Button>("Button");
  r.Register<BackKey>("BackKey");
  r.Register<TapGuard>("TapGuard");
  r.Register<Mask>("Mask");
  r.Register<ScrollView>("ScrollView");
  r.Register<Animator>("Animator");
  r.Register<SoundSource>("SoundSource");
  r.Register<LayoutGroup>("LayoutGroup");
  r.Register<InputField>("InputField");
  // Small bindings for layouts and tools: a button can set a label or switch an object.
  r.RegisterMethod("Text", "SetText", [](Component& c, const std::string& arg) { static_cast<Text&>(c).text = arg; });
  // The static_cast in these bindings has no runtime check. It relies on Call picking the entry by
  // the target's TypeName, so the type text here must be the one the cast class is registered
  // under.
  r.RegisterMethod("Animator", "SetTrigger",
                   [](Component& c, const std::string& arg) { static_cast<Animator&>(c).SetTrigger(arg); });
  r.RegisterMethod("SoundSource", "Play",
                   [](Component& c, const std::string&) { static_cast<SoundSource&>(c).Play(); });
}

// ---- LayoutReader

LayoutReader::LayoutReader(Engine& engine, std::vector<GameObject*> tops, bool scene)
    : engine_(engine), tops_(std::move(tops)), scene_(scene) {}

void LayoutReader::Error(const std::string& message) {
  // Nothing in the reader clears this flag: one error marks the whole layout as failed, though
  // reading goes on and later problems are logged too.
  failed_ = true;
  platform::LogError("Layout" + (self ? " (" + self->Path() + ")" : std::string()) + ": " + message);
}

// Takes the raw JSON value so that a reference of the wrong type is logged as such; a text goes on
// to the overload below.
GameObject* LayoutReader::Object(const Json& path) {
  if (!path.IsString()) {
    Error("a reference must be a path text");
    return nullptr;
  }
  return Object(path.AsString());
}

// The order of the tests matters: the special forms (empty, ".", "/...", "./...", "../...") must
// be taken out before the rest is read as a path inside the layout. Whichever branch runs, a null
// result ends in the one error at the bottom.
GameObject* LayoutReader::Object(const std::string& path) {
  GameObject* found = nullptr;
  if (path.empty()) {
    found = (!scene_ && !tops_.empty()) ? tops_[0] : nullptr;  // a template's top object
  } else if (path == ".") {
    found = self;
  } else if (path[0] == '/') {
    // The leading slash only marks the path as engine-wide, so it is cut off: "/Root/B" is looked
    // up as "Root/B".
    found = engine_.FindPath(path.substr(1));
  } else if (path.rfind("./", 0) == 0 || path.rfind("../", 0) == 0 || path == "..") {
    // rfind with position 0 is a "starts with" test. These forms start at self, so they find
    // nothing while no component is being read.
    found = self ? self->Find(path) : nullptr;
  } else if (scene_) {
    // The first step names one of the scene's roots.
    std::vector<PathStep> steps = ParsePath(path);
    if (!steps.empty() && steps[0].kind == PathStep::Kind::Child) {
      int skip = steps[0].index;
      // Roots may share a name, and the step's index chooses among them. The && makes skip count
      // down only on roots whose name matches, so index 1 passes over the first match and stops at
      // the second.
      for (GameObject* t : tops_)
        if (t->name == steps[0].name && skip-- == 0) {
          // The root has used up step 0, so the search below it goes on from step 1. For "A/B"
          // that leaves only "B".
          found = t->FindSteps(steps, 1);
          break;
        }
    }
  } else if (!tops_.empty()) {
    // In a template the path starts below the top object, so the top's own name is not part of it.
    found = tops_[0]->Find(path);
  }
  if (!found) Error("nothing at \"" + path + "\"");
  return found;
}

SpritePtr LayoutReader::Sprite(const std::string& name) {
  // Without resources the answer is null with no error logged, so a layout can still be built and
  // does not count as failed for its pictures.
  if (!engine_.resources()) return nullptr;
  SpritePtr s = engine_.sprites().Get(name, *engine_.resources());
  if (!s) Error("no sprite \"" + name + "\"");
  return s;
}

std::optional<std::string> LayoutReader::TextAsset(const std::string& path) {
  if (!engine_.resources()) return std::nullopt;
  auto t = engine_.resources()->LoadText(path);
  if (!t) Error("no text asset \"" + path + "\"");
  return t;
}

// ---- typed field reads

namespace {
// Always answers false, so a typed read can log and return in one statement. With a null reader
// the mismatch is silent.
bool Mismatch(LayoutReader* r, const char* key, const char* expected) {
  if (r) r->Error(std::string("field \"") + key + "\" must be " + expected);
  return false;
}
bool Floats(const Json& v, float* out, size_t n) {
  if (!v.IsArray() || v.Size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!v.At(i).IsNumber()) return false;
    out[i] = float(v.At(i).AsDouble());
  }
  return true;
}
}  // namespace

bool ReadField(const Json& f, const char* key, float& out, LayoutReader* r) {
  if (!f.IsObject() || !f.Has(key)) return false;
  Json v = f.Get(key);
  if (!v.IsNumber()) return Mismatch(r, key, "a number");
  out = float(v.AsDouble());
  return true;
}

bool ReadField(const Json& f, const char* key, double& out, LayoutReader* r) {
  if (!f.IsObject() || !f.Has(key)) return false;
  Json v = f.Get(key);
  if (!v.IsNumber()) return Mismatch(r, key, "a number");
  out = v.AsDouble();
  return true;
}

bool ReadField(const Json& f, const char* key, int& out, LayoutReader* r) {
  if (!f.IsObject() || !f.Has(key)) return false;
  Json v = f.Get(key);
  // A number with a fraction, such as 1.5, is refused here and not rounded.
  if (!v.IsInteger()) return Mismatch(r, key, "an integer");
  out = int(v.AsInt());
  return true;
}

bool ReadField(const Json& f, const char* key, bool& out, LayoutReader* r) {
  if (!f.IsObject() || !f.Has(key)) return false;
  Json v = f.Get(key);
  if (v.kind() != Json::Kind::Bool) return Mismatch(r, key, "true or false");
  out = v.AsBool();
  return true;
}

bool ReadField(const Json& f, const char* key, std::string& out, LayoutReader* r) {
  if (!f.IsObject() || !f.Has(key)) return false;
  Json v = f.Get(key);
  if (!v.IsString()) return Mismatch(r, key, "a text");
  out = v.AsString();
  return true;
}

bool ReadField(const Json& f, const char* key, Vector2& out, LayoutReader* r) {
  if (!f.IsObject() || !f.Has(key)) return false;
  float v[2];
  // Floats may have written the first number before it rejects the second, so it fills a local
  // array and `out` changes only when both are good.
  if (!Floats(f.Get(key), v, 2)) return Mismatch(r, key, "[x, y]");
  out = {v[0], v[1]};
  return true;
}

bool ReadField(const Json& f, const char* key, Vector3& out, LayoutReader* r) {
  if (!f.IsObject() || !f.Has(key)) return false;
  float v[3];
  if (!Floats(f.Get(key), v, 3)) return Mismatch(r, key, "[x, y, z]");
  out = {v[0], v[1], v[2]};
  return true;
}

bool ReadField(const Json& f, const char* key, Color& out, LayoutReader* r) {
  if (!f.IsObject() || !f.Has(key)) return false;
  Json v = f.Get(key);
  bool ok = false;
  if (v.IsString()) out = Color::FromHex(v.AsString().c_str(), &ok);
  // A value that is not a text leaves `ok` false as well, so both kinds of bad colour end in the
  // same message.
  if (!ok) return Mismatch(r, key, "a colour \"#RRGGBB\" or \"#RRGGBBAA\"");
  return true;
}

// ---- SpriteAtlas

SpritePtr SpriteAtlas::Get(const std::string& name, platform::Resources& resources) {
  // Every caller asking for a name shares one Sprite object, so changing its border or pivot
  // changes it for all of them.
  if (auto it = cache_.find(name); it != cache_.end()) return it->second;
  if (!loaded_) {
    // Set before the load, so a missing or malformed index is tried, and logged, only once. Names
    // then resolve as plain picture paths.
    loaded_ = true;
    if (auto text = resources.LoadText("ui/sprites.json")) {
      Json doc;
      std::string error;
      if (!Json::Parse(*text, doc, &error) || !doc.IsObject()) {
        platform::LogError("ui/sprites.json is not a JSON object: " + error);
      } else {
        for (const std::string& key : doc.Keys()) {
          Json e = doc.Get(key);
          std::string file;
          ReadField(e, "file", file);
          float b[4] = {0, 0, 0, 0};
          if (e.Has("border")) Floats(e.Get("border"), b, 4);
          // The prefix is added here: the key "panel" in the index answers to the name "ui/panel".
          entries_["ui/" + key] = {file, {b[0], b[1], b[2], b[3]}};
        }
      }
    }
  }
  SpritePtr sprite;
  if (auto it = entries_.find(name); it != entries_.end()) {
    std::string file = it->second.first;
    // Pictures are loaded by path without the extension, so "ui/panel.png" is asked for as
    // "ui/panel". A name without a dot is used as it is.
    auto dot = file.rfind('.');
    if (dot != std::string::npos) file = file.substr(0, dot);
    if (auto tex = resources.LoadPicture(file)) {
      sprite = Sprite::Whole(tex);
      for (int i = 0; i < 4; ++i) sprite->border[i] = it->second.second[i];
    }
  } else if (auto tex = resources.LoadPicture(name)) {
    // A name missing from the index is itself the picture path, and its border stays zero. A
    // listed name whose file fails to load does not get this second try.
    sprite = Sprite::Whole(tex);
  }
  // Only found sprites are cached; a failed name is looked up again on the next call.
  if (sprite) {
    sprite->name = name;
    cache_[name] = sprite;
  }
  return sprite;
}

}  // namespace engine
