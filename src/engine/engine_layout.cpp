// Building objects from layouts: scenes, templates and the objects' own settings.
#include <algorithm>

#include "engine/draw_layers.h"
#include "engine/engine.h"
#include "foundation/image.h"
#include "foundation/log.h"

namespace engine {

namespace {
// The text of assets/layouts/<name>.json (its resource path in `path`); an error naming the
// scene or template when it is absent.
std::optional<std::string> LayoutText(platform::Resources* resources, const char* kind, const std::string& name,
                                      std::string& path) {
  path = "layouts/" + name + ".json";
  // A null resources pointer is reported in the same way as an absent file.
  auto text = resources ? resources->LoadText(path) : std::nullopt;
  if (!text) platform::LogError(std::string(kind) + " \"" + name + "\" not found (" + path + ")");
  return text;
}
}  // namespace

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
  // Set as soon as the object exists, before anything can fail, so that BuildLayout can free a
  // half-built tree after an error.
  out = o;
  std::string here = where + ":" + o->Path();
  // Collects errors from all the plain settings below; they are checked together once, so a single
  // run logs every bad field.
  LayoutReader plain(*this, {}, false);
  bool active = true;
  ReadField(j, "active", active, &plain);
  if (!active) {
    // Written directly to the field while the object is being built, so TreeChanged has to be
    // called by hand.
    o->activeSelf_ = false;
    TreeChanged();
  }
  // "sort": a layer's name from the draw-layer table, or a plain number.
  if (j.Has("sort") && j.Get("sort").IsString()) {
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
    bool fill = false;
    ReadField(r, "fill", fill, &plain);
    // The order of these reads sets which key wins. "fill" comes first as a base, "anchor" then
    // sets both anchors, and "anchorMin", "anchorMax" and "size" can each replace a part. With
    // "fill" and "size" together the anchors stay at 0 and 1 but sizeDelta takes the given size.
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
  // "components" and "children" are optional arrays.
  auto arrayAt = [&](const char* key, Json& out) {
    out = j.Get(key);
    if (out.IsArray()) return true;
    platform::LogError("Layout " + here + ": \"" + key + "\" must be an array");
    return false;
  };
  if (j.Has("components")) {
    Json list;
    if (!arrayAt("components", list)) return false;
    for (size_t i = 0; i < list.Size(); ++i) {
      Json cj = list.At(i);
      std::string type = cj.IsObject() && cj.Get("type").IsString() ? cj.Get("type").AsString() : "";
      auto c = registry_.Create(type);
      if (!c) {
        platform::LogError("Layout " + here + ": unknown component type \"" + type + "\"");
        return false;
      }
      Component* raw = o->AddComponent(std::move(c));
      // Fields are not read yet, only queued with their component. BuildLayout reads them once all
      // objects exist, so a component's settings can refer to objects that come later in the file.
      pending.emplace_back(raw, cj);
    }
  }
  if (j.Has("children")) {
    Json kids;
    if (!arrayAt("children", kids)) return false;
    for (size_t i = 0; i < kids.Size(); ++i) {
      GameObject* child = nullptr;
      // A failure stops the whole build at once. The child needs no cleanup here because it hangs
      // below an object the caller already knows.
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
  // An object with "roots" is a scene and may have several tops; any other document is taken as
  // one object, which is the template form.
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
  // A counter and not a flag, because LoadSceneNow raises it around this call too. Both the
  // success and the failure path must pass the matching decrement.
  ++building_;
  bool ok = true;
  for (auto& item : items) {
    GameObject* top = nullptr;
    ok = BuildObject(item, parent, pending, where, top);
    // Recorded even when the build failed, since the failed top must be freed below.
    if (top) tops.push_back(top);
    if (!ok) break;
  }
  if (ok) {
    // The second pass: the reader gets all the tops, and self moves to each component's own object
    // before its ReadLayout. Errors do not stop the loop, so one run reports them all.
    LayoutReader reader(*this, tops, scene);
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
      TreeChanged();
      RemoveObject(t);
    }
    // The pointers are dead now. Clearing them means a caller that loops over tops after a failure
    // touches nothing.
    tops.clear();
  }
  return ok;
}

GameObject* Engine::Instantiate(const std::string& templateName, GameObject* parent) {
  std::string path;
  auto text = LayoutText(resources_, "Template", templateName, path);
  if (!text) return nullptr;
  std::vector<GameObject*> tops;
  // A template must give exactly one object. After a failed build tops is already empty, so the
  // loop below matters only when a file with "roots" built several.
  if (!BuildLayout(*text, path, parent, tops) || tops.size() != 1) {
    for (GameObject* t : tops) DestroyImmediate(t);
    platform::LogError("Template \"" + templateName + "\" could not be built");
    return nullptr;
  }
  GameObject* o = tops[0];
  o->name = templateName + "(Clone)";
  // Runs last, so the object's fields, parent and clone name are all in place when its components
  // start.
  RunLifecycleOfNew(o);
  return o;
}

// Only notes the name. A second call before the switch replaces the first.
void Engine::LoadScene(const std::string& name) { pendingScene_ = name; }

bool Engine::LoadSceneNow(const std::string& name) {
  std::string path;
  auto text = LayoutText(resources_, "Scene", name, path);
  if (!text) return false;
  // Build first, so that a broken scene replaces nothing; the new roots wait switched off.
  std::vector<GameObject*> tops;
  // Kept raised over the whole build, on top of BuildLayout's own count.
  ++building_;
  bool ok = BuildLayout(*text, path, nullptr, tops);
  --building_;
  if (!ok) return false;
  std::vector<bool> wasActive;
  for (GameObject* t : tops) {
    // Each root's own setting is saved before it is switched off, so a root the layout marks
    // inactive stays inactive when it is restored below.
    wasActive.push_back(t->activeSelf_);
    t->activeSelf_ = false;
  }
  TreeChanged();
  // The old roots are gathered first so that roots_ is not being walked while DestroyImmediate
  // runs. Persistent roots and the new ones are left out, and the rest go in reverse order.
  std::vector<GameObject*> old;
  for (auto& r : roots_)
    if (!r->persistent_ && std::find(tops.begin(), tops.end(), r.get()) == tops.end()) old.push_back(r.get());
  for (auto it = old.rbegin(); it != old.rend(); ++it) DestroyImmediate(*it);
  // Changed between the two halves: code that runs while the old scene is torn down sees the old
  // name, and the new scene's components see the new one.
  sceneName_ = name;
  for (size_t i = 0; i < tops.size(); ++i) {
    // Roots wake one at a time, in file order. While one root's lifecycle runs, the roots after it
    // are still switched off.
    tops[i]->activeSelf_ = wasActive[i];
    TreeChanged();
    RunLifecycleOfNew(tops[i]);
  }
  return true;
}

}  // namespace engine
