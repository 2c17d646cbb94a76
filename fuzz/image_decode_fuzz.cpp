// Fuzzes picture decoding with the bytes a content server may send for a level picture (JPEG,
// PNG or anything else), and re-encodes what decodes so the texture is known to be whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::vector<uint8_t> data(bytes, bytes + size);
  std::string error;
  platform::TexturePtr texture = platform::DecodeImage(data, &error);
  if (!texture) {
    // A refusal always says why (the level loader logs it).
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (texture->width <= 0 || texture->height <= 0 || texture->width > 16384 || texture->height > 16384 ||
      texture->rgba.size() != size_t(texture->width) * size_t(texture->height) * 4)
    __builtin_trap();
  // Small pictures go round through the PNG encoder: the same pixels must come back.
  if (texture->rgba.size() <= 256 * 256 * 4) {
    platform::TexturePtr again = platform::DecodeImage(platform::EncodePng(*texture), &error);
    if (!again || again->width != texture->width || again->height != texture->height || again->rgba != texture->rgba)
      __builtin_trap();
  }
  return 0;
}
