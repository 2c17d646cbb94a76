// Four pixels at a time with SSE2 where the machine has it (every x86-64), one at a time
// elsewhere; both give the same bytes. Runs of four fully transparent or fully opaque pixels,
// most of a sprite or a glyph, are skipped or stored without arithmetic.
#include "frontend/sdl/blend.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#include <immintrin.h>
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

#if defined(__SSE2__)
// Four pixels of `s` over dst[0..3]: stored as they are when all opaque, skipped when all clear.
[[gnu::always_inline]] inline void Blend4(uint32_t* dst, __m128i s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha = _mm_srli_epi32(s, 24);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_set1_epi32(255))) == 0xFFFF) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), s);
    return;
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) return;
  const __m128i k255 = _mm_set1_epi16(255), k128 = _mm_set1_epi16(128);
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  // The source's alpha byte counts as full coverage: the result's top byte is a + d(1 - a).
  const __m128i s1 = _mm_or_si128(s, _mm_set1_epi32(int(0xFF000000u)));
  const __m128i a2 = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));  // a in both halves
  auto half = [&](__m128i sh, __m128i dh, __m128i ah) {
    __m128i v = _mm_add_epi16(_mm_mullo_epi16(sh, ah), _mm_mullo_epi16(dh, _mm_sub_epi16(k255, ah)));
    v = _mm_add_epi16(v, k128);
    return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
  };
  const __m128i lo = half(_mm_unpacklo_epi8(s1, zero), _mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(a2, a2));
  const __m128i hi = half(_mm_unpackhi_epi8(s1, zero), _mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(a2, a2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
}
#endif

void BlendRow(uint32_t* dst, const uint32_t* src, int w) {
  int x = 0;
#if defined(__SSE2__)
  for (; x + 4 <= w; x += 4) Blend4(dst + x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)));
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

// x / 255 rounded down, exact for x <= 255 * 255 (SDL's modulation truncates).
inline uint32_t Floor255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// One axis of a scaled draw: the two source pixels a drawn pixel mixes and the second one's
// weight out of 128; `both` holds the two weights, first's low, four times over, ready for the
// four channels' multiply-add (worked out once per column, not per drawn pixel).
struct alignas(16) Tap {
  Tap() = default;
  Tap(int f, int s, int w) : first(f), second(s), weight(w) {
    const int32_t pair = int32_t(uint32_t(w) << 16 | uint32_t(128 - w));
    for (int32_t& b : both) b = pair;
  }
  int32_t both[4] = {};
  int first = 0, second = 0, weight = 0;
};

// The taps of drawn pixels from..from+count-1 when `source` pixels are drawn as `drawn`: each
// drawn pixel's centre mapped back in 16.16 fixed point, as SDL's linear scaling does, and held
// at the edge pixel where it falls outside the first or last pair. The two pixels are always
// neighbours, unless there is only one.
void Taps(int source, int drawn, int from, int count, Tap* out) {
  const int64_t step = (int64_t(source) << 16) / drawn;
  const int64_t start = ((step * 0x8000 + 0x8000) >> 16) - 0x8000;
  for (int i = 0; i < count; ++i) {
    const int64_t fp = start + step * (from + i);
    const int index = int(fp >> 16);
    if (source == 1)
      out[i] = Tap(0, 0, 0);
    else if (fp < 0)
      out[i] = Tap(0, 1, 0);
    else if (index > source - 2)
      out[i] = Tap(source - 2, source - 1, 128);
    else
      out[i] = Tap(index, index + 1, int(fp >> 9) & 127);
  }
}

inline uint32_t SwapRedBlue(uint32_t p) { return (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16; }

inline uint32_t Tinted(uint32_t p, uint32_t tint) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= Floor255(((p >> shift) & 0xFF) * ((tint >> shift) & 0xFF)) << shift;
  return out;
}

// One drawn pixel from rows `top` and `bottom` (the bottom one weighing `down` / 128).
inline uint32_t Sampled(const uint32_t* top, const uint32_t* bottom, const Tap& t, int down) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    auto at = [shift](uint32_t p) { return (p >> shift) & 0xFF; };
    const uint32_t left = at(top[t.first]) * uint32_t(128 - down) + at(bottom[t.first]) * uint32_t(down);
    const uint32_t right = at(top[t.second]) * uint32_t(128 - down) + at(bottom[t.second]) * uint32_t(down);
    out |= ((left * uint32_t(128 - t.weight) + right * uint32_t(t.weight)) >> 14) << shift;
  }
  return out;
}

#if defined(__SSE2__)
// Two pixels as eight 16-bit channels: bytes 0 and 2 traded when asked, then tinted.
[[gnu::always_inline]] inline __m128i SwapAndTint(__m128i v, bool swap, bool tinted, __m128i tint16) {
  if (swap) v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
  if (!tinted) return v;
  v = _mm_mullo_epi16(v, tint16);
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_set1_epi16(1)), _mm_srli_epi16(v, 8)), 8);
}

// One drawn pixel's four channels as 32-bit lanes; `pair` loads its two source pixels of a row.
template <typename Pair>
[[gnu::always_inline]] inline __m128i SampledLanes(const uint32_t* top, const uint32_t* bottom, const Tap& t, __m128i up, __m128i down,
                            Pair pair) {
  const __m128i zero = _mm_setzero_si128();
  // Down first: the left pixel's channels in the low half, the right one's in the high half.
  const __m128i v = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pair(top, t), zero), up),
                                  _mm_mullo_epi16(_mm_unpacklo_epi8(pair(bottom, t), zero), down));
  // Then across: each channel's left and right values side by side, weighed in one step.
  const __m128i pairs = _mm_unpacklo_epi16(v, _mm_unpackhi_epi64(v, v));
  const __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(t.both));
  return _mm_srli_epi32(_mm_madd_epi16(pairs, weights), 14);
}

// A tap's two pixels of a row: neighbours in one load, or one pixel twice.
constexpr auto kNeighbours = [](const uint32_t* row, const Tap& t) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + t.first));
};
constexpr auto kTwice = [](const uint32_t* row, const Tap& t) {
  return _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(row[t.first])), _mm_cvtsi32_si128(int(row[t.second])));
};

// The last w - x (under four) drawn pixels of a row through the four-at-a-time code: `four`
// blends four pixels into the spare ones it is given, which hold the row's, and the row gets
// back those it has. The taps are padded past the row's end. Returns w.
template <typename Four>
inline int Tail(uint32_t* dst, int x, int w, Four four) {
  uint32_t spare[4] = {};
  std::memcpy(spare, dst + x, size_t(w - x) * 4);
  four(spare);
  std::memcpy(dst + x, spare, size_t(w - x) * 4);
  return w;
}
#endif

// w pixels of a row of the source, bytes traded and tinted, blended over dst.
void TintRow(uint32_t* dst, const uint32_t* src, int w, uint32_t tint, bool swap) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i tint16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(tint)), zero);
  const bool tinted = tint != 0xFFFFFFFFu;
  for (; x + 4 <= w; x += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(s, 24), zero)) == 0xFFFF) continue;  // clear
    const __m128i lo = SwapAndTint(_mm_unpacklo_epi8(s, zero), swap, tinted, tint16);
    const __m128i hi = SwapAndTint(_mm_unpackhi_epi8(s, zero), swap, tinted, tint16);
    Blend4(dst + x, _mm_packus_epi16(lo, hi));
  }
#endif
  for (; x < w; ++x) dst[x] = BlendPixel(Tinted(swap ? SwapRedBlue(src[x]) : src[x], tint), dst[x]);
}

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#define TAVRIN_AVX2_ROWS 1
// Eight pixels at a time where the machine has AVX2 (asked once at run time; the build itself
// assumes only SSE2). Each half of a 256-bit register does what the four-at-a-time code does
// with one 128-bit register, so the bytes are the same.
#define TAVRIN_AVX2 __attribute__((target("avx2")))
// These functions are inlined into one another, never called across the build's own ABI.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

bool avx2Allowed = true;  // UseWideRows

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && avx2Allowed;
}

// (s * a + d * (255 - a)) / 255 rounded, on 16-bit channels. (Lambdas do not take the target.)
TAVRIN_AVX2 inline __m256i BlendHalf8(__m256i sh, __m256i dh, __m256i ah, __m256i k255, __m256i k128) {
  __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(sh, ah), _mm256_mullo_epi16(dh, _mm256_sub_epi16(k255, ah)));
  v = _mm256_add_epi16(v, k128);
  return _mm256_srli_epi16(_mm256_add_epi16(v, _mm256_srli_epi16(v, 8)), 8);
}

// Blend4 on pixels 0-3 (low half) and 4-7 (high half).
TAVRIN_AVX2 inline void Blend8(uint32_t* dst, __m256i s) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alpha = _mm256_srli_epi32(s, 24);
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, _mm256_set1_epi32(255))) == -1) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), s);
    return;
  }
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, zero)) == -1) return;
  const __m256i k255 = _mm256_set1_epi16(255), k128 = _mm256_set1_epi16(128);
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
  const __m256i s1 = _mm256_or_si256(s, _mm256_set1_epi32(int(0xFF000000u)));
  const __m256i a2 = _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 16));
  const __m256i lo = BlendHalf8(_mm256_unpacklo_epi8(s1, zero), _mm256_unpacklo_epi8(d, zero),
                                _mm256_unpacklo_epi32(a2, a2), k255, k128);
  const __m256i hi = BlendHalf8(_mm256_unpackhi_epi8(s1, zero), _mm256_unpackhi_epi8(d, zero),
                                _mm256_unpackhi_epi32(a2, a2), k255, k128);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_packus_epi16(lo, hi));
}

// SwapAndTint on both halves.
TAVRIN_AVX2 inline __m256i SwapAndTint8(__m256i v, bool swap, bool tinted, __m256i tint16) {
  if (swap)
    v = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
  if (!tinted) return v;
  v = _mm256_mullo_epi16(v, tint16);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(1)), _mm256_srli_epi16(v, 8)), 8);
}

// The two source pixels of tap `l` of a row in the low half, of tap `h` in the high half.
TAVRIN_AVX2 inline __m256i Pairs2(const uint32_t* row, const Tap& l, const Tap& h) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + l.first))),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + h.first)), 1);
}

// SampledLanes of two drawn pixels, `a` in the low half and `b` in the high half.
TAVRIN_AVX2 inline __m256i SampledLanes2(const uint32_t* top, const uint32_t* bottom, const Tap& a, const Tap& b,
                                         __m256i up, __m256i down) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(Pairs2(top, a, b), zero), up),
                                     _mm256_mullo_epi16(_mm256_unpacklo_epi8(Pairs2(bottom, a, b), zero), down));
  const __m256i across = _mm256_unpacklo_epi16(v, _mm256_unpackhi_epi64(v, v));
  const __m256i weights =
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(a.both))),
                              _mm_load_si128(reinterpret_cast<const __m128i*>(b.both)), 1);
  return _mm256_srli_epi32(_mm256_madd_epi16(across, weights), 14);
}

// Eight drawn pixels from taps t[0..7] blended over out[0..7].
TAVRIN_AVX2 inline void Scale8(uint32_t* out, const uint32_t* top, const uint32_t* bottom, const Tap* t, __m256i up,
                               __m256i downward, __m256i tint16, bool swap, bool tinted) {
  // Pixels 0-3 in the low halves, 4-7 in the high ones, as Blend8 takes them.
  const __m256i p0 = SampledLanes2(top, bottom, t[0], t[4], up, downward);
  const __m256i p1 = SampledLanes2(top, bottom, t[1], t[5], up, downward);
  const __m256i p2 = SampledLanes2(top, bottom, t[2], t[6], up, downward);
  const __m256i p3 = SampledLanes2(top, bottom, t[3], t[7], up, downward);
  const __m256i lo = SwapAndTint8(_mm256_packs_epi32(p0, p1), swap, tinted, tint16);
  const __m256i hi = SwapAndTint8(_mm256_packs_epi32(p2, p3), swap, tinted, tint16);
  Blend8(out, _mm256_packus_epi16(lo, hi));
}

// ScaleRow eight at a time, for taps that are neighbours (padded past the row's end); returns w.
TAVRIN_AVX2 int ScaleRow8(uint32_t* dst, const uint32_t* top, const uint32_t* bottom, int down, const Tap* across,
                          int w, uint32_t tint, bool swap) {
  const __m256i tint16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(tint)), _mm256_setzero_si256());
  const __m256i up = _mm256_set1_epi16(short(128 - down)), downward = _mm256_set1_epi16(short(down));
  const bool tinted = tint != 0xFFFFFFFFu;
  int x = 0;
  for (; x + 8 <= w; x += 8) Scale8(dst + x, top, bottom, across + x, up, downward, tint16, swap, tinted);
  if (x < w) {  // the last pixels through spare ones, as Tail does (the taps are padded)
    uint32_t spare[8] = {};
    std::memcpy(spare, dst + x, size_t(w - x) * 4);
    Scale8(spare, top, bottom, across + x, up, downward, tint16, swap, tinted);
    std::memcpy(dst + x, spare, size_t(w - x) * 4);
    x = w;
  }
  _mm256_zeroupper();
  return x;
}
#else
[[maybe_unused]] bool HasAvx2() { return false; }  // eight at a time only on x86-64
#endif

// w drawn pixels of a scaled row (taps `across`, rows `top` and `bottom`), traded, tinted and
// blended over dst.
void ScaleRow(uint32_t* dst, const uint32_t* top, const uint32_t* bottom, int down, const Tap* across, int w,
              uint32_t tint, bool swap, bool neighbours) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i tint16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(tint)), zero);
  const __m128i up = _mm_set1_epi16(short(128 - down)), downward = _mm_set1_epi16(short(down));
  const bool tinted = tint != 0xFFFFFFFFu;
  auto four = [&](auto pair) {
    auto block = [&](uint32_t* out, const Tap* t) {
      const __m128i a = SampledLanes(top, bottom, t[0], up, downward, pair);
      const __m128i b = SampledLanes(top, bottom, t[1], up, downward, pair);
      const __m128i c = SampledLanes(top, bottom, t[2], up, downward, pair);
      const __m128i d = SampledLanes(top, bottom, t[3], up, downward, pair);
      const __m128i lo = SwapAndTint(_mm_packs_epi32(a, b), swap, tinted, tint16);
      const __m128i hi = SwapAndTint(_mm_packs_epi32(c, d), swap, tinted, tint16);
      Blend4(out, _mm_packus_epi16(lo, hi));
    };
    for (; x + 4 <= w; x += 4) block(dst + x, across + x);
    if (x < w) x = Tail(dst, x, w, [&](uint32_t* out) { block(out, across + x); });
  };
#if defined(TAVRIN_AVX2_ROWS)
  if (neighbours && HasAvx2()) x = ScaleRow8(dst, top, bottom, down, across, w, tint, swap);
#endif
  if (neighbours)
    four(kNeighbours);
  else
    four(kTwice);
#else
  (void)neighbours;
#endif
  for (; x < w; ++x) {
    const uint32_t p = Sampled(top, bottom, across[x], down);
    dst[x] = BlendPixel(Tinted(swap ? SwapRedBlue(p) : p, tint), dst[x]);
  }
}

#if defined(__SSE2__)
// The down step of a row pair once for the source columns a drawn row reads, each pixel's
// four channels as 16 bits (top * (128 - down) + bottom * down, as SampledLanes has them):
// neighbouring drawn pixels share their source pixels, so each is weighed once, not per use.
void MixRows(uint16_t* out, const uint32_t* top, const uint32_t* bottom, int down, int count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i up = _mm_set1_epi16(short(128 - down)), downward = _mm_set1_epi16(short(down));
  auto mix = [&](__m128i t, __m128i b) {
    return _mm_add_epi16(_mm_mullo_epi16(t, up), _mm_mullo_epi16(b, downward));
  };
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                     mix(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 8),
                     mix(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero)));
  }
  for (; i < count; ++i) {
    const __m128i t = _mm_cvtsi32_si128(int(top[i])), b = _mm_cvtsi32_si128(int(bottom[i]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i), mix(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero)));
  }
}

// w drawn pixels of a scaled row from its mixed source columns (`mixed` holds column
// `origin` first): the across step, then traded, tinted and blended over dst. The same bytes
// as ScaleRow.
void ScaleMixedRow(uint32_t* dst, const uint16_t* mixed, int origin, const Tap* across, int w, uint32_t tint,
                   bool swap) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i tint16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(tint)), zero);
  const bool tinted = tint != 0xFFFFFFFFu;
  auto pair = [&](const Tap& t) {  // the tap's two mixed pixels
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(mixed + 4 * (t.first - origin)));
  };
  auto lanes = [&](__m128i v, const Tap& t) {
    const __m128i pairs = _mm_unpacklo_epi16(v, _mm_unpackhi_epi64(v, v));
    return _mm_srli_epi32(_mm_madd_epi16(pairs, _mm_load_si128(reinterpret_cast<const __m128i*>(t.both))), 14);
  };
  // The alpha words of a mixed pair, to skip four drawn pixels whose every source is clear.
  const __m128i alphaWords = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    const __m128i a = pair(across[x]), b = pair(across[x + 1]), c = pair(across[x + 2]), d = pair(across[x + 3]);
    const __m128i alpha = _mm_and_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), alphaWords);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) continue;
    const __m128i lo = SwapAndTint(_mm_packs_epi32(lanes(a, across[x]), lanes(b, across[x + 1])), swap, tinted, tint16);
    const __m128i hi =
        SwapAndTint(_mm_packs_epi32(lanes(c, across[x + 2]), lanes(d, across[x + 3])), swap, tinted, tint16);
    Blend4(dst + x, _mm_packus_epi16(lo, hi));
  }
  if (x < w)
    Tail(dst, x, w, [&](uint32_t* out) {
      const Tap* t = across + x;
      const __m128i lo = SwapAndTint(_mm_packs_epi32(lanes(pair(t[0]), t[0]), lanes(pair(t[1]), t[1])), swap, tinted,
                                     tint16);
      const __m128i hi = SwapAndTint(_mm_packs_epi32(lanes(pair(t[2]), t[2]), lanes(pair(t[3]), t[3])), swap, tinted,
                                     tint16);
      Blend4(out, _mm_packus_epi16(lo, hi));
    });
}
#endif

}  // namespace

void BlendScaled(uint8_t* dst, int dstPitch, const ScaledPicture& p, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0 || p.w <= 0 || p.h <= 0 || p.drawnW <= 0 || p.drawnH <= 0) return;
  auto sourceRow = [&p](int row) {
    return reinterpret_cast<const uint32_t*>(p.pixels + std::ptrdiff_t(row) * p.pitch);
  };
  auto dstRow = [&](int row) { return reinterpret_cast<uint32_t*>(dst + std::ptrdiff_t(row) * dstPitch); };
  const bool plain = p.tint == 0xFFFFFFFFu && !p.swapRedBlue;
  if (p.w == p.drawnW && p.h == p.drawnH && plain) {
    BlendOver(dst, dstPitch, reinterpret_cast<const uint8_t*>(sourceRow(y) + x), p.pitch, w, h);
    return;
  }
  if (p.w == p.drawnW && p.h == p.drawnH) {
    for (int row = 0; row < h; ++row) TintRow(dstRow(row), sourceRow(y + row) + x, w, p.tint, p.swapRedBlue);
    return;
  }
  thread_local std::vector<Tap> across;  // the columns' taps, reused between draws
  across.resize(size_t(w) + 7);
  Taps(p.w, p.drawnW, x, w, across.data());
  for (int i = w; i < w + 7; ++i) across[size_t(i)] = across[size_t(w - 1)];  // for a row's last pixels
#if defined(__SSE2__)
  // The down step once per source column when the row reads no more columns than it draws
  // (an enlargement, or about the same size); a shrink is sampled per drawn pixel instead.
  const int origin = across[0].first, span = across[size_t(w - 1)].second - origin + 1;
  if (p.w > 1 && span <= w + 8 && !HasAvx2()) {
    thread_local std::vector<uint16_t> mixed;
    mixed.resize(size_t(span) * 4 + 8);
    for (int row = 0; row < h; ++row) {
      Tap down;
      Taps(p.h, p.drawnH, y + row, 1, &down);
      MixRows(mixed.data(), sourceRow(down.first) + origin, sourceRow(down.second) + origin, down.weight, span);
      ScaleMixedRow(dstRow(row), mixed.data(), origin, across.data(), w, p.tint, p.swapRedBlue);
    }
    return;
  }
#endif
  for (int row = 0; row < h; ++row) {
    Tap down;
    Taps(p.h, p.drawnH, y + row, 1, &down);
    ScaleRow(dstRow(row), sourceRow(down.first), sourceRow(down.second), down.weight, across.data(), w, p.tint,
             p.swapRedBlue, p.w > 1);
  }
}

bool UseWideRows(bool on) {
#if defined(TAVRIN_AVX2_ROWS)
  avx2Allowed = on;
#else
  (void)on;
#endif
  return HasAvx2();
}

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
