// The bounds on level pictures, each a setting: pixels of one picture, bytes of decoded
// pictures in memory, bytes of the picture folder on disk.
#pragma once
#include <cstdint>

struct PictureLimits {
  // A phone-sized picture: 4096 x 4096. Larger ones are refused from their header, as broken.
  static constexpr uint64_t kDefaultMaxPixels = 4096ull * 4096ull;
  // The level on screen and the next one preloaded, both at the pixel budget (RGBA).
  static constexpr uint64_t kDefaultMemoryBytes = 256ull << 20;
  static constexpr uint64_t kDefaultCacheBytes = 200ull << 20;

  // "picture_max_pixels", "picture_memory_bytes", "picture_cache_bytes": read each time, and
  // the default (with a warning) when the setting is not a positive whole number.
  static uint64_t MaxPixels();
  static uint64_t MemoryBytes();
  static uint64_t CacheBytes();
};
