// Pictures: RGBA textures in memory, decoded from JPEG and PNG bytes and encoded as PNG.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// An RGBA picture in memory (8 bits a channel, rows top to bottom).
struct Texture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  uint64_t id = 0;   // unique per texture, for the front end's caches
  std::string name;  // where it came from, for logs
  static uint64_t NextId();
};
using TexturePtr = std::shared_ptr<Texture>;

// Pixel buffers of pictures nobody holds any more, handed to the next decode: a level picture
// then lands in memory that is already there instead of fresh, zero-filled pages. Pictures
// decoded with a pool give their buffer back to it when their last holder lets go.
class PixelPool {
 public:
  explicit PixelPool(size_t keep = 4) : keep_(keep) {}
  // A buffer of `bytes` bytes (contents unspecified): a kept one when one is large enough.
  std::vector<uint8_t> Take(size_t bytes);
  // Keeps the buffer for a later Take (the oldest goes beyond `keep`).
  void Give(std::vector<uint8_t> buffer);
  size_t kept() const;

 private:
  mutable std::mutex mutex_;  // a picture may be let go on another thread (the driver's)
  size_t keep_;
  std::vector<std::vector<uint8_t>> buffers_;
};

// No pixel budget beyond the decoder's own limit of 16384 pixels a side.
constexpr uint64_t kAnyPixelCount = UINT64_MAX;

// Decodes by the magic bytes (JPEG: FF D8 FF, PNG: 89 50 4E 47). Returns nothing and fills
// `error` when the bytes are not a picture it can read, or when the header gives more than
// `maxPixels` pixels (width x height): that is known before any pixel buffer is made. With a
// pool, the pixels go into one of its buffers and return to it when the picture is let go.
TexturePtr DecodeImage(const std::vector<uint8_t>& bytes, std::string* error = nullptr,
                       const std::shared_ptr<PixelPool>& pool = nullptr, uint64_t maxPixels = kAnyPixelCount);
// A texture of one colour, for tests and generated content.
TexturePtr SolidTexture(int width, int height, uint32_t rgba);
// Encodes as PNG (for screenshots and generated sprites). Empty on failure.
std::vector<uint8_t> EncodePng(const Texture& texture);

}  // namespace platform
