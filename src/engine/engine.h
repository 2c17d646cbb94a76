// The engine: one object that holds the whole UI world (roots, time, routines, scheduled
// calls, input, scenes) and runs frames in a fixed order:
//   input -> taps -> Start/Update -> routines -> scheduled calls -> poll hooks (HTTP) and the
//   routines waiting on requests -> animators -> layout groups -> (draw) -> end-of-frame
//   removals -> scene load. The front end draws between frames.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/button.h"
#include "engine/drawlist.h"
#include "engine/events.h"
#include "engine/graphic.h"
#include "engine/layout.h"
#include "engine/object.h"
#include "engine/routine.h"

namespace platform {
class Resources;
}

namespace engine {

class Animator;
class LayoutGroup;

class Engine {
 public:
  // `resources` gives layouts, sprites and text assets; it must outlive the engine.
  explicit Engine(platform::Resources* resources);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- Objects
  GameObject* CreateObject(const std::string& name, GameObject* parent = nullptr);
  // Copies the whole subtree under `parent` (null: as a root), with fresh components; the
  // copy is named "<name>(Clone)". Awake and OnEnable run before it returns.
  GameObject* Copy(GameObject* original, GameObject* parent);
  // Builds the template assets/layouts/<name>.json under `parent` (null: as a root), named
  // "<name>(Clone)". Null, with an error in the log, when the template cannot be built.
  GameObject* Instantiate(const std::string& templateName, GameObject* parent = nullptr);
  // Removal: OnDisable and OnDestroy run, the object leaves the tree and weak references to
  // it and its components empty. Destroy does it at the end of the frame, DestroyImmediate
  // now; while game code runs (see CodeScope) the memory is freed once that code returns.
  void Destroy(GameObject* object);
  void DestroyImmediate(GameObject* object);
  std::vector<GameObject*> Roots() const;
  GameObject* FindRoot(const std::string& name) const;
  // The first active object of that name anywhere (roots first, then depth first).
  GameObject* FindActive(const std::string& name) const;
  // "Root/Child/Child[k]": the first segment names a root.
  GameObject* FindPath(const std::string& path) const;
  template <class T>
  std::vector<T*> FindActiveComponents() const {
    std::vector<T*> out;
    for (auto& r : roots_) Collect<T>(r.get(), out);
    return out;
  }
  template <class T>
  int CountActive() const {
    return static_cast<int>(FindActiveComponents<T>().size());
  }

  // ---- Scenes and layouts
  ComponentRegistry& registry() { return registry_; }
  // Replaces every root that is not persistent by the scene's roots, at the end of the frame.
  void LoadScene(const std::string& name);
  // The same at once; false (and an error in the log) when the scene cannot be built, in
  // which case nothing is replaced.
  bool LoadSceneNow(const std::string& name);
  const std::string& sceneName() const { return sceneName_; }
  // Builds objects from layout JSON text (a scene's roots or one template) without running
  // their lifecycle; `tops` receives the top objects. For tools and tests.
  bool BuildLayout(const std::string& jsonText, const std::string& where, GameObject* parent,
                   std::vector<GameObject*>& tops);
  platform::Resources* resources() const { return resources_; }
  SpriteAtlas& sprites() { return sprites_; }

  // ---- Time and frames
  double time() const { return time_; }
  double deltaTime() const { return deltaTime_; }
  int64_t frameCount() const { return frame_; }
  // With a fixed step, game time is exactly frame x step (the headless front end).
  void SetFixedStep(double step) { fixedStep_ = step; }
  double fixedStep() const { return fixedStep_; }
  void RunFrame(double dt = 0);

  // ---- Screen and canvas (reference 1080 x 1920, scaled to fit, aspect kept)
  void SetScreenSize(int width, int height);
  int screenWidth() const { return screenW_; }
  int screenHeight() const { return screenH_; }
  float canvasScale() const;
  Vector2 canvasSize() const;
  static constexpr float kReferenceWidth = 1080, kReferenceHeight = 1920;
  Vector2 FromTopLeft(Vector2 p) const { return {p.x, float(screenH_) - p.y}; }

  // ---- Input (screen pixels, origin top left), handled at the start of the next frame
  void PointerDown(Vector2 p);
  void PointerUp(Vector2 p);
  void PointerMove(Vector2 p);
  void Wheel(Vector2 p, float delta);
  // A pinch step: the distance between two fingers changed by `factor` around `center`. When
  // something there takes it, the tap or drag of the finger that is down is cancelled.
  void Pinch(Vector2 center, float factor);
  // The back key: presses the top popup's button marked "BackKey"; false when the top screen
  // has none (nothing happens then).
  bool PressBack();
  // The topmost graphic that takes taps over the whole screen: the screen or popup the
  // player is on (null: none).
  Graphic* TopScreenCover() const;
  // The topmost graphic that takes taps at a screen point (origin bottom left, y up).
  Graphic* RaycastAt(Vector2 worldPoint) const;

  // ---- Drawing
  DrawList BuildDrawList();
  // Called by the front end after it has drawn the frame.
  std::function<void(const std::string& clip, float volume)> audioSink;
  // Sound effects reach the sink only while this is on (the player's option).
  bool soundEffectsOn = true;
  // Plays a sound effect (a sound source, a button's tap) when effects are on.
  void PlayEffect(const std::string& clip, float volume) {
    if (audioSink && soundEffectsOn) audioSink(clip, volume);
  }
  // The looping background tune the front end plays while `musicOn` and not `musicPaused`
  // (during adverts).
  std::string musicClip = "sounds/music";
  bool musicOn = true, musicPaused = false;
  bool musicWanted() const { return musicOn && !musicPaused && !musicClip.empty(); }
  // Measures a text as the front end draws it: width and height in pixels at `fontPixels`,
  // wrapped at `wrapWidth` pixels (0: one line). Empty: text fields estimate.
  std::function<Vector2(const std::string& text, float fontPixels, bool bold, float wrapWidth)> measureText;
  // Played by every button as it is clicked, when its clip is set (a soft tap).
  struct ButtonSound {
    std::string clip;
    float volume = 0;
  } buttonSound;
  // Run in the "finished requests" stage of every frame (the HTTP client polls there).
  std::vector<std::function<void()>> pollHooks;
  // Logged once per text (a rotated mask, for instance).
  void WarnOnce(const std::string& text);

  // ---- Used by components
  RoutinePtr StartRoutine(Component* owner, Task task);
  void StopRoutinesOf(Component* owner);
  std::vector<RoutinePtr> RoutinesOf(const Component* owner) const;
  void Schedule(GameObject* owner, double delaySeconds, std::function<void()> fn);
  size_t ScheduledCount() const { return scheduled_.size(); }
  // Holds the scheduled calls of `owner` and the timed waits (`Seconds`) of its own components:
  // none runs while held, and each keeps the time it had left until it is released (a paused
  // level). Holding twice is holding once.
  void HoldTimersOf(GameObject* owner);
  void ReleaseTimersOf(GameObject* owner);
  bool TimersHeld(const GameObject* owner) const;
  // How many times the app went to the background (the window minimised or hidden, a phone
  // app sent away); the front end counts them, the game notices a change.
  void WentToBackground() { ++backgroundCount_; }
  // The number of the press that is down now (each press gets the next), 0 when none is.
  uint64_t pressDown() const { return pointerDown_ ? pressSerial_ : 0; }
  uint64_t backgroundCount() const { return backgroundCount_; }
  // A routine ended: the routines awaiting it go on in the routine pass it finished in (or the
  // next one, when it finished outside a pass); when it was stopped, in the next pass.
  void RoutineEnded(Routine& ended);

  // Held while game code of the tree runs (a frame, a routine, a listener, a lifecycle call,
  // a driver command). Objects removed meanwhile leave the tree at once, and are freed when
  // the outermost scope ends, so the running code may go on touching its own fields.
  class CodeScope {
   public:
    explicit CodeScope(Engine& engine) : engine_(engine) { ++engine_.codeDepth_; }
    ~CodeScope() {
      if (--engine_.codeDepth_ == 0 && !engine_.detached_.empty()) engine_.FreeDetached();
    }
    CodeScope(const CodeScope&) = delete;
    CodeScope& operator=(const CodeScope&) = delete;

   private:
    Engine& engine_;
  };

 private:
  friend class GameObject;
  friend class Component;
  struct Pointer {
    enum class Kind { Down, Up, Move, Wheel, Pinch } kind;
    Vector2 position;  // y up
    float wheel = 0;
  };
  struct Scheduled {
    Ref<GameObject> owner;
    double at;
    uint64_t seq;
    std::function<void()> fn;
  };
  struct GraphicEntry {
    Graphic* graphic;
    Matrix4 world;
    int maskBegin, maskEnd;  // range in masks_ of the masks around it
  };
  struct MaskEntry {
    const RectTransform* rect;
    Matrix4 world;
  };

  template <class T>
  static void Collect(GameObject* o, std::vector<T*>& out) {
    if (!o->activeSelf()) return;
    for (auto& c : o->components())
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) out.push_back(t);
    for (size_t i = 0; i < o->ChildCount(); ++i) Collect<T>(o->Child(i), out);
  }
  // What the frame walks: every component of the active objects in tree order, and among them
  // the animators and the layout groups. Walked again only after the tree changed: an object
  // made, moved, reordered, switched on or off, marked for removal or removed, or a component
  // added (TreeChanged). Enabled flags are read at each use, as before.
  struct FrameLists {
    uint64_t version = 0;
    std::vector<Ref<Component>> components;
    std::vector<Ref<Animator>> animators;
    std::vector<Ref<LayoutGroup>> groups;
  };
  void TreeChanged() { ++treeVersion_; }
  // The screen-cover answer, kept between calls (back_key.cpp). The drawn objects and graphics
  // are walked from the tree again only after it changed, a component was switched on or off,
  // a root's sort order changed or the screen changed size; otherwise only what could change
  // the answer is looked at: the rect settings of the answer, of every graphic drawn above it
  // and of their parents, and those graphics' raycast flags, each against its last value.
  // A change among them works the answer out again from the kept lists, without the tree.
  struct RectValues {
    Vector2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
    Vector3 localScale, localEulerAngles;
    bool operator==(const RectValues&) const = default;
  };
  struct CoverCache {
    uint64_t treeVersion = 0, enabledVersion = 0;
    int screenW = 0, screenH = 0;
    struct Node {
      GameObject* object;
      int parent;  // index in nodes, -1 for a root
      RectValues values;
      Matrix4 world;
    };
    std::vector<Node> nodes;  // every drawn object, parents before their children
    struct Drawn {
      Graphic* graphic;
      int node;
      bool raycastTarget;
    };
    std::vector<Drawn> graphics;  // in drawing order
    std::vector<std::pair<GameObject*, int>> rootOrders;
    std::vector<int> watched;  // nodes whose change may change the answer
    int answer = -1;           // index in graphics
  };
  static RectValues ValuesOf(const RectTransform& r);
  void RebuildCover() const;
  void ResolveCover() const;
  bool CoverStillHolds() const;
  // Shared, so a walk over them survives a change of the tree made by the code it calls.
  std::shared_ptr<const FrameLists> CurrentFrameLists();
  void HandlePointer(const Pointer& p);
  void RunStartsAndUpdates();
  void RunRoutines(bool requestsOnly);
  void RunScheduled();
  void RunAnimators();
  void ArrangeLayouts();
  void RemovePending();
  // Takes the object out of the tree: freed now, or kept aside until the code running ends.
  void RemoveObject(GameObject* o);
  void DestroyTree(GameObject* o);
  void EndLifetimes(GameObject* o);
  void FreeDetached();
  void WakeWaiters();
  void Activate(GameObject* o);
  void Deactivate(GameObject* o);
  void EnableComponent(Component* c);
  void DisableComponent(Component* c);
  std::vector<GameObject*> SortedRoots() const;
  void CollectGraphics(std::vector<GraphicEntry>& graphics, std::vector<MaskEntry>& masks) const;
  bool CoversScreen(const GraphicEntry& e) const;
  void CollectFrom(GameObject* o, const Matrix4& parentWorld, std::vector<GraphicEntry>& graphics,
                   std::vector<MaskEntry>& masks, std::vector<int>& maskStack) const;
  bool BuildObject(const platform::Json& j, GameObject* parent,
                   std::vector<std::pair<Component*, platform::Json>>& pending, const std::string& where,
                   GameObject*& out);
  void RunLifecycleOfNew(GameObject* o);

  platform::Resources* resources_;
  ComponentRegistry registry_;
  SpriteAtlas sprites_;
  std::vector<std::unique_ptr<GameObject>> roots_;
  std::vector<RoutinePtr> routines_;
  std::vector<std::weak_ptr<Routine>> waking_;         // their awaited routine finished
  std::vector<std::weak_ptr<Routine>> wakeNextPass_;   // their awaited routine was stopped
  std::vector<std::unique_ptr<GameObject>> detached_;  // removed while code ran, freed after it
  int codeDepth_ = 0;
  std::vector<Scheduled> scheduled_;
  uint64_t scheduleSeq_ = 0;
  struct Held {
    Ref<GameObject> owner;
    double since;
  };
  std::vector<Held> held_;
  uint64_t backgroundCount_ = 0;
  std::vector<Ref<GameObject>> pendingRemoval_;
  std::string pendingScene_;
  std::string sceneName_;
  std::deque<Pointer> pointerQueue_;
  std::set<std::string> warned_;

  double time_ = 0, deltaTime_ = 0, fixedStep_ = 0;
  int64_t frame_ = 0;
  int screenW_ = 1080, screenH_ = 1920;

  // Pointer state between a press and its release.
  Ref<Component> pressHandler_;
  Ref<Component> dragHandler_;
  Ref<Button> pressedButton_;
  Vector2 pressPosition_, lastPointer_;
  bool pointerDown_ = false, dragging_ = false, pinched_ = false;
  bool pressGuarded_ = false;  // the press began under a TapGuard that held taps
  uint64_t pressSerial_ = 0;
  // The last tap, for double taps: both taps must be on the same drag handler (a screen made
  // between them starts afresh).
  double lastTapTime_ = -1e9;
  Vector2 lastTapPosition_;
  Ref<Component> lastTapDrag_;

  int building_ = 0;  // while a layout or a copy is built, lifecycle calls wait
  uint64_t treeVersion_ = 1;
  uint64_t enabledVersion_ = 1;  // a component switched on or off (Component::SetEnabled)
  std::shared_ptr<const FrameLists> frameLists_;
  mutable CoverCache cover_;
};

}  // namespace engine
