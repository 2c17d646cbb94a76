// The SDL renderer's own state and the helpers its source files share (renderer.cpp,
// renderer_cache.cpp, renderer_quads.cpp, renderer_text.cpp); nothing else includes it.
#pragma once
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "frontend/sdl/renderer.h"

namespace frontend {

namespace detail {

inline Uint8 Channel(float v) { return Uint8(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }

inline SDL_Color ToSdl(const engine::Color& c) { return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)}; }

}  // namespace detail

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
    bool drawable = false;  // the picture has its pixels (warned once otherwise)
    // Uploaded when SDL draws the picture: a software target is drawn from the picture's own
    // pixels, so most screens never need it. Null until then, or when it cannot be made.
    SDL_Texture* texture = nullptr;
    bool uploadFailed = false;
  };
  struct TextEntry {
    // Made when SDL draws the text (rotated, or with no target to draw on); null until then.
    SDL_Texture* texture = nullptr;
    SDL_Surface* surface = nullptr;  // the white rendering (null: nothing to draw)
    bool uploadFailed = false;
    uint64_t serial = 0;  // names this rendering in the copy cache
    int width = 0, height = 0;
    double lastUsed = 0;
  };

  // Two triangles (a, b, c) and (a, c, d) that make an axis-aligned rectangle of one colour,
  // with texture coordinates on whole texels and not mirrored, are drawn as a copy of a
  // texture rectangle (or a filled rectangle): far cheaper than triangles in software.
  struct QuadRect {
    SDL_FRect dst;
    SDL_Rect src;
    SDL_Color color;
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

  Impl(SDL_Renderer* r, std::string fontDir, std::function<void(const std::string&)> w, SDL_Surface* t);
  ~Impl();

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

  static uint32_t Packed(SDL_Color c) { return uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | c.a; }

  // Caches and their sweeps, drawn-size copies (renderer_cache.cpp)
  TextureEntry* PictureFor(const platform::TexturePtr& t);  // null: nothing to draw
  SDL_Texture* Uploaded(TextureEntry& e, const platform::Texture& t);
  SDL_Texture* TextTexture(TextEntry& e);
  void DropCopiesOf(uint64_t id);
  void Sweep(double now);
  CopyEntry* CopyFor(const CopyKey& key, const std::function<SDL_Surface*()>& pixels);
  static SDL_Rect Inked(SDL_Surface* s, bool& opaque);

  // Clip rectangles, triangles and rectangles, drawing straight into the target (renderer_quads.cpp)
  bool ApplyClip(const engine::ClipRect& clip);
  bool RectOf(const engine::DrawCommand& c, size_t first, const platform::Texture* picture, QuadRect& out) const;
  void DrawRect(QuadRect q, TextureEntry* entry, const platform::Texture* source);
  void DrawTriangles(const engine::DrawCommand& c);
  void DrawCopy(CopyEntry& e, float x, float y);
  void DrawOnTarget(const CopyEntry& e, float left, float top);
  void FillOnTarget(const SDL_Rect& rect, SDL_Color c, bool clipped);
  bool ScaledOnTarget(const uint8_t* pixels, int pitch, const SDL_Rect& from, const SDL_Rect& to, SDL_Color tint);
  void FindTarget();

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

  // Fonts and text (renderer_text.cpp)
  TTF_Font* FontFor(int pixels, bool bold);  // from the fonts every renderer shares
  TextEntry* RenderedText(const engine::DrawCommand& c, double now);
  void DrawText(const engine::DrawCommand& c, double now);

  // A frame (renderer.cpp)
  bool CoversScreen(const engine::DrawList& list) const;
};

}  // namespace frontend
