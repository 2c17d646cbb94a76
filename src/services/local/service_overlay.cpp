// The service clock's root and the service screens; see service_overlay.h.
#include "services/local/service_overlay.h"

#include "engine/engine.h"
#include "engine/graphic.h"
#include "services/context.h"

namespace platform {

namespace {

// Runs a service's per-frame work from its hidden root.
class ClockComponent : public engine::Component {
 public:
  explicit ClockComponent(const std::function<void()>* tick) : tick_(tick) {}
  void Update() override {
    // The function is read through the pointer on each frame. An empty one is skipped, because
    // calling an empty std::function throws.
    if (*tick_) (*tick_)();
  }
  std::string TypeName() const override { return "ServiceClock"; }

 private:
  const std::function<void()>* tick_;  // the owning ServiceClock's, which outlives the root
};

}  // namespace

ServiceClock::ServiceClock(engine::Engine& engine, std::string rootName, std::function<void()> tick)
    : engine_(engine), rootName_(std::move(rootName)), tick_(std::move(tick)) {
  Ensure();
}

ServiceClock::~ServiceClock() {
  // Runs before the members are destroyed, so the component holding a pointer to tick_ is removed
  // while tick_ still exists.
  if (engine::GameObject* root = root_.get()) engine_.DestroyImmediate(root);
}

void ServiceClock::Ensure() {
  if (root_) return;
  engine::GameObject* root = engine_.CreateObject(rootName_);
  root->MarkPersistent();
  // The component gets the address of the member, not a copy. The class cannot be copied or moved,
  // so that address holds.
  root->AddComponent<ClockComponent>(&tick_);
  root_ = engine::Ref<engine::GameObject>(root);
}

engine::GameObject* OverlayScreen::Open(engine::Engine& engine) {
  // The old screen goes before the template is tried, so a failed Open leaves no screen at all.
  CloseNow();
  engine::GameObject* root = engine.Instantiate(template_);
  if (!root) return nullptr;
  root->name = template_;
  root->sortOrder = layer_.order;
  root->MarkPersistent();
  screen_ = engine::Ref<engine::GameObject>(root);
  return root;
}

void OverlayScreen::Close() {
  if (engine::GameObject* o = screen_.get()) o->engine().Destroy(o);
  // The reference is dropped at once: get() gives null straight away, although the object itself
  // stays until the frame ends.
  screen_ = {};
}

void OverlayScreen::CloseNow() {
  if (engine::GameObject* o = screen_.get()) o->engine().DestroyImmediate(o);
  screen_ = {};
}

void SpeakPlayersLanguage(engine::GameObject* root, std::initializer_list<std::pair<const char*, const char*>> texts) {
  if (!root || !Context::Exists()) return;
  Localisation& loc = Loc();
  // Has is asked before Get, because Get would return the term itself and overwrite the layout's
  // text.
  for (const auto& [path, term] : texts)
    if (auto* t = root->Find<engine::Text>(path); t && loc.Has(term)) t->text = loc.Get(term);
}

}  // namespace platform
