// SDL_mixer sound: one device opened at start, clips loaded once, played on free channels.
#include "frontend/sdl/audio.h"

#include "engine/engine.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

namespace frontend {

namespace {

constexpr int kChannels = 16;

// A clip is a relative resource path: no absolute path, no "..", no back slashes.
bool ClipStaysInAssets(const std::string& clip) {
  if (clip.empty() || clip.front() == '/' || clip.find('\\') != std::string::npos ||
      clip.find('\0') != std::string::npos)
    return false;
  size_t start = 0;
  // Compares whole pieces between slashes: "a/../b" is refused at its second piece, while "a..b"
  // is a single piece and passes.
  while (start <= clip.size()) {
    size_t end = clip.find('/', start);
    if (end == std::string::npos) end = clip.size();
    if (clip.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

SdlAudio::SdlAudio(std::string assetsDir, std::function<void(const std::string&)> warn)
    : assetsDir_(std::move(assetsDir)), warn_(std::move(warn)) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    WarnOnce("No audio device: sound is off");
    return;
  }
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    // Undone here because the destructor returns early while open_ is false.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    WarnOnce("No audio device: sound is off");
    return;
  }
  Mix_AllocateChannels(kChannels);
  open_ = true;
}

SdlAudio::~SdlAudio() {
  if (!open_) return;
  // Channels stop before their chunks are freed, and the chunks go before the device closes.
  Mix_HaltChannel(-1);
  for (auto& [clip, chunk] : chunks_)
    if (chunk) Mix_FreeChunk(chunk);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::WarnOnce(const std::string& text) {
  // The insert fails for a text already given, so a missing clip played repeatedly warns once.
  if (!warned_.insert(text).second) return;
  if (warn_) warn_(text);
}

Mix_Chunk* SdlAudio::Load(const std::string& clip) {
  if (auto it = chunks_.find(clip); it != chunks_.end()) return it->second;
  Mix_Chunk* chunk = nullptr;
  if (!ClipStaysInAssets(clip)) {
    WarnOnce("The sound \"" + clip + "\" is not a path inside the assets");
  } else if (!(chunk = Mix_LoadWAV((assetsDir_ + "/" + clip + ".wav").c_str()))) {
    WarnOnce("The sound \"" + clip + "\" cannot be loaded: " + Mix_GetError());
  }
  // A failure is stored as null too, so later plays neither check the path nor read the disk
  // again.
  chunks_[clip] = chunk;
  return chunk;
}

void SdlAudio::ServeEngine(platform::Context& ctx) {
  // Read once: a later change of the setting has no effect until ServeEngine runs again. The sink
  // holds `this`, so this object must outlive the engine's use of it.
  float master = float(ctx.settings.GetDouble("sound_volume", 0.6));
  ctx.engine->audioSink = [this, master](const std::string& clip, float volume) { Play(clip, volume * master); };
}

void SdlAudio::FollowMusic(const engine::Engine& engine) { SetMusic(engine.musicWanted() ? engine.musicClip : ""); }

void SdlAudio::SetMusic(const std::string& clip) {
  if (!open_ || clip == music_) return;
  if (musicChannel_ >= 0) Mix_HaltChannel(musicChannel_);
  musicChannel_ = -1;
  // Recorded before loading, so that FollowMusic's call after each frame returns early even when
  // the clip failed to load.
  music_ = clip;
  if (clip.empty()) return;
  Mix_Chunk* chunk = Load(clip);
  if (!chunk) return;
  // The first -1 takes a free channel, the last one loops without end.
  musicChannel_ = Mix_PlayChannel(-1, chunk, -1);
  if (musicChannel_ >= 0) Mix_Volume(musicChannel_, MIX_MAX_VOLUME / 2);
}

void SdlAudio::Play(const std::string& clip, float volume) {
  if (!open_) return;
  Mix_Chunk* chunk = Load(clip);
  if (!chunk) return;
  int channel = Mix_PlayChannel(-1, chunk, 0);
  if (channel < 0) return;  // every channel busy: this one is dropped
  // A volume that is not finite plays at full, since clamp would let NaN through to the rounding.
  // With a maximum of 128, 0.5 gives 64.
  float v = std::isfinite(volume) ? std::clamp(volume, 0.f, 1.f) : 1.f;
  // Set after the start, when the channel is known; a channel keeps its last volume, so each play
  // must set its own.
  Mix_Volume(channel, int(std::lround(v * MIX_MAX_VOLUME)));
}

}  // namespace frontend
