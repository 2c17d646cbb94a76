// The blending written for software-drawn frames, against the rule it follows: each colour
// (s * a + d * (255 - a)) / 255 rounded, coverage a + d * (255 - a) / 255. Rows of seven pixels
// go through the four-at-a-time path and the one-at-a-time tail. (Scaled draws are checked
// against SDL's own in renderer_test.cpp; here, that their paths agree to the byte.)
#include "frontend/sdl/blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

uint32_t Expected(uint32_t s, uint32_t d) {
  const double a = double(s >> 24);
  uint32_t out = uint32_t(std::lround(a + double(d >> 24) * (255 - a) / 255)) << 24;
  for (int shift = 0; shift < 24; shift += 8)
    out |= uint32_t(std::lround((double((s >> shift) & 0xFF) * a + double((d >> shift) & 0xFF) * (255 - a)) / 255))
           << shift;
  return out;
}

TEST(Blend, EveryAlphaOverEveryKindOfRowGivesTheRule) {
  constexpr int kWidth = 7;
  // Rows that are all clear, all opaque, and mixed, over a background that is not uniform.
  for (int a = 0; a <= 255; ++a) {
    std::vector<uint32_t> src(2 * kWidth), dst(2 * kWidth), want(2 * kWidth);
    for (int i = 0; i < 2 * kWidth; ++i) {
      uint32_t alpha = i < kWidth ? uint32_t(a) : uint32_t((a + 37 * i) % 256);  // row 2 mixes
      src[i] = alpha << 24 | uint32_t((i * 40) & 0xFF) << 16 | uint32_t(255 - a) << 8 | uint32_t(a);
      dst[i] = uint32_t(i * 18) << 24 | (0x00C08040u + uint32_t(i));
      want[i] = Expected(src[i], dst[i]);
    }
    frontend::BlendOver(reinterpret_cast<uint8_t*>(dst.data()), kWidth * 4,
                        reinterpret_cast<const uint8_t*>(src.data()), kWidth * 4, kWidth, 2);
    for (int i = 0; i < 2 * kWidth; ++i) ASSERT_EQ(dst[i], want[i]) << "alpha " << a << ", pixel " << i;
  }
}

TEST(Blend, AFillBlendsAsAPictureOfItsColourAndStaysInsideItsRectangle) {
  constexpr int kPitch = 9;  // a 9 x 3 surface; the fill covers 7 x 2 from (1, 1)
  for (uint32_t colour : {0x00FF0000u, 0x66204080u, 0xFF123456u}) {
    std::vector<uint32_t> surface(kPitch * 3), want(kPitch * 3);
    for (int i = 0; i < kPitch * 3; ++i) surface[i] = want[i] = 0xFF000000u | uint32_t(i * 0x070503);
    for (int y = 1; y < 3; ++y)
      for (int x = 1; x < 8; ++x) want[y * kPitch + x] = Expected(colour, want[y * kPitch + x]);
    frontend::BlendFill(reinterpret_cast<uint8_t*>(&surface[kPitch + 1]), kPitch * 4, 7, 2, colour);
    EXPECT_EQ(surface, want) << std::hex << colour;
  }
}

// Scaled, tinted draws: four pixels at a time must give the bytes one at a time gives (a part one
// pixel wide is all tail), and a part drawn alone the same bytes as that part of the whole. A
// column alone reads two source columns, so it takes the way of an enlargement (the down step
// once per source column) where a whole shrink takes the other (per drawn pixel): the two agree.
TEST(Blend, ScaledDrawsGiveTheSameBytesFourAtATimeAndInParts) {
  constexpr int kSw = 30, kSh = 5;
  std::vector<uint32_t> source(kSw * kSh);
  for (int i = 0; i < kSw * kSh; ++i)
    source[i] = uint32_t((i * 53) % 256) << 24 | uint32_t(i * 97 % 256) << 16 | uint32_t(i * 31 % 256) << 8 |
                uint32_t((255 - i * 7) & 0xFF);
  struct Case {
    int drawnW, drawnH;
    uint32_t tint;
    bool swap;
  } cases[] = {{23, 13, 0xFFFFFFFFu, false},
               {61, 9, 0xFF80C0FFu, false},
               {9, 4, 0xA0FFFFFFu, true},
               {13, 17, 0xC080FF40u, true},
               {5, 3, 0x80FFFFFFu, false},
               {kSw, kSh, 0xFF2080FFu, true},
               {kSw, kSh, 0xFFFFFFFFu, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.drawnW) + " x " + std::to_string(c.drawnH));
    const frontend::ScaledPicture picture{
        reinterpret_cast<const uint8_t*>(source.data()), kSw * 4, kSw, kSh, c.drawnW, c.drawnH, c.tint, c.swap};
    const int pitch = c.drawnW * 4;
    std::vector<uint32_t> background(size_t(c.drawnW * c.drawnH));
    for (size_t i = 0; i < background.size(); ++i) background[i] = 0xFF000000u | uint32_t(i * 0x030507);
    std::vector<uint32_t> whole = background, single = background, part = background, narrow = background;
    frontend::BlendScaled(reinterpret_cast<uint8_t*>(whole.data()), pitch, picture, 0, 0, c.drawnW, c.drawnH);
    // Four at a time, as on a machine without AVX2, where this one has it.
    frontend::UseWideRows(false);
    frontend::BlendScaled(reinterpret_cast<uint8_t*>(narrow.data()), pitch, picture, 0, 0, c.drawnW, c.drawnH);
    frontend::UseWideRows(true);
    EXPECT_EQ(narrow, whole);
    for (int x = 0; x < c.drawnW; ++x)
      frontend::BlendScaled(reinterpret_cast<uint8_t*>(&single[x]), pitch, picture, x, 0, 1, c.drawnH);
    EXPECT_EQ(single, whole);
    const int px = c.drawnW / 3, py = c.drawnH / 2;  // the lower right, from an odd place
    frontend::BlendScaled(reinterpret_cast<uint8_t*>(&part[size_t(py * c.drawnW + px)]), pitch, picture, px, py,
                          c.drawnW - px, c.drawnH - py);
    for (int y = 0; y < c.drawnH; ++y)
      for (int x = 0; x < c.drawnW; ++x) {
        const size_t i = size_t(y * c.drawnW + x);
        ASSERT_EQ(part[i], x >= px && y >= py ? whole[i] : background[i]) << x << ", " << y;
      }
  }
}

}  // namespace
