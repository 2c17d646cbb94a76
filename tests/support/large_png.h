// PNG files of any size, encoded row by row as 1-bit grey stripes: a 16384 x 16384 picture
// costs a few hundred kilobytes to make and to hold, never its pixels.
#pragma once
#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

// Empty when the encoder refuses the size.
inline std::vector<uint8_t> LargePng(uint32_t width, uint32_t height) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) return {};
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 1;
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return {};
  if (spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0)
    return {};
  std::vector<uint8_t> row((width + 7) / 8);
  int rc = 0;
  for (uint32_t y = 0; y < height && rc == 0; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(((y / 64 + i / 8) % 2) ? 0xF0 : 0x0F);
    rc = spng_encode_row(ctx.get(), row.data(), row.size());
  }
  if (rc != SPNG_EOI) return {};
  size_t length = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &length, &rc);
  if (!buffer || rc != 0) {
    std::free(buffer);
    return {};
  }
  std::vector<uint8_t> out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
  std::free(buffer);
  return out;
}
