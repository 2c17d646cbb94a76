// The SDL renderer's text: fonts opened per size and weight, texts rendered white by SDL_ttf
// once and tinted when drawn, and the measuring the layout asks for.
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "frontend/sdl/renderer_impl.h"

namespace frontend {

namespace {

constexpr int kMaxFontPixels = 512;

// The fonts opened so far, shared by every renderer of the process and kept across screens. A
// font holds the glyphs SDL_ttf has rendered with it, and FreeType's hinting of a glyph is
// most of what a new text costs: kept, a new screen's texts are made of glyphs rendered once,
// not again for every screen (or every renderer). At most kFontsKept sizes and weights, the
// one used longest ago closed first. Drawing is on one thread: the store is not locked.
class FontStore {
 public:
  static constexpr size_t kFontsKept = 16;

  static FontStore& Get() {
    static FontStore* store = new FontStore;  // never destroyed: fonts may be asked for at exit
    return *store;
  }

  // The face at `path` at `pixels`; null with `error` set when it cannot be opened (tried
  // again once it has been closed to make room).
  TTF_Font* Font(const std::string& path, int pixels, std::string& error) {
    // SDL_ttf counts its starts: the store's own keeps FreeType up while it holds fonts, when
    // every renderer has gone.
    if (!started_) started_ = TTF_Init() == 0;
    const auto key = std::make_pair(path, pixels);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
      if (fonts_.size() >= kFontsKept) CloseOldest();
      // Each size opens the face from its bytes in memory, read once: from the file, FreeType
      // seeks and reads for every table of every size.
      std::vector<char>& bytes = faces_[path];
      if (bytes.empty()) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      SDL_RWops* rw = bytes.empty() ? nullptr : SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
      Entry e{rw ? TTF_OpenFontRW(rw, 1, pixels) : nullptr, 0, {}};
      if (!e.font) e.error = rw ? TTF_GetError() : "it cannot be read";
      it = fonts_.emplace(key, std::move(e)).first;
    }
    it->second.used = ++clock_;
    error = it->second.error;
    return it->second.font;
  }
  size_t size() const { return fonts_.size(); }
  void CloseAll() {
    while (!fonts_.empty()) CloseOldest();
  }

 private:
  struct Entry {
    TTF_Font* font;
    uint64_t used;
    std::string error;
  };
  void CloseOldest() {
    auto oldest = fonts_.begin();
    for (auto it = fonts_.begin(); it != fonts_.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    if (oldest->second.font) TTF_CloseFont(oldest->second.font);
    fonts_.erase(oldest);
  }
  bool started_ = false;
  uint64_t clock_ = 0;
  std::map<std::pair<std::string, int>, Entry> fonts_;
  std::map<std::string, std::vector<char>> faces_;  // the font files' bytes, by path
};

}  // namespace

TTF_Font* SdlRenderer::Impl::FontFor(int pixels, bool bold) {
  const std::string& path = bold ? boldPath : regularPath;
  std::string error;
  TTF_Font* font = FontStore::Get().Font(path, pixels, error);
  if (!font) WarnOnce("The font " + path + " cannot be opened: " + error);
  return font;
}

size_t SdlRenderer::cachedFonts() const { return FontStore::Get().size(); }
void SdlRenderer::CloseSharedFonts() { FontStore::Get().CloseAll(); }

SdlRenderer::Impl::TextEntry* SdlRenderer::Impl::RenderedText(const engine::DrawCommand& c, double now) {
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
  if (TTF_Font* font = FontFor(pixels, c.bold)) {
    SDL_Color white{255, 255, 255, 255};
    SDL_Surface* s = nullptr;
    // A text that fits on one line is rendered as one, tried first: SDL_ttf works out where a
    // wrapped text breaks by measuring it again at every word, most of the cost of a new screen's
    // texts.
    if (!multiLine) {
      s = TTF_RenderUTF8_Blended(font, c.text.c_str(), white);
      if (s && wrapWidth > 0 && s->w > wrapWidth) {
        SDL_FreeSurface(s);
        s = nullptr;
      } else {
        wrapWidth = 0;
      }
    }
    if (wrapWidth > 0 || multiLine) {
      TTF_SetFontWrappedAlign(font, c.hAlign == engine::HAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                    : c.hAlign == engine::HAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                        : TTF_WRAPPED_ALIGN_CENTER);
      s = TTF_RenderUTF8_Blended_Wrapped(font, c.text.c_str(), white, Uint32(wrapWidth));
    }
    if (s) {
      e.width = s->w;
      e.height = s->h;
      e.serial = nextTextSerial++;
      if (s->format->format == SDL_PIXELFORMAT_RGBA32) {
        e.surface = s;
      } else {
        e.surface = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(s);
      }
    }
  }
  return &(texts[key] = e);
}

void SdlRenderer::Impl::DrawText(const engine::DrawCommand& c, double now) {
  if (!ttfReady || c.text.empty() || c.fontPixels < 0.5f || c.color.a <= 0.001f) return;
  TextEntry* t = RenderedText(c, now);
  if (!t->surface) return;
  float w = float(t->width), h = float(t->height);
  float x = c.hAlign == engine::HAlign::Left    ? c.x
            : c.hAlign == engine::HAlign::Right ? c.x + c.w - w
                                                : c.x + (c.w - w) / 2;
  float y = c.vAlign == engine::VAlign::Top      ? c.y
            : c.vAlign == engine::VAlign::Bottom ? c.y + c.h - h
                                                 : c.y + (c.h - h) / 2;
  SDL_Color tint = detail::ToSdl(c.color);
  bool straight = std::fabs(c.rotationDegrees) < 0.01f;
  if (straight) {
    CopyKey key{t->serial, 0, 0, t->width, t->height, t->width, t->height, Packed(tint)};
    if (CopyEntry* copy = CopyFor(key, [t] { return t->surface; })) {
      DrawCopy(*copy, std::round(x), std::round(y));
      return;
    }
    // A text whose colour changes every frame (a fade): tinted on its way into the target.
    const SDL_Rect all{0, 0, t->width, t->height};
    const SDL_Rect to{int(std::round(x)), int(std::round(y)), t->width, t->height};
    if (ScaledOnTarget(static_cast<const uint8_t*>(t->surface->pixels), t->surface->pitch, all, to, tint)) return;
  }
  SDL_Texture* texture = TextTexture(*t);
  if (!texture) return;
  SDL_SetTextureColorMod(texture, tint.r, tint.g, tint.b);
  SDL_SetTextureAlphaMod(texture, tint.a);
  if (straight) {
    SDL_FRect dst{std::round(x), std::round(y), w, h};  // whole pixels keep glyphs sharp
    SDL_RenderCopyF(renderer, texture, nullptr, &dst);
  } else {
    // Whole pixels here too: SDL's software renderer truncates the corner and the centre apart.
    SDL_FRect dst{std::round(x), std::round(y), w, h};
    SDL_FPoint centre{c.x + c.w / 2 - dst.x, c.y + c.h / 2 - dst.y};
    SDL_RenderCopyExF(renderer, texture, nullptr, &dst, c.rotationDegrees, &centre, SDL_FLIP_NONE);
  }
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

}  // namespace frontend
