// Draws the engine's draw list on an SDL renderer: textured triangles, text through SDL_ttf,
// clip rectangles. Used by the window and by the drawing benchmark (software renderer).
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "engine/drawlist.h"

struct SDL_Renderer;
struct SDL_Surface;

namespace frontend {

class SdlRenderer {
 public:
  // The game's face is Quicksand (Quicksand-Medium.ttf, Quicksand-Bold.ttf), DejaVu Sans
  // (DejaVuSans.ttf, DejaVuSans-Bold.ttf) when it is missing. `fontDir` is a folder holding
  // either (empty: the system's font folders). `warn` receives each problem once (the window passes the game's log).
  // `target` is the surface of a software renderer made with SDL_CreateSoftwareRenderer (a
  // window's software renderer is found without it): steady pictures and texts are then
  // blended straight into it.
  SdlRenderer(SDL_Renderer* renderer, std::string fontDir, std::function<void(const std::string&)> warn,
              SDL_Surface* target = nullptr);
  ~SdlRenderer();
  SdlRenderer(const SdlRenderer&) = delete;
  SdlRenderer& operator=(const SdlRenderer&) = delete;

  // Clears with the list's colour and draws its commands; does not present. `now` is a
  // clock in seconds that drives the cache sweeps (the other form uses a steady clock).
  void Draw(const engine::DrawList& list, double now);
  void Draw(const engine::DrawList& list);

  // The size in pixels a text takes as Draw renders it (0 x 0 without a font).
  engine::Vector2 MeasureText(const std::string& text, float fontPixels, bool bold, float wrapWidth);

  // Cache sizes, for tests and the benchmark.
  size_t cachedTextures() const;
  size_t cachedTexts() const;
  size_t cachedFonts() const;   // fonts open in the process, shared by every renderer
  // Closes those fonts, to be opened again when next drawn with: the glyphs are then rendered
  // anew, as on the first screen after the game starts (for measuring that screen).
  static void CloseSharedFonts();
  size_t cachedCopies() const;  // drawn-size copies made
  bool hasFont() const;
  // The file drawn for regular text (empty when there is none).
  const std::string& regularFontPath() const;
  // The file text of that weight is drawn with, from `fontDir` as the constructor takes it
  // (the other weight of the same face when only that one is there; empty: none).
  static std::string FontFile(const std::string& fontDir, bool bold);
  // Copies at drawn size and colour (on by default); off draws every picture and text scaled
  // and tinted as it goes, the reference the copies are checked against.
  void SetDrawnSizeCopies(bool on);

  // Cached things unused for this long are freed (textures only once nothing holds them).
  static constexpr double kSweepSeconds = 2.0;
  static constexpr double kTextIdleSeconds = 3.0;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace frontend
