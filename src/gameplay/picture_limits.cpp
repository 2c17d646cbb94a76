// Reads the picture bounds from the settings, falling back to the defaults with a warning.
#include "gameplay/picture_limits.h"

#include <cmath>
#include <string>

#include "foundation/log.h"
#include "services/context.h"

namespace {

uint64_t PositiveWhole(const char* key, uint64_t fallback) {
  if (!platform::Context::Exists() || !platform::GameSettings().Find(key)) return fallback;
  const double value = platform::GameSettings().GetDouble(key, NAN);
  // Below 2^63, so the conversion is exact and no sum of such sizes can wrap.
  if (std::isfinite(value) && value >= 1 && value < 9.2e18 && value == std::floor(value))
    return static_cast<uint64_t>(value);
  platform::LogWarning("Setting \"" + std::string(key) + "\" is not a positive whole number; using " +
                       std::to_string(fallback));
  return fallback;
}

}  // namespace

uint64_t PictureLimits::MaxPixels() { return PositiveWhole("picture_max_pixels", kDefaultMaxPixels); }
uint64_t PictureLimits::MemoryBytes() { return PositiveWhole("picture_memory_bytes", kDefaultMemoryBytes); }
uint64_t PictureLimits::CacheBytes() { return PositiveWhole("picture_cache_bytes", kDefaultCacheBytes); }
