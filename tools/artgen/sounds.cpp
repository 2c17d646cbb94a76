// Synthesises the game's sound clips from sine partials and envelopes, then fades,
// normalises and writes them as WAV.
#include "sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace artgen {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kPeak = 0.70794578;  // -3 dBFS

using Buffer = std::vector<double>;

Buffer Silence(double seconds) { return Buffer(size_t(std::lround(seconds * kSampleRate)), 0.0); }

// Rises from 0 to 1 over `seconds` along half a cosine, which has no corner at either end.
double SoftRise(double t, double seconds) {
  if (t >= seconds) return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * t / seconds);
}

// A bell-like note starting at `start`: a fundamental with two bright overtones, a soft
// attack and an exponential decay with time constant `decay`.
void AddChimeNote(Buffer& out, double start, double freq, double gain, double decay) {
  size_t first = size_t(std::lround(start * kSampleRate));
  for (size_t i = first; i < out.size(); ++i) {
    double t = double(i - first) / kSampleRate;
    double tone =
        std::sin(kTwoPi * freq * t) + 0.35 * std::sin(kTwoPi * 2 * freq * t) + 0.12 * std::sin(kTwoPi * 3 * freq * t);
    out[i] += gain * tone * SoftRise(t, 0.006) * std::exp(-t / decay);
  }
}

Buffer Valid() {
  Buffer b = Silence(0.35);
  AddChimeNote(b, 0.0, 1046.50, 0.8, 0.08);    // C6
  AddChimeNote(b, 0.085, 1567.98, 1.0, 0.09);  // G6
  return b;
}

Buffer Fail() {
  // A square-ish buzz from odd partials, rolled off so it is not harsh, gliding down.
  Buffer b = Silence(0.30);
  double phase = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    double t = double(i) / kSampleRate;
    double freq = 190.0 * std::pow(110.0 / 190.0, t / 0.30);
    phase += kTwoPi * freq / kSampleRate;
    double tone = 0;
    for (int n = 1; n <= 11; n += 2) tone += std::sin(n * phase) / n * std::exp(-n / 5.0);
    double release = std::min(1.0, (0.30 - t) / 0.08);
    b[i] = tone * SoftRise(t, 0.012) * release;
  }
  return b;
}

Buffer Beep() {
  Buffer b = Silence(0.12);
  for (size_t i = 0; i < b.size(); ++i) {
    double t = double(i) / kSampleRate;
    double tone = std::sin(kTwoPi * 880 * t) + 0.15 * std::sin(kTwoPi * 1760 * t);
    double release = std::min(1.0, (0.12 - t) / 0.03);
    b[i] = tone * SoftRise(t, 0.005) * release;
  }
  return b;
}

Buffer Tick() {
  // A short wooden click: a fast-dying high tone with a touch of noise from a fixed seed.
  Buffer b = Silence(0.03);
  uint32_t seed = 12345;
  for (size_t i = 0; i < b.size(); ++i) {
    double t = double(i) / kSampleRate;
    seed = seed * 1664525u + 1013904223u;
    double noise = double(seed >> 8) / double(1 << 24) * 2.0 - 1.0;
    b[i] = std::sin(kTwoPi * 2400 * t) * std::exp(-t / 0.005) + 0.3 * noise * std::exp(-t / 0.002);
  }
  return b;
}

Buffer Win() {
  Buffer b = Silence(0.80);
  const double notes[] = {523.25, 659.25, 783.99, 1046.50};  // C5 E5 G5 C6
  for (int i = 0; i < 4; ++i) AddChimeNote(b, 0.1 * i, notes[i], 0.7 + 0.1 * i, i == 3 ? 0.2 : 0.12);
  return b;
}

Buffer Tap() {
  // A soft low "tock": a sine dropping in pitch with a quick decay.
  Buffer b = Silence(0.06);
  double phase = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    double t = double(i) / kSampleRate;
    phase += kTwoPi * (500 + 400 * std::exp(-t / 0.01)) / kSampleRate;
    b[i] = std::sin(phase) * SoftRise(t, 0.002) * std::exp(-t / 0.012);
  }
  return b;
}

// The background tune: six seconds that loop, soft chime arpeggios over four chords at a
// slow pace, made quiet (its peak well below the effects') so that it stays behind them.
constexpr double kMusicPeak = 0.125;  // -18 dBFS
Buffer Music() {
  constexpr double kBeat = 0.375;  // 160 beats a minute in quavers: 16 notes in six seconds
  Buffer b = Silence(16 * kBeat);
  const double chords[4][3] = {{261.63, 329.63, 392.00},   // C
                               {220.00, 261.63, 329.63},   // Am
                               {174.61, 220.00, 261.63},   // F
                               {196.00, 246.94, 293.66}};  // G
  for (int bar = 0; bar < 4; ++bar)
    for (int step = 0; step < 4; ++step) {
      int note = step == 3 ? 1 : step;  // up the chord and back
      double start = (bar * 4 + step) * kBeat;
      AddChimeNote(b, start, chords[bar][note] * 2, 0.5, 0.25);
      if (step == 0) AddChimeNote(b, start, chords[bar][0] / 2, 0.6, 0.6);  // the bass
    }
  return b;
}

// Short half-cosine fades so each clip starts and ends at silence, then scales the peak.
std::vector<int16_t> Finish(Buffer b, double toPeak = kPeak) {
  size_t n = b.size();
  size_t fadeIn = std::min<size_t>(size_t(0.003 * kSampleRate), n / 8);
  size_t fadeOut = std::min<size_t>(size_t(0.010 * kSampleRate), n / 8);
  for (size_t i = 0; i < fadeIn; ++i) b[i] *= SoftRise(double(i), double(fadeIn));
  for (size_t i = 0; i < fadeOut; ++i) b[n - 1 - i] *= SoftRise(double(i), double(fadeOut));
  double peak = 0;
  for (double v : b) peak = std::max(peak, std::fabs(v));
  double scale = peak > 0 ? toPeak / peak : 0;
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = int16_t(std::lround(b[i] * scale * 32767.0));
  return out;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

std::vector<SoundClip> RenderAllSounds() {
  return {
      {"valid", Finish(Valid())},
      {"fail", Finish(Fail())},
      {"beep", Finish(Beep())},
      {"tick", Finish(Tick())},
      {"win", Finish(Win())},
      {"tap", Finish(Tap())},
      {"music", Finish(Music(), kMusicPeak)},
  };
}

std::vector<uint8_t> EncodeWav(const SoundClip& clip) {
  const uint32_t dataBytes = uint32_t(clip.samples.size() * 2);
  std::vector<uint8_t> out;
  out.reserve(44 + dataBytes);
  PutTag(out, "RIFF");
  PutU32(out, 36 + dataBytes);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  PutU32(out, 16);
  PutU16(out, 1);  // PCM
  PutU16(out, 1);  // mono
  PutU32(out, kSampleRate);
  PutU32(out, kSampleRate * 2);  // bytes a second
  PutU16(out, 2);                // bytes a frame
  PutU16(out, 16);               // bits a sample
  PutTag(out, "data");
  PutU32(out, dataBytes);
  for (int16_t s : clip.samples) PutU16(out, uint16_t(s));
  return out;
}

}  // namespace artgen
