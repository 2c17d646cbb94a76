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

Buffer Silence(double seconds, int rate = kSampleRate) { return Buffer(size_t(std::lround(seconds * rate)), 0.0); }

// Rises from 0 to 1 over `seconds` along half a cosine, which has no corner at either end.
double SoftRise(double t, double seconds) {
  if (t >= seconds) return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * t / seconds);
}

// A bell-like note starting at `start`: a fundamental with two bright overtones, a soft
// attack and an exponential decay with time constant `decay`.
// At `rate` samples a second; a note longer than `length` seconds is left to decay no further
// (the long tune's notes stop at ten time constants, far below hearing).
void AddChimeNote(Buffer& out, double start, double freq, double gain, double decay, int rate = kSampleRate,
                  double length = 1e9) {
  size_t first = size_t(std::lround(start * rate));
  size_t last = std::min(out.size(), first + size_t(std::min(length, 1e6) * rate));
  for (size_t i = first; i < last; ++i) {
    double t = double(i - first) / rate;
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

// The background tune: 64 seconds that loop (40 bars of four quavers at 150 a minute), soft
// chime arpeggios in five sections of eight bars, each with its own chords and pattern, a
// melody over the middle one, and the bass on each bar's first beat. Made quiet (its peak
// well below the effects') so that it stays behind them.
constexpr double kMusicPeak = 0.125;  // -18 dBFS
Buffer Music() {
  constexpr double kBeat = 0.4;
  constexpr int kRate = kMusicSampleRate;
  Buffer b = Silence(40 * 4 * kBeat, kRate);
  enum Chord { C, Am, F, G, Em, Dm, E7 };
  const double chords[][3] = {{261.63, 329.63, 392.00},   // C
                              {220.00, 261.63, 329.63},   // Am
                              {174.61, 220.00, 261.63},   // F
                              {196.00, 246.94, 293.66},   // G
                              {164.81, 196.00, 246.94},   // Em
                              {146.83, 174.61, 220.00},   // Dm
                              {164.81, 207.65, 246.94}};  // E (for the turn to Am)
  struct Section {
    Chord bars[8];
    int pattern[4];  // which chord note each quaver plays
  };
  const Section sections[5] = {
      {{C, Am, F, G, C, Am, F, G}, {0, 1, 2, 1}},     // the theme
      {{F, G, Em, Am, Dm, G, C, C}, {0, 2, 1, 2}},    // away from it
      {{C, Am, F, G, C, Am, Dm, G}, {0, 1, 2, 1}},    // the theme, with a tune over it
      {{Am, F, C, G, Am, F, E7, Am}, {2, 1, 0, 1}},   // the minor turn
      {{F, G, C, Am, F, G, C, G}, {0, 1, 2, 2}},      // home, ending on G to loop to C
  };
  // The tune over the third section: one note each half bar (0: none), C major.
  const double tune[16] = {659.25, 783.99, 659.25, 523.25, 587.33, 659.25, 523.25, 0,
                           659.25, 783.99, 880.00, 783.99, 698.46, 587.33, 493.88, 0};
  for (int sec = 0; sec < 5; ++sec)
    for (int bar = 0; bar < 8; ++bar) {
      const double* chord = chords[sections[sec].bars[bar]];
      double barStart = ((sec * 8 + bar) * 4) * kBeat;
      for (int step = 0; step < 4; ++step) {
        double start = barStart + step * kBeat;
        double gain = step == 0 ? 0.5 : 0.42;
        AddChimeNote(b, start, chord[sections[sec].pattern[step]] * 2, gain, 0.25, kRate, 2.5);
      }
      AddChimeNote(b, barStart, chord[0] / 2, 0.6, 0.6, kRate, 6);  // the bass
      if (sec == 2)
        for (int half = 0; half < 2; ++half)
          if (double f = tune[bar * 2 + half]; f > 0) AddChimeNote(b, barStart + half * 2 * kBeat, f * 2, 0.32, 0.4, kRate, 4);
    }
  return b;
}

// Short half-cosine fades so each clip starts and ends at silence, then scales the peak.
std::vector<int16_t> Finish(Buffer b, double toPeak = kPeak, int rate = kSampleRate) {
  size_t n = b.size();
  size_t fadeIn = std::min<size_t>(size_t(0.003 * rate), n / 8);
  size_t fadeOut = std::min<size_t>(size_t(0.010 * rate), n / 8);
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
      {"music", Finish(Music(), kMusicPeak, kMusicSampleRate), kMusicSampleRate},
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
  PutU32(out, uint32_t(clip.rate));
  PutU32(out, uint32_t(clip.rate) * 2);  // bytes a second
  PutU16(out, 2);                // bytes a frame
  PutU16(out, 16);               // bits a sample
  PutTag(out, "data");
  PutU32(out, dataBytes);
  for (int16_t s : clip.samples) PutU16(out, uint16_t(s));
  return out;
}

}  // namespace artgen
