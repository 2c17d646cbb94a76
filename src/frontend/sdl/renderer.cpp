// SDL drawing of a draw list. Textures are made from the engine's RGBA pictures on first use
// and kept by texture id while the engine still holds the picture; text is rendered white by
// SDL_ttf once per text, size, wrap width and style, and tinted when drawn.
// Software renderers scale and tint every pixel of every draw, which is most of a frame's cost:
// a picture or text drawn the same way on two frames running gets a copy made at its drawn size
// and colour, which is then drawn 1:1 with no tint. On a software renderer whose surface is at
// hand, those copies are kept in the surface's own pixel layout and blended straight into it
// (blend.h), past SDL's one-pixel-at-a-time blitter.
//   1. caches (textures, fonts, rendered texts, drawn-size copies) and their sweeps
//   2. clip rectangles
//   3. triangles (rectangles as copies and fills)
//   4. text
#include "frontend/sdl/renderer.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "frontend/sdl/blend.h"

namespace frontend {

namespace {

// The game's own rounded face first, DejaVu when it is missing. A font folder from the
// settings is searched for both faces by file name; without one, the system's folders.
struct Face {
  const char* systemDir;
  const char* regular;
  const char* bold;
};
constexpr Face kFaces[] = {
    {"/usr/share/fonts/truetype/quicksand", "Quicksand-Medium.ttf", "Quicksand-Bold.ttf"},
    {"/usr/share/fonts/truetype/dejavu", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
};
constexpr int kMaxFontPixels = 512;

Uint8 Channel(float v) { return Uint8(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }

SDL_Color ToSdl(const engine::Color& c) { return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)}; }

}  // namespace

// A copy of a texture rectangle at its drawn size and tint.
struct CopyKey {
  uint64_t texture;    // texture id, or a text cache entry's serial
  int sx, sy, sw, sh;  // source rectangle
  int w, h;            // drawn size
  uint32_t tint;       // RGBA
  bool operator==(const CopyKey&) const = default;
};
struct CopyKeyHash {
  size_t operator()(const CopyKey& k) const {
    uint64_t h = k.texture * 0x9E3779B97F4A7C15ull;
    for (int v : {k.sx, k.sy, k.sw, k.sh, k.w, k.h, int(k.tint)}) h = (h ^ uint64_t(uint32_t(v))) * 0x100000001B3ull;
    return size_t(h);
  }
};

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

struct SdlRenderer::Impl {
  struct CopyEntry {
    SDL_Texture* texture = nullptr;  // null until drawn this way on two frames running
    // On a software target: the copy in the target's layout with alpha on top, blended into
    // the target directly (a texture is made from it only if that stops being possible).
    SDL_Surface* pixels = nullptr;
    bool opaque = false;
    SDL_Rect inked{};  // the part of the drawn size that is not fully transparent
    int64_t lastFrame = 0;
    bool failed = false;
  };
  struct TextureEntry {
    std::weak_ptr<platform::Texture> source;
    const platform::Texture* raw = nullptr;
    SDL_Texture* texture = nullptr;  // null: it could not be made (warned once)
  };
  struct TextEntry {
    SDL_Texture* texture = nullptr;  // null: nothing to draw (empty text or a failure)
    SDL_Surface* surface = nullptr;  // the white rendering, kept for tinted copies
    uint64_t serial = 0;             // names this rendering in the copy cache
    int width = 0, height = 0;
    double lastUsed = 0;
  };
  struct FontEntry {
    TTF_Font* font = nullptr;
    double lastUsed = 0;
  };

  SDL_Renderer* renderer;
  std::function<void(const std::string&)> warn;
  bool software = false;               // SDL's software renderer: its surface can be drawn on
  SDL_Surface* givenTarget = nullptr;  // the surface of a renderer made on one (SDL gives it not back)
  // This frame's surface to draw copies straight into (null: through the renderer) and the
  // layout their pixels take for it.
  SDL_Surface* target = nullptr;
  Uint32 copyFormat = SDL_PIXELFORMAT_UNKNOWN;
  std::set<std::string> warned;
  std::string regularPath, boldPath;  // empty when missing
  bool ttfReady = false;

  std::unordered_map<uint64_t, TextureEntry> textures;
  std::unordered_map<std::string, TextEntry> texts;
  std::map<int, FontEntry> fonts;  // key: pixels * 2 + bold
  std::unordered_map<CopyKey, CopyEntry, CopyKeyHash> copies;
  bool copiesOn = true;
  int64_t frame = 0;                     // Draw calls so far
  uint64_t nextTextSerial = 1ull << 63;  // apart from texture ids
  double lastSweep = 0;
  std::chrono::steady_clock::time_point born = std::chrono::steady_clock::now();

  bool clipOn = false;
  SDL_Rect clipRect{};
  std::vector<SDL_Vertex> vertices;  // reused between commands
  std::vector<int> leftover;

  Impl(SDL_Renderer* r, std::string fontDir, std::function<void(const std::string&)> w, SDL_Surface* t)
      : renderer(r), warn(std::move(w)), givenTarget(t) {
    SDL_RendererInfo info{};
    software = SDL_GetRendererInfo(r, &info) == 0 && info.name && strcmp(info.name, "software") == 0;
    regularPath = SdlRenderer::FontFile(fontDir, false);
    boldPath = SdlRenderer::FontFile(fontDir, true);
    if (regularPath.empty()) {
      std::string searched;
      for (const Face& face : kFaces)
        searched += (searched.empty() ? "" : ", ") + (fontDir.empty() ? std::string(face.systemDir) : fontDir) + "/" +
                    face.regular;
      WarnOnce("No font (" + searched + "): text is not drawn");
    } else if (TTF_Init() != 0) {
      WarnOnce(std::string("SDL_ttf cannot start (") + TTF_GetError() + "): text is not drawn");
    } else {
      ttfReady = true;
    }
  }

  ~Impl() {
    for (auto& [id, e] : textures)
      if (e.texture) SDL_DestroyTexture(e.texture);
    for (auto& [key, e] : texts) FreeText(e);
    for (auto& [key, e] : copies) FreeCopy(e);
    for (auto& [key, f] : fonts)
      if (f.font) TTF_CloseFont(f.font);
    if (ttfReady) TTF_Quit();
  }

  static void FreeCopy(CopyEntry& e) {
    if (e.texture) SDL_DestroyTexture(e.texture);
    if (e.pixels) SDL_FreeSurface(e.pixels);
    e.texture = nullptr;
    e.pixels = nullptr;
  }

  static void FreeText(TextEntry& e) {
    if (e.texture) SDL_DestroyTexture(e.texture);
    if (e.surface) SDL_FreeSurface(e.surface);
    e.texture = nullptr;
    e.surface = nullptr;
  }

  void WarnOnce(const std::string& text) {
    if (warned.insert(text).second && warn) warn(text);
  }

  // ---- 1. caches

  SDL_Texture* TextureFor(const platform::TexturePtr& t) {
    auto it = textures.find(t->id);
    if (it != textures.end() && it->second.raw == t.get() && !it->second.source.expired()) return it->second.texture;
    if (it != textures.end()) {  // the id came back with another picture: start afresh
      if (it->second.texture) SDL_DestroyTexture(it->second.texture);
      DropCopiesOf(it->first);
      textures.erase(it);
    }
    TextureEntry e{t, t.get(), nullptr};
    if (t->width <= 0 || t->height <= 0 || t->rgba.size() != size_t(t->width) * size_t(t->height) * 4) {
      WarnOnce("The picture \"" + t->name + "\" has no pixels to draw");
    } else if (!(e.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, t->width,
                                               t->height))) {
      WarnOnce("The picture \"" + t->name + "\" (" + std::to_string(t->width) + " x " + std::to_string(t->height) +
               ") cannot be drawn: " + SDL_GetError());
    } else {
      SDL_UpdateTexture(e.texture, nullptr, t->rgba.data(), t->width * 4);
      SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
      SDL_SetTextureScaleMode(e.texture, SDL_ScaleModeLinear);
    }
    textures[t->id] = e;
    return e.texture;
  }

  TTF_Font* FontFor(int pixels, bool bold, double now) {
    int key = pixels * 2 + (bold ? 1 : 0);
    auto it = fonts.find(key);
    if (it == fonts.end()) {
      const std::string& path = bold ? boldPath : regularPath;
      FontEntry f{TTF_OpenFont(path.c_str(), pixels), now};
      if (!f.font) WarnOnce("The font " + path + " cannot be opened: " + TTF_GetError());
      it = fonts.emplace(key, f).first;
    }
    it->second.lastUsed = now;
    return it->second.font;
  }

  void DropCopiesOf(uint64_t id) {
    for (auto it = copies.begin(); it != copies.end();) {
      if (it->first.texture == id) {
        FreeCopy(it->second);
        it = copies.erase(it);
      } else {
        ++it;
      }
    }
  }

  void Sweep(double now) {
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
    for (auto it = fonts.begin(); it != fonts.end();) {
      if (now - it->second.lastUsed > kTextIdleSeconds) {
        if (it->second.font) TTF_CloseFont(it->second.font);
        it = fonts.erase(it);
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
  CopyEntry* CopyFor(const CopyKey& key, const std::function<SDL_Surface*()>& pixels) {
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
  static SDL_Rect Inked(SDL_Surface* s, bool& opaque) {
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

  // Draws a copy with its top-left corner at (x, y).
  void DrawCopy(CopyEntry& e, float x, float y) {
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

  // Runs draw(dst, shown) on the part of `rect` on the target (cut to the clip rectangle when
  // `clipped`; a clear is not), dst pointing at its first pixel, once SDL has drawn what was
  // asked before.
  template <typename Draw>
  void OnTarget(const SDL_Rect& rect, bool clipped, Draw draw) {
    SDL_Rect bounds{0, 0, target->w, target->h}, shown;
    if (clipped && !SDL_IntersectRect(&bounds, &clipRect, &bounds)) return;
    if (!SDL_IntersectRect(&rect, &bounds, &shown)) return;
    SDL_RenderFlush(renderer);
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    draw(static_cast<uint8_t*>(target->pixels) + ptrdiff_t(shown.y) * target->pitch + ptrdiff_t(shown.x) * 4, shown);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  }

  // The copy blended (or, opaque, copied) into the target at (left, top); positions are
  // truncated to whole pixels as SDL's software renderer does.
  void DrawOnTarget(const CopyEntry& e, float left, float top) {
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
  void FillOnTarget(const SDL_Rect& rect, SDL_Color c, bool clipped) {
    const SDL_PixelFormat* f = target->format;
    const uint32_t colour =
        uint32_t(c.r) << f->Rshift | uint32_t(c.g) << f->Gshift | uint32_t(c.b) << f->Bshift | uint32_t(c.a) << 24;
    OnTarget(rect, clipped,
             [&](uint8_t* dst, const SDL_Rect& shown) { BlendFill(dst, target->pitch, shown.w, shown.h, colour); });
  }

  // This frame's surface for drawing copies straight in: a software renderer's, drawn at a
  // scale of one from its corner, 4 bytes a pixel with the colour in the low three bytes.
  void FindTarget() {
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

  static uint32_t Packed(SDL_Color c) { return uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | c.a; }

  // True when the list starts with an opaque plain rectangle over the whole output.
  bool CoversScreen(const engine::DrawList& list) const {
    if (list.commands.empty()) return false;
    const engine::DrawCommand& c = list.commands.front();
    if (c.kind != engine::DrawCommand::Kind::Triangles || c.texture || c.clip.enabled || c.indices.size() != 6 ||
        c.vertices.size() != 4)
      return false;
    QuadRect q;
    if (!RectOf(c, 0, nullptr, q) || q.color.a != 255) return false;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    return q.dst.x <= 0 && q.dst.y <= 0 && q.dst.x + q.dst.w >= float(w) && q.dst.y + q.dst.h >= float(h);
  }

  // ---- 2. clip rectangles

  // False when the clip leaves nothing visible (an empty rectangle would switch clipping off).
  bool ApplyClip(const engine::ClipRect& clip) {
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

  // ---- 3. triangles

  // Two triangles (a, b, c) and (a, c, d) that make an axis-aligned rectangle of one colour,
  // with texture coordinates on whole texels and not mirrored, are drawn as a copy of a
  // texture rectangle (or a filled rectangle): far cheaper than triangles in software.
  struct QuadRect {
    SDL_FRect dst;
    SDL_Rect src;
    SDL_Color color;
  };
  bool RectOf(const engine::DrawCommand& c, size_t first, SDL_Texture* texture, QuadRect& out) const {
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
    out.color = ToSdl(v[0]->color);
    out.dst = SDL_FRect{x0, y0, x1 - x0, y1 - y0};
    if (!texture) return true;
    int tw = 0, th = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
    float sx0 = u0 * float(tw), sx1 = u1 * float(tw), sy0 = v0 * float(th), sy1 = v1 * float(th);
    auto whole = [](float t) { return std::fabs(t - std::round(t)) < 0.02f; };
    if (sx1 <= sx0 || sy1 <= sy0 || !whole(sx0) || !whole(sx1) || !whole(sy0) || !whole(sy1)) return false;
    out.src = SDL_Rect{int(std::lround(sx0)), int(std::lround(sy0)), int(std::lround(sx1 - sx0)),
                       int(std::lround(sy1 - sy0))};
    return true;
  }

  void DrawRect(QuadRect q, SDL_Texture* texture, const platform::Texture* source) {
    // SDL's software renderer cuts a rectangle's corner and its size to whole pixels apart, so
    // pieces that meet between pixels (a sliced picture's) can leave a seam between them: its
    // edges are rounded to pixels here instead, so neighbours share theirs.
    if (software) {
      const float x0 = std::round(q.dst.x), y0 = std::round(q.dst.y);
      const float x1 = std::round(q.dst.x + q.dst.w), y1 = std::round(q.dst.y + q.dst.h);
      q.dst = SDL_FRect{x0, y0, x1 - x0, y1 - y0};
      if (texture && (q.dst.w <= 0 || q.dst.h <= 0)) return;  // under half a pixel
    }
    if (!texture && target) {
      // Whole pixels as SDL's software renderer takes them: truncated, at least one wide.
      FillOnTarget(SDL_Rect{int(q.dst.x), int(q.dst.y), std::max(int(q.dst.w), 1), std::max(int(q.dst.h), 1)}, q.color,
                   clipOn);
      return;
    }
    if (!texture) {
      // An opaque fill is a plain copy, much cheaper than blending every pixel in software.
      SDL_SetRenderDrawBlendMode(renderer, q.color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
      SDL_SetRenderDrawColor(renderer, q.color.r, q.color.g, q.color.b, q.color.a);
      SDL_RenderFillRectF(renderer, &q.dst);
      return;
    }
    int w = int(std::lround(q.dst.w)), h = int(std::lround(q.dst.h));
    if (source && std::fabs(q.dst.w - float(w)) < 0.01f && std::fabs(q.dst.h - float(h)) < 0.01f) {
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
    }
    SDL_SetTextureColorMod(texture, q.color.r, q.color.g, q.color.b);
    SDL_SetTextureAlphaMod(texture, q.color.a);
    SDL_RenderCopyF(renderer, texture, &q.src, &q.dst);
  }

  void DrawTriangles(const engine::DrawCommand& c) {
    if (c.indices.empty() || c.vertices.empty()) return;
    const int count = int(c.vertices.size());
    bool valid = c.indices.size() % 3 == 0;
    for (int i : c.indices) valid = valid && i >= 0 && i < count;
    if (!valid) {
      WarnOnce("A shape with broken triangle indices is not drawn");
      return;
    }
    SDL_Texture* texture = nullptr;
    if (c.texture && !(texture = TextureFor(c.texture))) return;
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
          vertices[i] = SDL_Vertex{{v.position.x, v.position.y}, ToSdl(v.color), {v.uv.x, v.uv.y}};
        }
        verticesReady = true;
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
      if (end == i + 6 && RectOf(c, i, texture, q)) {
        flush();
        DrawRect(q, texture, c.texture.get());
      } else {
        rest.insert(rest.end(), c.indices.begin() + long(i), c.indices.begin() + long(end));
      }
    }
    flush();
  }

  // ---- 4. text

  const TextEntry* RenderedText(const engine::DrawCommand& c, double now) {
    int pixels = std::min(kMaxFontPixels, int(std::lround(c.fontPixels)));
    bool multiLine = c.text.find('\n') != std::string::npos;
    int wrapWidth = c.wrap ? std::max(1, int(std::lround(c.w))) : 0;
    std::string key = c.text;
    key += '\0';
    key +=
        std::to_string(pixels) + (c.bold ? "b" : "r") + std::to_string(wrapWidth) + "a" + std::to_string(int(c.hAlign));
    auto it = texts.find(key);
    if (it != texts.end()) {
      it->second.lastUsed = now;
      return &it->second;
    }
    TextEntry e;
    e.lastUsed = now;
    if (TTF_Font* font = FontFor(pixels, c.bold, now)) {
      SDL_Color white{255, 255, 255, 255};
      SDL_Surface* s = nullptr;
      if (wrapWidth > 0 || multiLine) {
        TTF_SetFontWrappedAlign(font, c.hAlign == engine::HAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                      : c.hAlign == engine::HAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                          : TTF_WRAPPED_ALIGN_CENTER);
        s = TTF_RenderUTF8_Blended_Wrapped(font, c.text.c_str(), white, Uint32(wrapWidth));
      } else {
        s = TTF_RenderUTF8_Blended(font, c.text.c_str(), white);
      }
      if (s) {
        e.texture = SDL_CreateTextureFromSurface(renderer, s);
        e.width = s->w;
        e.height = s->h;
        e.serial = nextTextSerial++;
        if (s->format->format == SDL_PIXELFORMAT_RGBA32) {
          e.surface = s;
        } else {
          e.surface = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
          SDL_FreeSurface(s);
        }
        if (!e.texture) {
          WarnOnce("A text of " + std::to_string(e.width) + " x " + std::to_string(e.height) +
                   " pixels cannot be drawn: " + SDL_GetError());
        } else {
          SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
          SDL_SetTextureScaleMode(e.texture, SDL_ScaleModeLinear);
        }
      }
    }
    return &(texts[key] = e);
  }

  void DrawText(const engine::DrawCommand& c, double now) {
    if (!ttfReady || c.text.empty() || c.fontPixels < 0.5f || c.color.a <= 0.001f) return;
    const TextEntry* t = RenderedText(c, now);
    if (!t->texture) return;
    float w = float(t->width), h = float(t->height);
    float x = c.hAlign == engine::HAlign::Left    ? c.x
              : c.hAlign == engine::HAlign::Right ? c.x + c.w - w
                                                  : c.x + (c.w - w) / 2;
    float y = c.vAlign == engine::VAlign::Top      ? c.y
              : c.vAlign == engine::VAlign::Bottom ? c.y + c.h - h
                                                   : c.y + (c.h - h) / 2;
    SDL_Color tint = ToSdl(c.color);
    bool straight = std::fabs(c.rotationDegrees) < 0.01f;
    if (straight && t->surface) {
      CopyKey key{t->serial, 0, 0, t->width, t->height, t->width, t->height, Packed(tint)};
      if (CopyEntry* copy = CopyFor(key, [t] { return t->surface; })) {
        DrawCopy(*copy, std::round(x), std::round(y));
        return;
      }
    }
    SDL_SetTextureColorMod(t->texture, tint.r, tint.g, tint.b);
    SDL_SetTextureAlphaMod(t->texture, tint.a);
    if (straight) {
      SDL_FRect dst{std::round(x), std::round(y), w, h};  // whole pixels keep glyphs sharp
      SDL_RenderCopyF(renderer, t->texture, nullptr, &dst);
    } else {
      SDL_FRect dst{x, y, w, h};
      SDL_FPoint centre{c.x + c.w / 2 - x, c.y + c.h / 2 - y};
      SDL_RenderCopyExF(renderer, t->texture, nullptr, &dst, c.rotationDegrees, &centre, SDL_FLIP_NONE);
    }
  }
};

std::string SdlRenderer::FontFile(const std::string& fontDir, bool bold) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const Face& face : kFaces) {
    fs::path dir = fontDir.empty() ? fs::path(face.systemDir) : fs::path(fontDir);
    fs::path wanted = dir / (bold ? face.bold : face.regular), other = dir / (bold ? face.regular : face.bold);
    if (fs::is_regular_file(wanted, ec)) return wanted.string();
    if (fs::is_regular_file(other, ec)) return other.string();
  }
  return "";
}

SdlRenderer::SdlRenderer(SDL_Renderer* renderer, std::string fontDir, std::function<void(const std::string&)> warn,
                         SDL_Surface* target)
    : impl_(std::make_unique<Impl>(renderer, std::move(fontDir), std::move(warn), target)) {}

SdlRenderer::~SdlRenderer() = default;

void SdlRenderer::Draw(const engine::DrawList& list) {
  Draw(list, std::chrono::duration<double>(std::chrono::steady_clock::now() - impl_->born).count());
}

void SdlRenderer::Draw(const engine::DrawList& list, double now) {
  Impl& d = *impl_;
  ++d.frame;
  d.FindTarget();
  SDL_RenderSetClipRect(d.renderer, nullptr);
  d.clipOn = false;
  // A screen whose first command paints all of it opaquely needs no clearing first.
  if (!d.CoversScreen(list)) {
    SDL_Color clear = ToSdl(list.clearColor);
    clear.a = 255;
    if (d.target) {
      d.FillOnTarget(SDL_Rect{0, 0, d.target->w, d.target->h}, clear, false);
    } else {
      SDL_SetRenderDrawBlendMode(d.renderer, SDL_BLENDMODE_NONE);
      SDL_SetRenderDrawColor(d.renderer, clear.r, clear.g, clear.b, 255);
      SDL_RenderClear(d.renderer);
    }
  }
  for (const engine::DrawCommand& c : list.commands) {
    if (!d.ApplyClip(c.clip)) continue;
    if (c.kind == engine::DrawCommand::Kind::Triangles)
      d.DrawTriangles(c);
    else
      d.DrawText(c, now);
  }
  SDL_RenderSetClipRect(d.renderer, nullptr);
  d.clipOn = false;
  if (now - d.lastSweep >= kSweepSeconds) d.Sweep(now);
}

engine::Vector2 SdlRenderer::MeasureText(const std::string& text, float fontPixels, bool bold, float wrapWidth) {
  Impl& d = *impl_;
  if (!d.ttfReady || text.empty()) return {0, 0};
  engine::DrawCommand c;
  c.kind = engine::DrawCommand::Kind::Text;
  c.text = text;
  c.fontPixels = fontPixels;
  c.bold = bold;
  c.wrap = wrapWidth > 0;
  c.w = wrapWidth;
  c.hAlign = engine::HAlign::Left;
  double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - d.born).count();
  const Impl::TextEntry* t = d.RenderedText(c, now);  // the rendering Draw will use
  return {float(t->width), float(t->height)};
}

size_t SdlRenderer::cachedTextures() const { return impl_->textures.size(); }
size_t SdlRenderer::cachedTexts() const { return impl_->texts.size(); }
size_t SdlRenderer::cachedFonts() const { return impl_->fonts.size(); }
size_t SdlRenderer::cachedCopies() const {
  size_t n = 0;
  for (auto& [key, e] : impl_->copies) n += e.texture || e.pixels ? 1 : 0;
  return n;
}
void SdlRenderer::SetDrawnSizeCopies(bool on) {
  impl_->copiesOn = on;
  if (on) return;
  for (auto& [key, e] : impl_->copies) Impl::FreeCopy(e);
  impl_->copies.clear();
}
bool SdlRenderer::hasFont() const { return impl_->ttfReady; }
const std::string& SdlRenderer::regularFontPath() const { return impl_->regularPath; }

}  // namespace frontend
