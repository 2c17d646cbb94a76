// The game's sound clips, synthesised: 16-bit PCM mono WAV, the effects at 44100 Hz, the
// long background tune at 22050 Hz (its soft chimes need no more, and it stays small).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace artgen {

constexpr int kSampleRate = 44100;
constexpr int kMusicSampleRate = 22050;

struct SoundClip {
  std::string name;              // file sounds/<name>.wav
  std::vector<int16_t> samples;  // mono
  int rate = kSampleRate;        // samples a second
};

// Every clip, rendered, faded at both ends and normalised to about -3 dBFS peak (the
// background tune "music", which loops, to -18 dBFS).
std::vector<SoundClip> RenderAllSounds();

// The clip as a complete WAV file.
std::vector<uint8_t> EncodeWav(const SoundClip& clip);

}  // namespace artgen
