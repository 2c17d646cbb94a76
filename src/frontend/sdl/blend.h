// Drawing 32-bit pixels straight into a software renderer's surface: a picture over what is
// there (alpha blending), scaled and tinted on the way when its size or colour changes every
// frame, and plain copies. SDL's own blitter tests and blends one pixel at a time; a scene is
// hundreds of such draws a frame, so this is the hot loop of a software-drawn screen.
#pragma once
#include <cstdint>

namespace frontend {

// Draws `src` over `dst`, w x h pixels of 4 bytes each, rows `srcPitch` and `dstPitch` bytes
// apart. The colour bytes are in the same order in both and the source's alpha is its top byte
// (bits 24-31). Each colour becomes (s * a + d * (255 - a)) / 255, rounded; the destination's
// top byte becomes the coverage of both, a + d * (255 - a) / 255, as SDL's blending gives it.
void BlendOver(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, int w, int h);

// A rectangle of a picture drawn at another size and tint, as SDL's software renderer draws a
// texture with linear scaling and colour modulation: sampled bilinearly (pixel centres mapped
// in 16.16 fixed point, weights of 1/128, clamped at the edges), each byte then times the
// tint's byte / 255 (rounded down), and blended as BlendOver does.
struct ScaledPicture {
  const uint8_t* pixels;  // the rectangle's first pixel: 4 bytes each, alpha in the top byte
  int pitch;              // bytes between its rows
  int w, h;               // the rectangle's size
  int drawnW, drawnH;     // the size it is drawn at
  uint32_t tint;          // in the destination's byte order, alpha on top
  bool swapRedBlue;       // the source's bytes 0 and 2 are the other way round from the destination's
};

// Draws the part of the drawn picture from (x, y), w x h pixels of it, with that part's first
// pixel at `dst`.
void BlendScaled(uint8_t* dst, int dstPitch, const ScaledPicture& picture, int x, int y, int w, int h);

// Scaled draws take eight pixels at a time where the machine has AVX2 (on by default); off,
// the four-at-a-time code, as on a machine without it (the tests compare the two). True when
// eight at a time is in use after the call.
bool UseWideRows(bool on);

// Copies w x h pixels of 4 bytes (an opaque picture needs no blending).
void CopyPixels(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, int w, int h);

// Fills w x h pixels with `colour`. Plain stores, unlike SDL's fill, whose stores bypass the
// cache: the pictures blended over a fill next read those pixels back.
void FillPixels(uint8_t* dst, int dstPitch, int w, int h, uint32_t colour);

// Draws one colour (alpha in its top byte) over w x h pixels, as BlendOver would a picture of it.
void BlendFill(uint8_t* dst, int dstPitch, int w, int h, uint32_t colour);

}  // namespace frontend
