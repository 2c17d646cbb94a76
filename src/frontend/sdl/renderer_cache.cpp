// The SDL renderer's caches: textures made from the engine's pictures, drawn-size copies of
// pictures and texts, and the sweeps that free what is no longer drawn.
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>

#include "frontend/sdl/renderer_impl.h"

namespace frontend {

// Scales `src` (an RGBA32 surface's rectangle) to w x h with SDL's own linear filter and applies
// the tint as SDL's modulation does (c * m / 255), so drawing the copy 1:1 gives the pixels a
// scaled, tinted draw would.
SDL_Surface* MakeCopy(SDL_Surface* src, const SDL_Rect& from, int w, int h, SDL_Color tint) {
  SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!out) return nullptr;
  SDL_Rect f = from;
  if (from.w == w && from.h == h) {
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(src, &f, out, nullptr);
  } else if (SDL_SoftStretchLinear(src, &f, out, nullptr) != 0) {
    SDL_FreeSurface(out);
    return nullptr;
  }
  if (tint.r != 255 || tint.g != 255 || tint.b != 255 || tint.a != 255) {
    for (int y = 0; y < h; ++y) {
      Uint8* p = static_cast<Uint8*>(out->pixels) + size_t(y) * size_t(out->pitch);
      for (int x = 0; x < w; ++x, p += 4) {
        p[0] = Uint8(p[0] * tint.r / 255);
        p[1] = Uint8(p[1] * tint.g / 255);
        p[2] = Uint8(p[2] * tint.b / 255);
        p[3] = Uint8(p[3] * tint.a / 255);
      }
    }
  }
  return out;
}

SdlRenderer::Impl::TextureEntry* SdlRenderer::Impl::PictureFor(const platform::TexturePtr& t) {
  auto it = textures.find(t->id);
  if (it != textures.end() && it->second.raw == t.get() && !it->second.source.expired())
    return it->second.drawable ? &it->second : nullptr;
  if (it != textures.end()) {  // the id came back with another picture: start afresh
    if (it->second.texture) SDL_DestroyTexture(it->second.texture);
    DropCopiesOf(it->first);
    textures.erase(it);
  }
  TextureEntry e{t, t.get()};
  e.drawable = t->width > 0 && t->height > 0 && t->rgba.size() == size_t(t->width) * size_t(t->height) * 4;
  if (!e.drawable) WarnOnce("The picture \"" + t->name + "\" has no pixels to draw");
  TextureEntry& stored = textures[t->id] = e;
  return stored.drawable ? &stored : nullptr;
}

// The picture as an SDL texture, uploaded on first use (null: it cannot be made, warned once).
SDL_Texture* SdlRenderer::Impl::Uploaded(TextureEntry& e, const platform::Texture& t) {
  if (e.texture || e.uploadFailed) return e.texture;
  e.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, t.width, t.height);
  if (!e.texture) {
    e.uploadFailed = true;
    WarnOnce("The picture \"" + t.name + "\" (" + std::to_string(t.width) + " x " + std::to_string(t.height) +
             ") cannot be drawn: " + SDL_GetError());
    return nullptr;
  }
  SDL_UpdateTexture(e.texture, nullptr, t.rgba.data(), t.width * 4);
  SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(e.texture, SDL_ScaleModeLinear);
  return e.texture;
}

// The text's white rendering as an SDL texture, made on first use (null: it cannot be made).
SDL_Texture* SdlRenderer::Impl::TextTexture(TextEntry& e) {
  if (e.texture || !e.surface || e.uploadFailed) return e.texture;
  e.texture = SDL_CreateTextureFromSurface(renderer, e.surface);
  if (!e.texture) {
    e.uploadFailed = true;
    WarnOnce("A text of " + std::to_string(e.width) + " x " + std::to_string(e.height) +
             " pixels cannot be drawn: " + SDL_GetError());
    return nullptr;
  }
  SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(e.texture, SDL_ScaleModeLinear);
  return e.texture;
}

void SdlRenderer::Impl::DropCopiesOf(uint64_t id) {
  for (auto it = copies.begin(); it != copies.end();) {
    if (it->first.texture == id) {
      FreeCopy(it->second);
      it = copies.erase(it);
    } else {
      ++it;
    }
  }
}

void SdlRenderer::Impl::Sweep(double now) {
  // Copies not drawn for a sweep's length go first (about kSweepSeconds of frames at 60 a second).
  for (auto it = copies.begin(); it != copies.end();) {
    if (frame - it->second.lastFrame > int64_t(kSweepSeconds * 60)) {
      FreeCopy(it->second);
      it = copies.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = textures.begin(); it != textures.end();) {
    if (it->second.source.expired()) {
      if (it->second.texture) SDL_DestroyTexture(it->second.texture);
      DropCopiesOf(it->first);
      it = textures.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = texts.begin(); it != texts.end();) {
    if (now - it->second.lastUsed > kTextIdleSeconds) {
      DropCopiesOf(it->second.serial);
      FreeText(it->second);
      it = texts.erase(it);
    } else {
      ++it;
    }
  }
  lastSweep = now;
}

// The copy of `from` of `source` at w x h and `tint`, once it was asked for on the previous
// frame too (a size or colour that changes every frame, as in a tween, is drawn directly);
// null: draw directly. `pixels` gives the source surface when the copy must be made. The copy
// keeps only its inked part, and one with no see-through pixel is drawn without blending.
SdlRenderer::Impl::CopyEntry* SdlRenderer::Impl::CopyFor(const CopyKey& key,
                                                         const std::function<SDL_Surface*()>& pixels) {
  if (!copiesOn || key.w <= 0 || key.h <= 0) return nullptr;
  auto [it, fresh] = copies.try_emplace(key);
  CopyEntry& e = it->second;
  bool steady = !fresh && e.lastFrame == frame - 1;
  if (e.lastFrame != frame) e.lastFrame = frame;
  if (e.texture || e.pixels) return &e;
  if (e.failed || !steady) return nullptr;
  SDL_Surface* src = pixels();
  SDL_Rect from{key.sx, key.sy, key.sw, key.sh};
  SDL_Color tint{Uint8(key.tint >> 24), Uint8(key.tint >> 16), Uint8(key.tint >> 8), Uint8(key.tint)};
  SDL_Surface* made = src ? MakeCopy(src, from, key.w, key.h, tint) : nullptr;
  if (made) {
    bool opaque = false;
    e.inked = Inked(made, opaque);
    if (e.inked.w > 0) {
      SDL_Surface* part = SDL_CreateRGBSurfaceWithFormat(0, e.inked.w, e.inked.h, 32, SDL_PIXELFORMAT_RGBA32);
      e.opaque = opaque;
      if (part) {
        SDL_SetSurfaceBlendMode(made, SDL_BLENDMODE_NONE);
        SDL_BlitSurface(made, &e.inked, part, nullptr);
        if (target) {
          e.pixels = SDL_ConvertSurfaceFormat(part, copyFormat, 0);
        } else {
          e.texture = SDL_CreateTextureFromSurface(renderer, part);
        }
        SDL_FreeSurface(part);
      }
      if (e.texture) SDL_SetTextureBlendMode(e.texture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    }
    SDL_FreeSurface(made);
  }
  if (!e.texture && !e.pixels) {
    e.failed = true;  // nothing inked, or it could not be made: drawn directly from now on
    return nullptr;
  }
  return &e;
}

// The box around the pixels with any alpha, and whether every pixel in it is opaque.
SDL_Rect SdlRenderer::Impl::Inked(SDL_Surface* s, bool& opaque) {
  int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
  for (int y = 0; y < s->h; ++y) {
    const Uint8* p = static_cast<const Uint8*>(s->pixels) + size_t(y) * size_t(s->pitch);
    for (int x = 0; x < s->w; ++x)
      if (p[x * 4 + 3]) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  }
  if (x1 < 0) return SDL_Rect{0, 0, 0, 0};
  opaque = true;
  for (int y = y0; y <= y1 && opaque; ++y) {
    const Uint8* p = static_cast<const Uint8*>(s->pixels) + size_t(y) * size_t(s->pitch);
    for (int x = x0; x <= x1; ++x)
      if (p[x * 4 + 3] != 255) {
        opaque = false;
        break;
      }
  }
  return SDL_Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace frontend
