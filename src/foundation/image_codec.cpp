// Picture decoding (JPEG through turbojpeg, PNG through spng) into RGBA textures, solid
// textures and PNG encoding.
#include <spng.h>
#include <turbojpeg.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "foundation/image.h"

namespace platform {

namespace {

// No picture of the game comes close; anything larger is a broken or hostile file.
constexpr int kMaxSide = 16384;

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

bool StartsWith(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> magic) {
  if (bytes.size() < magic.size()) return false;
  size_t i = 0;
  for (uint8_t b : magic) {
    if (bytes[i++] != b) return false;
  }
  return true;
}

bool SizeAllowed(long width, long height) { return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide; }

std::string SizeText(long width, long height) { return std::to_string(width) + " x " + std::to_string(height); }

// The picture's size from its header against the side limit and the caller's pixel budget;
// fills `error` (prefixed with the format) when it is refused.
bool Admit(const char* format, long width, long height, uint64_t maxPixels, std::string* error) {
  if (!SizeAllowed(width, height)) {
    SetError(error, std::string(format) + ": picture too large (" + SizeText(width, height) + ")");
    return false;
  }
  // With both sides at most 16384 the product is at most 268435456, so it cannot overflow.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (pixels > maxPixels) {
    SetError(error, std::string(format) + ": picture too large (" + SizeText(width, height) + ", more than " +
                        std::to_string(maxPixels) + " pixels)");
    return false;
  }
  return true;
}

TexturePtr MakeTexture(int width, int height, const std::shared_ptr<PixelPool>& pool = nullptr) {
  // Four bytes a pixel, widened before multiplying: 1920 x 1080 gives 8294400.
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  TexturePtr texture;
  if (pool) {
    // The deleter holds a share of the pool, so the pool outlives each picture taken from it. It
    // runs when the last holder lets go, on that holder's thread, and so relies on the lock in
    // Give.
    texture = TexturePtr(new Texture, [pool](Texture* t) {
      pool->Give(std::move(t->rgba));
      delete t;
    });
    // These bytes may still hold an earlier picture, so the decoder must overwrite the whole
    // buffer.
    texture->rgba = pool->Take(bytes);
  } else {
    texture = std::make_shared<Texture>();
    texture->rgba.resize(bytes);
  }
  texture->width = width;
  texture->height = height;
  texture->id = Texture::NextId();
  return texture;
}

TexturePtr DecodeJpeg(const std::vector<uint8_t>& bytes, std::string* error, const std::shared_ptr<PixelPool>& pool,
                      uint64_t maxPixels) {
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
  if (!handle) {
    SetError(error, "JPEG: decoder could not start");
    return nullptr;
  }
  const auto size = static_cast<unsigned long>(bytes.size());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle.get(), bytes.data(), size, &width, &height, &subsampling, &colourspace) != 0) {
    SetError(error, std::string("JPEG: ") + tjGetErrorStr2(handle.get()));
    return nullptr;
  }
  // Caught here because Admit would report a missing size as a picture that is too large.
  if (width <= 0 || height <= 0) {
    SetError(error, "JPEG: no picture size in the data");
    return nullptr;
  }
  if (!Admit("JPEG", width, height, maxPixels, error)) return nullptr;
  TexturePtr texture = MakeTexture(width, height, pool);
  // Warnings (a truncated or damaged stream) count as failures: the picture would be partly grey.
  if (tjDecompress2(handle.get(), bytes.data(), size, texture->rgba.data(), width, 0, height, TJPF_RGBA, 0) != 0) {
    SetError(error, std::string("JPEG: ") + tjGetErrorStr2(handle.get()));
    // Dropping `texture` here hands its buffer back to the pool, if there is one.
    return nullptr;
  }
  return texture;
}

TexturePtr DecodePng(const std::vector<uint8_t>& bytes, std::string* error, const std::shared_ptr<PixelPool>& pool,
                     uint64_t maxPixels) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) {
    SetError(error, "PNG: decoder could not start");
    return nullptr;
  }
  // Sizes over the limit make spng_get_ihdr fail with the two codes tested below, before Admit
  // sees them.
  spng_set_image_limits(ctx.get(), kMaxSide, kMaxSide);
  // Ancillary chunks are not used; keep a hostile file from making us hold much memory.
  spng_set_chunk_limits(ctx.get(), 16u * 1024u * 1024u, 16u * 1024u * 1024u);
  // Each later step runs while rc is 0, so the first failure is kept and reported after the size
  // query.
  int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
  if (rc == SPNG_EUSER_WIDTH || rc == SPNG_EUSER_HEIGHT) {
    SetError(error, "PNG: picture too large");
    return nullptr;
  }
  if (rc == 0 && !Admit("PNG", static_cast<long>(ihdr.width), static_cast<long>(ihdr.height), maxPixels, error))
    return nullptr;
  size_t outSize = 0;
  if (rc == 0) rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &outSize);
  if (rc != 0) {
    SetError(error, std::string("PNG: ") + spng_strerror(rc));
    return nullptr;
  }
  TexturePtr texture = MakeTexture(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), pool);
  // The decoder's own size must match width x height x 4, the length of our buffer, before
  // anything is written to it.
  if (outSize != texture->rgba.size()) {
    SetError(error, "PNG: unexpected decoded size");
    return nullptr;
  }
  // SPNG_DECODE_TRNS applies the file's tRNS transparency to the alpha channel.
  rc = spng_decode_image(ctx.get(), texture->rgba.data(), outSize, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  if (rc != 0) {
    SetError(error, std::string("PNG: ") + spng_strerror(rc));
    return nullptr;
  }
  return texture;
}

}  // namespace

uint64_t Texture::NextId() {
  // Atomic, so textures made on different threads get different ids. The first is 1, which leaves
  // the default 0 for a texture that was given no id.
  static std::atomic<uint64_t> next{0};
  return ++next;
}

std::vector<uint8_t> PixelPool::Take(size_t bytes) {
  std::vector<uint8_t> buffer;
  {
    // The lock covers the search and the removal; the resize below may allocate and fill, and runs
    // outside it. Capacity is compared and not size, because a buffer last cut down for a small
    // picture still has its old room.
    std::lock_guard<std::mutex> lock(mutex_);
    // The newest buffer that is large enough: pictures of one size follow each other.
    for (size_t i = buffers_.size(); i-- > 0;)
      if (buffers_[i].capacity() >= bytes) {
        buffer = std::move(buffers_[i]);
        buffers_.erase(buffers_.begin() + long(i));
        break;
      }
  }
  buffer.resize(bytes);  // no new memory when it fits; only a larger size is filled
  return buffer;
}

void PixelPool::Give(std::vector<uint8_t> buffer) {
  // A buffer without memory is not worth a place. With a keep_ of 0 this return also stops the
  // erase below from running on an empty list.
  if (buffer.capacity() == 0 || keep_ == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // The list runs from oldest to newest: with a keep_ of 4, a fifth buffer pushes out the front
  // one.
  if (buffers_.size() >= keep_) buffers_.erase(buffers_.begin());
  buffers_.push_back(std::move(buffer));
}

size_t PixelPool::kept() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buffers_.size();
}

TexturePtr DecodeImage(const std::vector<uint8_t>& bytes, std::string* error, const std::shared_ptr<PixelPool>& pool,
                       uint64_t maxPixels) {
  if (bytes.empty()) {
    SetError(error, "no picture data");
    return nullptr;
  }
  if (StartsWith(bytes, {0xFF, 0xD8, 0xFF})) return DecodeJpeg(bytes, error, pool, maxPixels);
  if (StartsWith(bytes, {0x89, 0x50, 0x4E, 0x47})) return DecodePng(bytes, error, pool, maxPixels);
  SetError(error, "not a JPEG or PNG picture");
  return nullptr;
}

TexturePtr SolidTexture(int width, int height, uint32_t rgba) {
  // Negative sides become 0, giving a texture without pixels, for which EncodePng returns an empty
  // result.
  TexturePtr texture = MakeTexture(width > 0 ? width : 0, height > 0 ? height : 0);
  // The colour is read as 0xRRGGBBAA: 0xFF8000FF gives the bytes 255, 128, 0, 255.
  const uint8_t pixel[4] = {static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
                            static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba)};
  for (size_t i = 0; i < texture->rgba.size(); ++i) texture->rgba[i] = pixel[i % 4];
  texture->name = "solid";
  return texture;
}

std::vector<uint8_t> EncodePng(const Texture& texture) {
  // The buffer's length must match the stated size, as the encoder is told the two separately.
  if (texture.width <= 0 || texture.height <= 0 ||
      texture.rgba.size() != static_cast<size_t>(texture.width) * static_cast<size_t>(texture.height) * 4) {
    return {};
  }
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) return {};
  // Without this option the encoder has no buffer of its own for spng_get_png_buffer to hand out.
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(texture.width);
  ihdr.height = static_cast<uint32_t>(texture.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return {};
  // SPNG_FMT_PNG says that the pixels are already laid out as the header describes, here 8-bit
  // RGBA; SPNG_ENCODE_FINALIZE also writes the closing chunk.
  if (spng_encode_image(ctx.get(), texture.rgba.data(), texture.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) {
    return {};
  }
  size_t length = 0;
  int rc = 0;
  // The buffer now belongs to us and must be released with free, hence the copy into `out` first.
  // On the error path it may be null, which free accepts.
  void* buffer = spng_get_png_buffer(ctx.get(), &length, &rc);
  if (!buffer || rc != 0) {
    std::free(buffer);
    return {};
  }
  std::vector<uint8_t> out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
  std::free(buffer);
  return out;
}

}  // namespace platform
