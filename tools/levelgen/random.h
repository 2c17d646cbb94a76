// A small seeded generator for the level maker: splitmix64, with our own range helpers, so a
// seed gives the same pictures on every machine and compiler.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace levelgen {

class Random {
 public:
  explicit Random(uint64_t seed) : state(seed) {}

  uint64_t NextU64() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(NextU64() >> 11) * (1.0 / 9007199254740992.0); }

  // Uniform in [lo, hi).
  float Range(float lo, float hi) { return lo + static_cast<float>(Unit()) * (hi - lo); }

  // Uniform integer in [lo, hi], both ends included.
  int Int(int lo, int hi) {
    const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    return lo + static_cast<int>(NextU64() % span);
  }

  bool Chance(double p) { return Unit() < p; }

  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(Int(0, static_cast<int>(items.size()) - 1))];
  }

  // Fisher-Yates with our own draws (std::shuffle's order is not fixed by the standard).
  template <typename T>
  void Shuffle(std::vector<T>& items) {
    for (size_t i = items.size(); i > 1; --i) {
      const size_t j = static_cast<size_t>(NextU64() % i);
      std::swap(items[i - 1], items[j]);
    }
  }

 private:
  uint64_t state;
};

// Mixes several numbers into one seed, so each level draws from its own stream.
inline uint64_t MixSeed(uint64_t a, uint64_t b, uint64_t c = 0, uint64_t d = 0) {
  Random r(a ^ 0x5851F42D4C957F2Dull);
  uint64_t h = r.NextU64();
  for (uint64_t v : {b, c, d}) {
    Random s(h ^ (v * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull));
    h = s.NextU64();
  }
  return h;
}

}  // namespace levelgen
