// The SDL renderer's text: fonts opened per size and weight, texts rendered white by SDL_ttf
// once and tinted when drawn, and the measuring the layout asks for.
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/sdl/renderer_impl.h"

namespace frontend {

namespace {

constexpr int kMaxFontPixels = 512;

}  // namespace

TTF_Font* SdlRenderer::Impl::FontFor(int pixels, bool bold, double now) {
  int key = pixels * 2 + (bold ? 1 : 0);
  auto it = fonts.find(key);
  if (it == fonts.end()) {
    const std::string& path = bold ? boldPath : regularPath;
    // Each size opens the face from its bytes in memory, read once: from the file, FreeType
    // seeks and reads for every table of every size.
    std::vector<char>& bytes = faceBytes[path];
    if (bytes.empty()) {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    SDL_RWops* rw = bytes.empty() ? nullptr : SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    FontEntry f{rw ? TTF_OpenFontRW(rw, 1, pixels) : nullptr, now};
    if (!f.font) WarnOnce("The font " + path + " cannot be opened: " + (rw ? TTF_GetError() : "it cannot be read"));
    it = fonts.emplace(key, f).first;
  }
  it->second.lastUsed = now;
  return it->second.font;
}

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
  if (TTF_Font* font = FontFor(pixels, c.bold, now)) {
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
