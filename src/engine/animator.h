// Animators: named clips of small tweens declared in the layout (scale, position, rotation,
// alpha, colour, fill), started by triggers; one clip may play on every enable and loop.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "engine/object.h"

namespace engine {

struct AnimKey {
  float time = 0;
  float value[4] = {0, 0, 0, 0};
};

struct AnimTrack {
  enum class Property { Scale, Position, Rotation, Alpha, Color, Fill };
  Property property = Property::Scale;
  std::string target;  // child path under the animator's object; empty: the object itself
  std::vector<AnimKey> keys;
  enum class Ease { Linear, Out, InOut } ease = Ease::Linear;
};

struct AnimClip {
  float duration = 0;
  bool loop = false;
  std::vector<AnimTrack> tracks;
};

class Animator : public Cloneable<Animator> {
 public:
  std::map<std::string, AnimClip> clips;
  std::string onEnableClip;

  // Starts the trigger's clip from its beginning; an unknown trigger is only recorded.
  void SetTrigger(const std::string& name);
  // Every trigger fired so far, in order (for tests and the driver).
  const std::vector<std::string>& triggers() const { return run_->fired; }
  int TriggerCount(const std::string& name) const;
  bool playing() const { return !run_->current.empty(); }
  const std::string& currentClip() const { return run_->current; }
  // Applies the running clip at the engine's time; called by the engine each frame.
  void Animate(double now);

  void OnEnable() override;
  void ReadLayout(const platform::Json& fields, LayoutReader& reader) override;

 private:
  void Apply(const AnimClip& clip, float t);
  struct Playback {
    std::vector<std::string> fired;
    std::string current;
    double startedAt = 0;
  };
  Fresh<Playback> run_;
};

// Plays a sound clip through the front end; every play is recorded.
class SoundSource : public Cloneable<SoundSource> {
 public:
  std::string clip;  // resource path without extension, e.g. "sounds/valid"
  float volume = 1;
  void Play();
  int playCount() const { return plays_; }
  void ReadLayout(const platform::Json& fields, LayoutReader& reader) override;

 private:
  Fresh<int> plays_;
};

}  // namespace engine
