// The SDL renderer's shapes: clip rectangles, triangles (a rectangle among them goes as a copy
// or a fill), and drawing copies and fills straight into a software renderer's surface (blend.h).
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "frontend/sdl/blend.h"
#include "frontend/sdl/renderer_impl.h"

namespace frontend {

// False when the clip leaves nothing visible (an empty rectangle would switch clipping off).
bool SdlRenderer::Impl::ApplyClip(const engine::ClipRect& clip) {
  if (!clip.enabled) {
    if (clipOn) SDL_RenderSetClipRect(renderer, nullptr);
    clipOn = false;
    return true;
  }
  int x0 = int(std::lround(clip.x)), y0 = int(std::lround(clip.y));
  int x1 = int(std::lround(clip.x + clip.w)), y1 = int(std::lround(clip.y + clip.h));
  if (x1 <= x0 || y1 <= y0) return false;
  SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
  if (!clipOn || !SDL_RectEquals(&r, &clipRect)) SDL_RenderSetClipRect(renderer, &r);
  clipOn = true;
  clipRect = r;
  return true;
}

bool SdlRenderer::Impl::RectOf(const engine::DrawCommand& c, size_t first, const platform::Texture* picture,
                               QuadRect& out) const {
  const int* ix = &c.indices[first];
  if (ix[3] != ix[0] || ix[4] != ix[2]) return false;
  const engine::DrawVertex* v[4] = {&c.vertices[ix[0]], &c.vertices[ix[1]], &c.vertices[ix[2]], &c.vertices[ix[5]]};
  float x0 = v[0]->position.x, x1 = x0, y0 = v[0]->position.y, y1 = y0;
  for (auto* p : v) {
    if (!(p->color == v[0]->color)) return false;
    x0 = std::min(x0, p->position.x);
    x1 = std::max(x1, p->position.x);
    y0 = std::min(y0, p->position.y);
    y1 = std::max(y1, p->position.y);
  }
  constexpr float kEps = 0.01f;
  auto same = [](float a, float b) { return std::fabs(a - b) < kEps; };
  float u0 = 0, u1 = 0, v0 = 0, v1 = 0;  // at the left, right, top and bottom edges
  int seen = 0;                          // one bit per corner
  for (auto* p : v) {
    bool left = same(p->position.x, x0), right = same(p->position.x, x1);
    bool top = same(p->position.y, y0), bottom = same(p->position.y, y1);
    if (left == right || top == bottom) return false;  // not on a corner, or a flat quad
    seen |= 1 << ((left ? 0 : 1) + (top ? 0 : 2));
    (left ? u0 : u1) = p->uv.x;
    (top ? v0 : v1) = p->uv.y;
  }
  if (seen != 0xF) return false;
  // Each corner must carry the coordinates of its two edges (a true rectangle of texture).
  for (auto* p : v) {
    bool left = same(p->position.x, x0), top = same(p->position.y, y0);
    if (!same(p->uv.x, left ? u0 : u1) || !same(p->uv.y, top ? v0 : v1)) return false;
  }
  out.color = detail::ToSdl(v[0]->color);
  out.dst = SDL_FRect{x0, y0, x1 - x0, y1 - y0};
  if (!picture) return true;
  const int tw = picture->width, th = picture->height;
  float sx0 = u0 * float(tw), sx1 = u1 * float(tw), sy0 = v0 * float(th), sy1 = v1 * float(th);
  auto whole = [](float t) { return std::fabs(t - std::round(t)) < 0.02f; };
  if (sx1 <= sx0 || sy1 <= sy0 || !whole(sx0) || !whole(sx1) || !whole(sy0) || !whole(sy1)) return false;
  out.src =
      SDL_Rect{int(std::lround(sx0)), int(std::lround(sy0)), int(std::lround(sx1 - sx0)), int(std::lround(sy1 - sy0))};
  return true;
}

void SdlRenderer::Impl::DrawRect(QuadRect q, TextureEntry* entry, const platform::Texture* source) {
  // SDL's software renderer cuts a rectangle's corner and its size to whole pixels apart, so
  // pieces that meet between pixels (a sliced picture's) can leave a seam between them: its
  // edges are rounded to pixels here instead, so neighbours share theirs.
  if (software) {
    const float x0 = std::round(q.dst.x), y0 = std::round(q.dst.y);
    const float x1 = std::round(q.dst.x + q.dst.w), y1 = std::round(q.dst.y + q.dst.h);
    q.dst = SDL_FRect{x0, y0, x1 - x0, y1 - y0};
    if (entry && (q.dst.w <= 0 || q.dst.h <= 0)) return;  // under half a pixel
  }
  if (!entry && target) {
    // Whole pixels as SDL's software renderer takes them: truncated, at least one wide.
    FillOnTarget(SDL_Rect{int(q.dst.x), int(q.dst.y), std::max(int(q.dst.w), 1), std::max(int(q.dst.h), 1)}, q.color,
                 clipOn);
    return;
  }
  if (!entry) {
    // An opaque fill is a plain copy, much cheaper than blending every pixel in software.
    SDL_SetRenderDrawBlendMode(renderer, q.color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, q.color.r, q.color.g, q.color.b, q.color.a);
    SDL_RenderFillRectF(renderer, &q.dst);
    return;
  }
  int w = int(std::lround(q.dst.w)), h = int(std::lround(q.dst.h));
  if (std::fabs(q.dst.w - float(w)) < 0.01f && std::fabs(q.dst.h - float(h)) < 0.01f) {
    CopyKey key{source->id, q.src.x, q.src.y, q.src.w, q.src.h, w, h, Packed(q.color)};
    SDL_Surface* wrapped = nullptr;
    CopyEntry* copy = CopyFor(key, [&]() -> SDL_Surface* {
      wrapped = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(source->rgba.data()), source->width,
                                                   source->height, 32, source->width * 4, SDL_PIXELFORMAT_RGBA32);
      return wrapped;
    });
    if (wrapped) SDL_FreeSurface(wrapped);
    if (copy) {
      DrawCopy(*copy, q.dst.x, q.dst.y);
      return;
    }
    // A size or colour that changes every frame (a tween): scaled and tinted on its way into
    // the target. Edges are whole pixels here (rounded above).
    const SDL_Rect to{int(q.dst.x), int(q.dst.y), w, h};
    if (ScaledOnTarget(source->rgba.data(), source->width * 4, q.src, to, q.color)) return;
  }
  SDL_Texture* texture = Uploaded(*entry, *source);
  if (!texture) return;
  SDL_SetTextureColorMod(texture, q.color.r, q.color.g, q.color.b);
  SDL_SetTextureAlphaMod(texture, q.color.a);
  SDL_RenderCopyF(renderer, texture, &q.src, &q.dst);
}

void SdlRenderer::Impl::DrawTriangles(const engine::DrawCommand& c) {
  if (c.indices.empty() || c.vertices.empty()) return;
  const int count = int(c.vertices.size());
  bool valid = c.indices.size() % 3 == 0;
  for (int i : c.indices) valid = valid && i >= 0 && i < count;
  if (!valid) {
    WarnOnce("A shape with broken triangle indices is not drawn");
    return;
  }
  TextureEntry* picture = nullptr;
  if (c.texture && !(picture = PictureFor(c.texture))) return;
  // Rectangles go as copies, whatever is left (rotated, tinted per corner) as triangles,
  // in the command's own order.
  std::vector<int>& rest = leftover;
  rest.clear();
  bool verticesReady = false;
  auto flush = [&] {
    if (rest.empty()) return;
    if (!verticesReady) {
      vertices.resize(c.vertices.size());
      for (size_t i = 0; i < c.vertices.size(); ++i) {
        const engine::DrawVertex& v = c.vertices[i];
        vertices[i] = SDL_Vertex{{v.position.x, v.position.y}, detail::ToSdl(v.color), {v.uv.x, v.uv.y}};
      }
      verticesReady = true;
    }
    SDL_Texture* texture = picture ? Uploaded(*picture, *c.texture) : nullptr;
    if (picture && !texture) {
      rest.clear();
      return;
    }
    if (texture) {
      SDL_SetTextureColorMod(texture, 255, 255, 255);
      SDL_SetTextureAlphaMod(texture, 255);
    } else {
      SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    }
    if (SDL_RenderGeometry(renderer, texture, vertices.data(), count, rest.data(), int(rest.size())) != 0)
      WarnOnce(std::string("SDL cannot draw triangles: ") + SDL_GetError());
    rest.clear();
  };
  for (size_t i = 0; i < c.indices.size(); i += 6) {
    size_t end = std::min(i + 6, c.indices.size());
    QuadRect q;
    if (end == i + 6 && RectOf(c, i, c.texture.get(), q)) {
      flush();
      DrawRect(q, picture, c.texture.get());
    } else {
      rest.insert(rest.end(), c.indices.begin() + long(i), c.indices.begin() + long(end));
    }
  }
  flush();
}

// Draws a copy with its top-left corner at (x, y).
void SdlRenderer::Impl::DrawCopy(CopyEntry& e, float x, float y) {
  const float left = x + float(e.inked.x), top = y + float(e.inked.y);
  if (e.pixels && target && e.pixels->format->format == copyFormat) {
    DrawOnTarget(e, left, top);
    return;
  }
  if (!e.texture && e.pixels) {  // the target went away (or changed layout): through the renderer
    e.texture = SDL_CreateTextureFromSurface(renderer, e.pixels);
    if (!e.texture) return;
    SDL_SetTextureBlendMode(e.texture, e.opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  }
  SDL_FRect dst{left, top, float(e.inked.w), float(e.inked.h)};
  SDL_RenderCopyF(renderer, e.texture, nullptr, &dst);
}

// The copy blended (or, opaque, copied) into the target at (left, top); positions are
// truncated to whole pixels as SDL's software renderer does.
void SdlRenderer::Impl::DrawOnTarget(const CopyEntry& e, float left, float top) {
  const SDL_Rect to{int(left), int(top), e.pixels->w, e.pixels->h};
  OnTarget(to, clipOn, [&](uint8_t* dst, const SDL_Rect& shown) {
    const uint8_t* src = static_cast<const uint8_t*>(e.pixels->pixels) + ptrdiff_t(shown.y - to.y) * e.pixels->pitch +
                         ptrdiff_t(shown.x - to.x) * 4;
    if (e.opaque)
      CopyPixels(dst, target->pitch, src, e.pixels->pitch, shown.w, shown.h);
    else
      BlendOver(dst, target->pitch, src, e.pixels->pitch, shown.w, shown.h);
  });
}

// A rectangle of one colour on the target: filled when opaque, blended otherwise.
void SdlRenderer::Impl::FillOnTarget(const SDL_Rect& rect, SDL_Color c, bool clipped) {
  const SDL_PixelFormat* f = target->format;
  const uint32_t colour =
      uint32_t(c.r) << f->Rshift | uint32_t(c.g) << f->Gshift | uint32_t(c.b) << f->Bshift | uint32_t(c.a) << 24;
  OnTarget(rect, clipped,
           [&](uint8_t* dst, const SDL_Rect& shown) { BlendFill(dst, target->pitch, shown.w, shown.h, colour); });
}

// Draws the rectangle `from` of RGBA pixels (rows `pitch` bytes apart) scaled to `to` and tinted,
// straight into the target; false when it must go through SDL (no target at hand).
bool SdlRenderer::Impl::ScaledOnTarget(const uint8_t* pixels, int pitch, const SDL_Rect& from, const SDL_Rect& to,
                                       SDL_Color tint) {
  if (!target || SDL_BYTEORDER != SDL_LIL_ENDIAN || from.w <= 0 || from.h <= 0 || to.w <= 0 || to.h <= 0) return false;
  const SDL_PixelFormat* f = target->format;
  ScaledPicture picture{pixels + ptrdiff_t(from.y) * pitch + ptrdiff_t(from.x) * 4,
                        pitch,
                        from.w,
                        from.h,
                        to.w,
                        to.h,
                        uint32_t(tint.r) << f->Rshift | uint32_t(tint.g) << f->Gshift | uint32_t(tint.b) << f->Bshift |
                            uint32_t(tint.a) << 24,
                        f->Rshift != 0};  // RGBA bytes hold red in the low byte
  OnTarget(to, clipOn, [&](uint8_t* dst, const SDL_Rect& shown) {
    BlendScaled(dst, target->pitch, picture, shown.x - to.x, shown.y - to.y, shown.w, shown.h);
  });
  return true;
}

// This frame's surface for drawing copies straight in: a software renderer's, drawn at a
// scale of one from its corner, 4 bytes a pixel with the colour in the low three bytes.
void SdlRenderer::Impl::FindTarget() {
  target = nullptr;
  if (!software || !copiesOn) return;
  SDL_Surface* s = givenTarget;
  if (!s) {
    SDL_Window* window = SDL_RenderGetWindow(renderer);
    s = window ? SDL_GetWindowSurface(window) : nullptr;
  }
  float sx = 1, sy = 1;
  SDL_Rect view{};
  SDL_RenderGetScale(renderer, &sx, &sy);
  SDL_RenderGetViewport(renderer, &view);
  if (!s || sx != 1 || sy != 1 || view.x != 0 || view.y != 0) return;
  const SDL_PixelFormat* f = s->format;
  if (f->BytesPerPixel != 4 || (f->Amask != 0 && f->Amask != 0xFF000000u) ||
      (f->Rmask | f->Gmask | f->Bmask) != 0x00FFFFFFu)
    return;
  Uint32 layout = SDL_MasksToPixelFormatEnum(32, f->Rmask, f->Gmask, f->Bmask, 0xFF000000u);
  if (layout == SDL_PIXELFORMAT_UNKNOWN) return;
  if (layout != copyFormat) {  // a new layout (first frame, or another screen): copies start afresh
    for (auto& [key, e] : copies) FreeCopy(e);
    copies.clear();
    copyFormat = layout;
  }
  target = s;
}

}  // namespace frontend
