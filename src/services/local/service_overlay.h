// How a service shows itself through the engine: a hidden, persistent root whose clock runs
// the service once a frame, and screens made from layout templates on their draw layers (the
// advert, the store dialog, the push prompt, messages and panel). Main thread only.
#pragma once
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "engine/draw_layers.h"
#include "engine/object.h"

namespace engine {
class Engine;
}

namespace platform {

// The hidden root named `rootName` carrying a component that calls `tick` every frame. It is
// made at once and made again by Ensure if something removed it; it goes with this object.
class ServiceClock {
 public:
  ServiceClock(engine::Engine& engine, std::string rootName, std::function<void()> tick);
  ~ServiceClock();
  ServiceClock(const ServiceClock&) = delete;
  ServiceClock& operator=(const ServiceClock&) = delete;
  void Ensure();

 private:
  engine::Engine& engine_;
  std::string rootName_;
  std::function<void()> tick_;
  engine::Ref<engine::GameObject> root_;
};

// One screen of a service: the layout template `templateName` shown as a persistent root of
// that name on `layer`. At most one at a time; it is taken off when this object goes (the
// screen lives only while its engine does, so a live screen means a live engine).
class OverlayScreen {
 public:
  OverlayScreen(std::string templateName, engine::DrawLayer layer)
      : template_(std::move(templateName)), layer_(layer) {}
  ~OverlayScreen() { CloseNow(); }
  OverlayScreen(const OverlayScreen&) = delete;
  OverlayScreen& operator=(const OverlayScreen&) = delete;

  // Puts the screen on (replacing one still shown); null when the layout has no such template.
  engine::GameObject* Open(engine::Engine& engine);
  void Close();     // removed at the end of the frame
  void CloseNow();  // removed at once
  engine::GameObject* get() const { return screen_.get(); }
  explicit operator bool() const { return bool(screen_); }

 private:
  std::string template_;
  engine::DrawLayer layer_;
  engine::Ref<engine::GameObject> screen_;
};

// Sets the labels at the paths under `root` to their terms' texts in the player's language, as
// a phone's own screens speak it; a term with no text, or no context, leaves the layout's text.
void SpeakPlayersLanguage(engine::GameObject* root, std::initializer_list<std::pair<const char*, const char*>> texts);

}  // namespace platform
