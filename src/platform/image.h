// Pictures: RGBA textures in memory, decoded from JPEG and PNG bytes and encoded as PNG.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// An RGBA picture in memory (8 bits a channel, rows top to bottom).
struct Texture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  uint64_t id = 0;       // unique per texture, for the front end's caches
  std::string name;      // where it came from, for logs
  static uint64_t NextId();
};
using TexturePtr = std::shared_ptr<Texture>;

// Decodes by the magic bytes (JPEG: FF D8 FF, PNG: 89 50 4E 47). Returns nothing and fills
// `error` when the bytes are not a picture it can read.
TexturePtr DecodeImage(const std::vector<uint8_t>& bytes, std::string* error = nullptr);
// A texture of one colour, for tests and generated content.
TexturePtr SolidTexture(int width, int height, uint32_t rgba);
// Encodes as PNG (for screenshots and generated sprites). Empty on failure.
std::vector<uint8_t> EncodePng(const Texture& texture);

}  // namespace platform
