// SDL drawing of a draw list. Textures are made from the engine's RGBA pictures on first use
// and kept by texture id while the engine still holds the picture; text is rendered white by
// SDL_ttf once per text, size, wrap width and style, and tinted when drawn.
// Software renderers scale and tint every pixel of every draw, which is most of a frame's cost:
// a picture or text drawn the same way on two frames running gets a copy made at its drawn size
// and colour, which is then drawn 1:1 with no tint. On a software renderer whose surface is at
// hand, those copies are kept in the surface's own pixel layout and blended straight into it
// (blend.h), past SDL's one-pixel-at-a-time blitter, and what changes every frame is scaled and
// tinted on its way in from the picture's own pixels; SDL textures are then made only for what
// SDL itself must draw (triangles, rotated text).
//   renderer.cpp        setting up, the fonts' files, a frame's Draw and the cache counts
//   renderer_cache.cpp  caches (textures, rendered texts, drawn-size copies) and their sweeps
//   renderer_quads.cpp  clip rectangles, triangles (rectangles as copies and fills), drawing
//                       straight into the target
//   renderer_text.cpp   fonts, text rendering and measuring
//   renderer_impl.h     the state and helpers they share
#include "frontend/sdl/renderer.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <string.h>

#include <chrono>
#include <filesystem>

#include "frontend/sdl/renderer_impl.h"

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

}  // namespace

SdlRenderer::Impl::Impl(SDL_Renderer* r, std::string fontDir, std::function<void(const std::string&)> w, SDL_Surface* t)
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

SdlRenderer::Impl::~Impl() {
  for (auto& [id, e] : textures)
    if (e.texture) SDL_DestroyTexture(e.texture);
  for (auto& [key, e] : texts) FreeText(e);
  for (auto& [key, e] : copies) FreeCopy(e);
  if (ttfReady) TTF_Quit();
}

// True when the list starts with an opaque plain rectangle over the whole output.
bool SdlRenderer::Impl::CoversScreen(const engine::DrawList& list) const {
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
    SDL_Color clear = detail::ToSdl(list.clearColor);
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

size_t SdlRenderer::cachedTextures() const { return impl_->textures.size(); }
size_t SdlRenderer::cachedTexts() const { return impl_->texts.size(); }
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
