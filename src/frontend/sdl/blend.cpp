// Four pixels at a time with SSE2 where the machine has it (every x86-64), one at a time
// elsewhere; both give the same bytes. Runs of four fully transparent or fully opaque pixels,
// most of a sprite or a glyph, are skipped or stored without arithmetic.
#include "frontend/sdl/blend.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace frontend {

namespace {

// x / 255 rounded, exact for x <= 255 * 255.
inline uint32_t Div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

inline uint32_t BlendPixel(uint32_t s, uint32_t d) {
  const uint32_t a = s >> 24;
  if (a == 255) return s;
  if (a == 0) return d;
  const uint32_t keep = 255 - a;
  uint32_t out = Div255(255 * a + (d >> 24) * keep) << 24;
  for (int shift = 0; shift < 24; shift += 8)
    out |= Div255(((s >> shift) & 0xFF) * a + ((d >> shift) & 0xFF) * keep) << shift;
  return out;
}

void BlendRow(uint32_t* dst, const uint32_t* src, int w) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i k255 = _mm_set1_epi16(255), k128 = _mm_set1_epi16(128);
  const __m128i opaque = _mm_set1_epi32(255), alphaByte = _mm_set1_epi32(int(0xFF000000u));
  for (; x + 4 <= w; x += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
    const __m128i alpha = _mm_srli_epi32(s, 24);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, opaque)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), s);
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) continue;
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
    // The source's alpha byte counts as full coverage: the result's top byte is a + d(1 - a).
    const __m128i s1 = _mm_or_si128(s, alphaByte);
    const __m128i a2 = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));  // a in both halves
    auto half = [&](__m128i sh, __m128i dh, __m128i ah) {
      __m128i v = _mm_add_epi16(_mm_mullo_epi16(sh, ah), _mm_mullo_epi16(dh, _mm_sub_epi16(k255, ah)));
      v = _mm_add_epi16(v, k128);
      return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
    };
    const __m128i lo = half(_mm_unpacklo_epi8(s1, zero), _mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(a2, a2));
    const __m128i hi = half(_mm_unpackhi_epi8(s1, zero), _mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(a2, a2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; x < w; ++x) dst[x] = BlendPixel(src[x], dst[x]);
}

void BlendFillRow(uint32_t* dst, uint32_t colour, int w) {
  int x = 0;
#if defined(__SSE2__)
  const uint32_t a = colour >> 24;
  // The colour's share, s * a with full coverage in the top byte, is the same for every pixel.
  const __m128i zero = _mm_setzero_si128(), k128 = _mm_set1_epi16(128);
  const __m128i s1 = _mm_unpacklo_epi8(_mm_set1_epi32(int(colour | 0xFF000000u)), zero);
  const __m128i sa = _mm_mullo_epi16(s1, _mm_set1_epi16(short(a))), keep = _mm_set1_epi16(short(255 - a));
  for (; x + 4 <= w; x += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
    auto half = [&](__m128i dh) {
      __m128i v = _mm_add_epi16(_mm_add_epi16(sa, _mm_mullo_epi16(dh, keep)), k128);
      return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                     _mm_packus_epi16(half(_mm_unpacklo_epi8(d, zero)), half(_mm_unpackhi_epi8(d, zero))));
  }
#endif
  for (; x < w; ++x) dst[x] = BlendPixel(colour, dst[x]);
}

}  // namespace

void FillPixels(uint8_t* dst, int dstPitch, int w, int h, uint32_t colour) {
  for (int y = 0; y < h; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(dst + std::ptrdiff_t(y) * dstPitch);
    std::fill(row, row + w, colour);
  }
}

void BlendFill(uint8_t* dst, int dstPitch, int w, int h, uint32_t colour) {
  if (colour >> 24 == 255) return FillPixels(dst, dstPitch, w, h, colour);
  if (colour >> 24 == 0) return;
  for (int y = 0; y < h; ++y) BlendFillRow(reinterpret_cast<uint32_t*>(dst + std::ptrdiff_t(y) * dstPitch), colour, w);
}

void BlendOver(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, int w, int h) {
  for (int y = 0; y < h; ++y)
    BlendRow(reinterpret_cast<uint32_t*>(dst + std::ptrdiff_t(y) * dstPitch),
             reinterpret_cast<const uint32_t*>(src + std::ptrdiff_t(y) * srcPitch), w);
}

void CopyPixels(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, int w, int h) {
  for (int y = 0; y < h; ++y)
    std::memcpy(dst + std::ptrdiff_t(y) * dstPitch, src + std::ptrdiff_t(y) * srcPitch, size_t(w) * 4);
}

}  // namespace frontend
