// The bounds on level pictures, each a setting: the pixels of one picture.
#pragma once
#include <cstdint>

struct PictureLimits {
  // A phone-sized picture: 4096 x 4096. Larger ones are refused from their header, as broken.
  static constexpr uint64_t kDefaultMaxPixels = 4096ull * 4096ull;

  // "picture_max_pixels": read each time, and the default (with a warning) when the setting is
  // not a positive whole number.
  static uint64_t MaxPixels();
};
