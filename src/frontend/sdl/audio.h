// Sound for the window: plays the engine's clips ("sounds/valid" -> assets/sounds/valid.wav)
// through SDL_mixer, or stays silent when there is no audio device.
#pragma once
#include <functional>
#include <map>
#include <set>
#include <string>

#include "services/context.h"

struct Mix_Chunk;

namespace frontend {

class SdlAudio {
 public:
  // Opens the audio device; when none opens, `warn` gets one line and every Play is silent.
  SdlAudio(std::string assetsDir, std::function<void(const std::string&)> warn);
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  bool open() const { return open_; }
  // Plays a clip once at `volume` (0..1). Each clip is loaded on first use and kept.
  void Play(const std::string& clip, float volume);
  // Loops a clip quietly as background music ("" stops it); a clip already looping goes on.
  void SetMusic(const std::string& clip);

  // Plays the engine's sounds, quiet by default: each at the settings' "sound_volume" (0.6)
  // times its own volume. FollowMusic, called after every frame, loops the music the engine
  // wants, or stops it.
  void ServeEngine(platform::Context& ctx);
  void FollowMusic(const engine::Engine& engine);

 private:
  Mix_Chunk* Load(const std::string& clip);
  void WarnOnce(const std::string& text);

  std::string assetsDir_;
  std::function<void(const std::string&)> warn_;
  std::map<std::string, Mix_Chunk*> chunks_;  // null: the clip could not be loaded
  std::set<std::string> warned_;
  bool open_ = false;
  std::string music_;
  int musicChannel_ = -1;
};

}  // namespace frontend
