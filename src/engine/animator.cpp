// Animators (named tween clips) and sound sources.
#include "engine/animator.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/graphic.h"
#include "engine/layout.h"
#include "foundation/json.h"

namespace engine {

// The name is recorded before the lookup, so TriggerCount also counts triggers that have no clip.
// A known clip replaces the running one, and its pose at time 0 is applied at once, without
// waiting for the next Animate.
void Animator::SetTrigger(const std::string& name) {
  run_->fired.push_back(name);
  if (!clips.count(name)) return;
  run_->current = name;
  run_->startedAt = gameObject() ? engine().time() : 0;
  Apply(clips[name], 0);
}

int Animator::TriggerCount(const std::string& name) const {
  return static_cast<int>(std::count(run_->fired.begin(), run_->fired.end(), name));
}

// Starts the clip as SetTrigger does but records nothing, so triggers() lists only explicit
// triggers.
void Animator::OnEnable() {
  if (!onEnableClip.empty() && clips.count(onEnableClip)) {
    run_->current = onEnableClip;
    run_->startedAt = engine().time();
    Apply(clips[onEnableClip], 0);
  }
}

void Animator::Animate(double now) {
  if (run_->current.empty()) return;
  auto it = clips.find(run_->current);
  // The clips map is public, so the running clip may have been removed since it started; playback
  // then ends.
  if (it == clips.end()) {
    run_->current.clear();
    return;
  }
  const AnimClip& clip = it->second;
  float t = static_cast<float>(now - run_->startedAt);
  // A looping clip wraps: with a duration of 2, 5 seconds after the start gives t = 1. Any other
  // clip gets its exact end pose even when the frame lands past it, then stops, so playing() turns
  // false.
  if (clip.loop && clip.duration > 0) {
    t = std::fmod(t, clip.duration);
  } else if (t >= clip.duration) {
    Apply(clip, clip.duration);
    run_->current.clear();
    return;
  }
  Apply(clip, t);
}

// Bends progress u from 0 to 1, keeping both ends: at u = 0.5 Out gives 0.75, at u = 0.25 InOut
// gives 0.125.
static float Eased(AnimTrack::Ease e, float u) {
  switch (e) {
    case AnimTrack::Ease::Out: return 1 - (1 - u) * (1 - u);
    case AnimTrack::Ease::InOut: return u < 0.5f ? 2 * u * u : 1 - 2 * (1 - u) * (1 - u);
    default: return u;
  }
}

// Targets are looked up by path on each call, so a track whose child is missing is skipped for
// that call only.
void Animator::Apply(const AnimClip& clip, float t) {
  for (const AnimTrack& track : clip.tracks) {
    if (track.keys.empty()) continue;
    GameObject* target = track.target.empty() ? gameObject() : gameObject()->Find(track.target);
    if (!target) continue;
    // The value at t between the surrounding keys.
    float v[4];
    // Needs keys in ascending time. With keys at 0, 1 and 3 and t = 2, a ends at 1, b at 3, and u
    // is 0.5 before easing. Before the first key, after the last, or exactly on one, a and b are
    // the same key, the span is 0 and that key's value is used whole.
    const AnimKey* a = &track.keys.front();
    const AnimKey* b = a;
    for (const AnimKey& k : track.keys) {
      if (k.time <= t) a = &k;
      if (k.time >= t) {
        b = &k;
        break;
      }
      b = &k;
    }
    float span = b->time - a->time;
    float u = span > 0 ? Eased(track.ease, std::clamp((t - a->time) / span, 0.f, 1.f)) : 1.f;
    for (int i = 0; i < 4; ++i) v[i] = a->value[i] + (b->value[i] - a->value[i]) * u;
    RectTransform& rt = target->rect;
    switch (track.property) {
      // A scale key giving only x and y leaves z at 0, which is taken as 1 so the object is not
      // flattened.
      case AnimTrack::Property::Scale: rt.localScale = {v[0], v[1], v[2] == 0 ? 1 : v[2]}; break;
      case AnimTrack::Property::Position: rt.anchoredPosition = {v[0], v[1]}; break;
      case AnimTrack::Property::Rotation: rt.localEulerAngles = {0, 0, v[0]}; break;
      case AnimTrack::Property::Alpha:
        for (auto* g : target->GetComponents<Graphic>()) g->color.a = v[0];
        break;
      case AnimTrack::Property::Color:
        for (auto* g : target->GetComponents<Graphic>()) g->color = {v[0], v[1], v[2], v[3]};
        break;
      case AnimTrack::Property::Fill:
        for (auto* img : target->GetComponents<Image>()) img->fillAmount = v[0];
        break;
    }
  }
}

// A wrong track or key is reported and skipped while the rest of its clip is kept.
void Animator::ReadLayout(const platform::Json& f, LayoutReader& r) {
  using platform::Json;
  ReadField(f, "onEnable", onEnableClip, &r);
  if (!f.Has("clips")) return;
  Json cj = f.Get("clips");
  if (!cj.IsObject()) {
    r.Error("Animator clips must be an object of named clips");
    return;
  }
  for (const std::string& name : cj.Keys()) {
    Json c = cj.Get(name);
    AnimClip clip;
    ReadField(c, "duration", clip.duration, &r);
    ReadField(c, "loop", clip.loop, &r);
    Json tracks = c.Get("tracks");
    for (size_t i = 0; tracks.IsArray() && i < tracks.Size(); ++i) {
      Json tj = tracks.At(i);
      AnimTrack track;
      std::string prop, ease;
      ReadField(tj, "property", prop, &r);
      ReadField(tj, "target", track.target, &r);
      ReadField(tj, "ease", ease, &r);
      static const std::map<std::string, AnimTrack::Property> props = {
          {"scale", AnimTrack::Property::Scale},       {"position", AnimTrack::Property::Position},
          {"rotation", AnimTrack::Property::Rotation}, {"alpha", AnimTrack::Property::Alpha},
          {"color", AnimTrack::Property::Color},       {"fill", AnimTrack::Property::Fill}};
      auto p = props.find(prop);
      if (p == props.end()) {
        r.Error("Animator clip \"" + name + "\": unknown property \"" + prop + "\"");
        continue;
      }
      track.property = p->second;
      if (ease == "out")
        track.ease = AnimTrack::Ease::Out;
      else if (ease == "inout")
        track.ease = AnimTrack::Ease::InOut;
      // keys: [[time, value...], ...]
      Json keys = tj.Get("keys");
      for (size_t k = 0; keys.IsArray() && k < keys.Size(); ++k) {
        Json kj = keys.At(k);
        if (!kj.IsArray() || kj.Size() < 2 || !kj.At(0).IsNumber()) {
          r.Error("Animator clip \"" + name + "\": a key is [time, value...]");
          continue;
        }
        AnimKey key;
        key.time = float(kj.At(0).AsDouble());
        // Values that are absent or not numbers stay 0, and those after the fourth are ignored; a
        // color key with three values therefore has 0 as its fourth component.
        for (size_t n = 1; n < kj.Size() && n <= 4; ++n)
          if (kj.At(n).IsNumber()) key.value[n - 1] = float(kj.At(n).AsDouble());
        track.keys.push_back(key);
      }
      // Apply's search and the duration below both rely on this order; keys with equal times may
      // end up either way round.
      std::sort(track.keys.begin(), track.keys.end(), [](auto& a, auto& b) { return a.time < b.time; });
      clip.tracks.push_back(track);
    }
    // Without a positive duration the clip lasts until its latest key: tracks ending at 0.3 and
    // 0.5 give 0.5.
    if (clip.duration <= 0)
      for (auto& t : clip.tracks)
        if (!t.keys.empty()) clip.duration = std::max(clip.duration, t.keys.back().time);
    clips[name] = clip;
  }
}

// ---- SoundSource

void SoundSource::Play() {
  // Counted before the object check, so a call on a source with no object still shows in
  // playCount() though no sound is requested.
  plays_ = plays_ + 1;
  if (gameObject()) engine().PlayEffect(clip, volume);
}

void SoundSource::ReadLayout(const platform::Json& f, LayoutReader& r) {
  ReadField(f, "clip", clip, &r);
  ReadField(f, "volume", volume, &r);
}

}  // namespace engine
