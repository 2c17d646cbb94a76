// The window's renderer on SDL's software renderer: quads and their colours, clipping, broken
// shapes, the texture and text caches, text placement, wrapping and rotation, and the draws
// that go straight into the surface against what SDL draws.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frontend/sdl/renderer.h"
#include "frontend/sdl/screenshot.h"

namespace {

using engine::Color;
using engine::DrawCommand;
using engine::DrawList;

const Color kClear{0, 0, 0, 1};

struct Rgb {
  int r, g, b;
};

// A software renderer on a surface, the renderer under test (given the surface, as a window's
// software renderer is found, so steady copies and fills go straight into it), and the
// warnings it gave.
class Canvas {
 public:
  Canvas(int w, int h, std::string fontDir = "", Uint32 format = SDL_PIXELFORMAT_RGBA32) {
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format);
    sdl_ = SDL_CreateSoftwareRenderer(surface_);
    drawer = std::make_unique<frontend::SdlRenderer>(
        sdl_, fontDir, [this](const std::string& t) { warnings.push_back(t); }, surface_);
  }
  ~Canvas() {
    drawer.reset();
    SDL_DestroyRenderer(sdl_);
    SDL_FreeSurface(surface_);
  }
  // Draws the commands over the clear colour and reads the result back.
  void Draw(std::vector<DrawCommand> commands, double now = 0) {
    DrawList list;
    list.clearColor = kClear;
    list.commands = std::move(commands);
    drawer->Draw(list, now);
    std::string error;
    shot = frontend::ReadPixels(sdl_, &error);
    ASSERT_TRUE(shot) << error;
  }
  Rgb At(int x, int y) const {
    const uint8_t* p = &shot->rgba[(size_t(y) * size_t(shot->width) + size_t(x)) * 4];
    return {p[0], p[1], p[2]};
  }
  // The box around every pixel that is not the clear colour: {x0, y0, x1, y1}, or all -1.
  std::vector<int> Ink() const {
    int x0 = shot->width, y0 = shot->height, x1 = -1, y1 = -1;
    for (int y = 0; y < shot->height; ++y)
      for (int x = 0; x < shot->width; ++x) {
        Rgb p = At(x, y);
        if (p.r + p.g + p.b > 60) {
          x0 = std::min(x0, x);
          y0 = std::min(y0, y);
          x1 = std::max(x1, x);
          y1 = std::max(y1, y);
        }
      }
    if (x1 < 0) return {-1, -1, -1, -1};
    return {x0, y0, x1, y1};
  }

  std::unique_ptr<frontend::SdlRenderer> drawer;
  std::vector<std::string> warnings;
  platform::TexturePtr shot;

 private:
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* sdl_ = nullptr;
};

void ExpectColour(Rgb got, Rgb want, const std::string& where) {
  EXPECT_NEAR(got.r, want.r, 3) << where;
  EXPECT_NEAR(got.g, want.g, 3) << where;
  EXPECT_NEAR(got.b, want.b, 3) << where;
}

// What drawn-size copies show against drawing each time: a mean difference under half a
// level, and no channel off by more than 24 (an edge pixel, rounded the other way).
void ExpectSamePixels(const Canvas& reference, const Canvas& copied) {
  ASSERT_EQ(reference.shot->rgba.size(), copied.shot->rgba.size());
  double total = 0;
  int worst = 0;
  for (size_t i = 0; i < reference.shot->rgba.size(); ++i) {
    int d = std::abs(int(reference.shot->rgba[i]) - int(copied.shot->rgba[i]));
    total += d;
    worst = std::max(worst, d);
  }
  EXPECT_LT(total / double(reference.shot->rgba.size()), 0.5);
  EXPECT_LE(worst, 24);
}

// An axis-aligned quad laid out as the engine emits one (v down, corners in its order).
DrawCommand Quad(float x, float y, float w, float h, Color c, platform::TexturePtr texture = nullptr, float u0 = 0,
                 float v0 = 0, float u1 = 1, float v1 = 1) {
  DrawCommand cmd;
  cmd.texture = std::move(texture);
  cmd.vertices = {
      {{x, y + h}, {u0, v1}, c}, {{x, y}, {u0, v0}, c}, {{x + w, y}, {u1, v0}, c}, {{x + w, y + h}, {u1, v1}, c}};
  cmd.indices = {0, 1, 2, 0, 2, 3};
  return cmd;
}

// A 4 x 2 picture: red on the left half, blue on the right.
platform::TexturePtr RedBlue() {
  auto t = platform::SolidTexture(4, 2, 0xFF0000FF);
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x < 4; ++x) {
      uint8_t* p = &t->rgba[(size_t(y) * 4 + size_t(x)) * 4];
      p[0] = 0, p[1] = 0, p[2] = 255;
    }
  return t;
}

DrawCommand Label(const std::string& text, float x, float y, float w, float h,
                  engine::HAlign ha = engine::HAlign::Center, engine::VAlign va = engine::VAlign::Middle) {
  DrawCommand cmd;
  cmd.kind = DrawCommand::Kind::Text;
  cmd.text = text;
  cmd.x = x, cmd.y = y, cmd.w = w, cmd.h = h;
  cmd.fontPixels = 24;
  cmd.color = {1, 1, 1, 1};
  cmd.hAlign = ha;
  cmd.vAlign = va;
  return cmd;
}

TEST(SdlRenderer, QuadsTakeTheirColourAndTextureWhereTheyAre) {
  auto rotatedSquare = [] {  // a diamond inside (10..30, 10..30)
    DrawCommand cmd;
    Color c{0, 1, 0, 1};
    cmd.vertices = {{{20, 10}, {}, c}, {{30, 20}, {}, c}, {{20, 30}, {}, c}, {{10, 20}, {}, c}};
    cmd.indices = {0, 1, 2, 0, 2, 3};
    return cmd;
  };
  struct Probe {
    int x, y;
    Rgb colour;
  };
  struct Case {
    const char* name;
    DrawCommand command;
    std::vector<Probe> probes;
  } cases[] = {
      {"plain", Quad(10, 10, 20, 20, {1, 0, 0, 1}), {{20, 20, {255, 0, 0}}, {11, 11, {255, 0, 0}}}},
      {"half transparent over black", Quad(10, 10, 20, 20, {0, 0, 1, 0.5f}), {{20, 20, {0, 0, 128}}}},
      {"texture tinted by its vertices",
       Quad(10, 10, 20, 20, {0.5f, 1, 1, 1}, platform::SolidTexture(8, 8, 0xFFFFFFFF)),
       {{20, 20, {128, 255, 255}}}},
      {"right half of a texture",
       Quad(10, 10, 20, 20, {1, 1, 1, 1}, RedBlue(), 0.5f, 0, 1, 1),
       {{12, 20, {0, 0, 255}}, {28, 20, {0, 0, 255}}}},
      {"mirrored texture",
       Quad(10, 10, 20, 20, {1, 1, 1, 1}, RedBlue(), 1, 0, 0, 1),
       {{12, 20, {0, 0, 255}}, {28, 20, {255, 0, 0}}}},
      {"rotated quad", rotatedSquare(), {{20, 20, {0, 255, 0}}, {11, 11, {0, 0, 0}}}},
  };
  for (auto& c : cases) {
    Canvas canvas(40, 40);
    canvas.Draw({c.command});
    for (auto& p : c.probes) ExpectColour(canvas.At(p.x, p.y), p.colour, c.name);
    ExpectColour(canvas.At(5, 5), {0, 0, 0}, std::string(c.name) + ", outside");
    ExpectColour(canvas.At(35, 35), {0, 0, 0}, std::string(c.name) + ", outside");
    EXPECT_TRUE(canvas.warnings.empty()) << c.name;
  }
}

TEST(SdlRenderer, ClipRectanglesCutAndAnEmptyClipHidesTheCommand) {
  Canvas canvas(40, 40);
  DrawCommand clipped = Quad(0, 0, 40, 40, {1, 1, 1, 1});
  clipped.clip = {true, 10, 10, 10, 10};
  DrawCommand unclipped = Quad(30, 30, 10, 10, {0, 1, 0, 1});  // after it: clipping is off again
  canvas.Draw({clipped, unclipped});
  ExpectColour(canvas.At(15, 15), {255, 255, 255}, "inside the clip");
  ExpectColour(canvas.At(5, 5), {0, 0, 0}, "left of and above the clip");
  ExpectColour(canvas.At(25, 25), {0, 0, 0}, "right of and below the clip");
  ExpectColour(canvas.At(35, 35), {0, 255, 0}, "the next command, unclipped");

  for (engine::ClipRect empty : {engine::ClipRect{true, 10, 10, 0, 10}, engine::ClipRect{true, 10, 10, 10, 0.2f}}) {
    DrawCommand hidden = Quad(0, 0, 40, 40, {1, 1, 1, 1});
    hidden.clip = empty;
    canvas.Draw({hidden});
    EXPECT_EQ(canvas.Ink(), std::vector<int>({-1, -1, -1, -1}));
  }
}

TEST(SdlRenderer, BrokenShapesAndPicturesAreSkippedWithOneWarning) {
  Canvas canvas(40, 40);
  DrawCommand outOfRange = Quad(0, 0, 40, 40, {1, 1, 1, 1});
  outOfRange.indices[4] = 9;
  DrawCommand notTriangles = Quad(0, 0, 40, 40, {1, 1, 1, 1});
  notTriangles.indices.pop_back();
  auto noPixels = platform::SolidTexture(4, 4, 0xFFFFFFFF);
  noPixels->rgba.resize(7);
  noPixels->name = "torn";
  DrawCommand torn = Quad(0, 0, 40, 40, {1, 1, 1, 1}, noPixels);
  canvas.Draw({outOfRange, notTriangles, torn});
  canvas.Draw({outOfRange, notTriangles, torn});
  EXPECT_EQ(canvas.Ink(), std::vector<int>({-1, -1, -1, -1}));
  ASSERT_EQ(canvas.warnings.size(), 2u);
  EXPECT_NE(canvas.warnings[1].find("torn"), std::string::npos);
}

TEST(SdlRenderer, TexturesAreMadeOncePerPictureAndFreedWhenTheEngineLetsGo) {
  Canvas canvas(40, 40);
  auto kept = platform::SolidTexture(4, 4, 0xFF0000FF);
  auto dropped = platform::SolidTexture(4, 4, 0x00FF00FF);
  double now = 0;
  for (int frame = 0; frame < 3; ++frame, now += 0.5)
    canvas.Draw({Quad(0, 0, 20, 20, {1, 1, 1, 1}, kept), Quad(20, 0, 20, 20, {1, 1, 1, 1}, dropped)}, now);
  EXPECT_EQ(canvas.drawer->cachedTextures(), 2u);
  dropped.reset();
  canvas.Draw({Quad(0, 0, 20, 20, {1, 1, 1, 1}, kept)}, now + frontend::SdlRenderer::kSweepSeconds);
  EXPECT_EQ(canvas.drawer->cachedTextures(), 1u);

  // A new picture that reuses a freed picture's id is uploaded afresh, not shown as the old one.
  auto first = platform::SolidTexture(4, 4, 0xFF0000FF);
  uint64_t id = first->id;
  canvas.Draw({Quad(0, 0, 40, 40, {1, 1, 1, 1}, first)}, 100);
  first.reset();
  auto second = platform::SolidTexture(4, 4, 0x0000FFFF);
  second->id = id;
  canvas.Draw({Quad(0, 0, 40, 40, {1, 1, 1, 1}, second)}, 100.1);
  ExpectColour(canvas.At(20, 20), {0, 0, 255}, "the second picture");
}

TEST(SdlRenderer, TextSitsInItsBoxAsAligned) {
  using engine::HAlign;
  using engine::VAlign;
  struct Case {
    HAlign h;
    VAlign v;
  } cases[] = {{HAlign::Left, VAlign::Top}, {HAlign::Center, VAlign::Middle}, {HAlign::Right, VAlign::Bottom}};
  const float bx = 20, by = 10, bw = 200, bh = 80;
  for (auto& c : cases) {
    Canvas canvas(240, 100);
    ASSERT_TRUE(canvas.drawer->hasFont());
    canvas.Draw({Label("Hello", bx, by, bw, bh, c.h, c.v)});
    std::vector<int> ink = canvas.Ink();
    ASSERT_GE(ink[0], 0) << "no text drawn";
    std::string where = "alignment " + std::to_string(int(c.h)) + "/" + std::to_string(int(c.v));
    float cx = (ink[0] + ink[2]) / 2.f, cy = (ink[1] + ink[3]) / 2.f;
    if (c.h == HAlign::Left) EXPECT_LT(ink[0], bx + 6) << where;
    if (c.h == HAlign::Center) EXPECT_NEAR(cx, bx + bw / 2, 4) << where;
    if (c.h == HAlign::Right) EXPECT_GT(ink[2], bx + bw - 6) << where;
    if (c.v == VAlign::Top) EXPECT_LT(ink[1], by + 10) << where;
    if (c.v == VAlign::Middle) EXPECT_NEAR(cy, by + bh / 2, 6) << where;
    if (c.v == VAlign::Bottom) EXPECT_GT(ink[3], by + bh - 12) << where;
    EXPECT_GE(ink[0], bx - 1) << where;
    EXPECT_LE(ink[2], bx + bw + 1) << where;
  }
}

TEST(SdlRenderer, TextWrapsToItsBoxOnlyWhenAsked) {
  const std::string text = "several words that cannot fit on one line";
  Canvas canvas(400, 200);
  DrawCommand wrapped = Label(text, 10, 10, 120, 180, engine::HAlign::Left, engine::VAlign::Top);
  canvas.Draw({wrapped});
  std::vector<int> ink = canvas.Ink();
  EXPECT_LE(ink[2], 10 + 120 + 1);
  EXPECT_GT(ink[3] - ink[1], 3 * 24) << "more than three lines";

  DrawCommand single = wrapped;
  single.wrap = false;
  canvas.Draw({single});
  ink = canvas.Ink();
  EXPECT_GT(ink[2], 10 + 200);
  EXPECT_LT(ink[3] - ink[1], 2 * 24) << "one line";

  // Centred wrapped lines are centred one by one: the short last line starts further right.
  DrawCommand centred = Label("a very long first line\nend", 0, 0, 400, 200);
  centred.wrap = true;
  canvas.Draw({centred});
  int lastLineLeft = 400;
  for (int y = 100; y < 200; ++y)
    for (int x = 0; x < 400; ++x)
      if (canvas.At(x, y).r > 60) lastLineLeft = std::min(lastLineLeft, x);
  EXPECT_GT(lastLineLeft, canvas.Ink()[0] + 40);
}

TEST(SdlRenderer, RotatedTextTurnsAroundItsBoxCentre) {
  Canvas canvas(200, 200);
  DrawCommand label = Label("Sideways text", 20, 85, 160, 30);  // centred on (100, 100)
  canvas.Draw({label});
  std::vector<int> flat = canvas.Ink();
  float dx = (flat[0] + flat[2]) / 2.f - 100, dy = (flat[1] + flat[3]) / 2.f - 100;

  label.rotationDegrees = 90;  // clockwise on screen: (dx, dy) from the centre goes to (-dy, dx)
  canvas.Draw({label});
  std::vector<int> ink = canvas.Ink();
  EXPECT_NEAR(ink[3] - ink[1], flat[2] - flat[0], 2) << "its length now runs down";
  EXPECT_NEAR(ink[2] - ink[0], flat[3] - flat[1], 2);
  EXPECT_NEAR((ink[0] + ink[2]) / 2.f, 100 - dy, 1.5);
  EXPECT_NEAR((ink[1] + ink[3]) / 2.f, 100 + dx, 1.5);
}

TEST(SdlRenderer, RenderedTextIsKeptWhileUsedAndTintedWithoutRendering) {
  Canvas canvas(200, 60);
  DrawCommand label = Label("Score", 0, 0, 200, 60);
  canvas.Draw({label}, 0);
  label.color = {1, 0, 0, 1};
  canvas.Draw({label}, 0.1);
  EXPECT_EQ(canvas.drawer->cachedTexts(), 1u) << "a new colour is a tint, not a new text";
  std::vector<int> ink = canvas.Ink();
  Rgb red = canvas.At(0, 0);
  for (int y = ink[1]; y <= ink[3]; ++y)
    for (int x = ink[0]; x <= ink[2]; ++x)
      if (canvas.At(x, y).r > red.r) red = canvas.At(x, y);
  EXPECT_GT(red.r, 200);
  EXPECT_LT(red.g, 20);

  for (auto change : {+[](DrawCommand& c) { c.text = "Score 1"; }, +[](DrawCommand& c) { c.fontPixels = 30; },
                      +[](DrawCommand& c) { c.bold = true; }, +[](DrawCommand& c) { c.w = 150; }}) {
    size_t before = canvas.drawer->cachedTexts();
    DrawCommand changed = label;
    change(changed);
    canvas.Draw({changed}, 0.2);
    EXPECT_EQ(canvas.drawer->cachedTexts(), before + 1);
  }
  // Texts not drawn for a while are let go; the one still on screen stays.
  double later = 0.2 + frontend::SdlRenderer::kTextIdleSeconds + frontend::SdlRenderer::kSweepSeconds;
  for (double t = 0.3; t <= later; t += 0.5) canvas.Draw({label}, t);
  EXPECT_EQ(canvas.drawer->cachedTexts(), 1u);
}

// Fonts outlive the renderer and the screen that opened them, so their glyphs are rendered
// once; they are bounded, and a font closed to make room draws the same pixels when it is
// opened again.
TEST(SdlRenderer, FontsAreSharedBetweenRenderersBoundedAndDrawTheSameAfterReopening) {
  DrawCommand label = Label("Glyphs once", 0, 0, 200, 60);
  std::vector<uint8_t> first;
  {
    Canvas canvas(200, 60);
    canvas.Draw({label});
    first = canvas.shot->rgba;
  }
  const size_t open = [&] {
    Canvas canvas(200, 60);
    canvas.Draw({label});
    EXPECT_EQ(canvas.shot->rgba, first) << "a later renderer draws with the same font";
    return canvas.drawer->cachedFonts();
  }();
  EXPECT_GE(open, 1u);
  Canvas canvas(200, 60);
  for (int pixels = 8; pixels < 8 + 40; ++pixels) {
    DrawCommand other = label;
    other.fontPixels = float(pixels);
    canvas.Draw({other});
  }
  EXPECT_LE(canvas.drawer->cachedFonts(), 16u);
  canvas.Draw({label});
  EXPECT_EQ(canvas.shot->rgba, first);
  EXPECT_TRUE(canvas.warnings.empty());
}

// A 16 x 16 picture with colour ramps and an alpha ramp, see-through in its two left columns.
platform::TexturePtr Ramps() {
  auto t = platform::SolidTexture(16, 16, 0xFFFFFFFF);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = &t->rgba[(size_t(y) * 16 + size_t(x)) * 4];
      p[0] = uint8_t(x * 16), p[1] = uint8_t(255 - y * 16), p[2] = 128, p[3] = uint8_t(x < 2 ? 0 : y * 17);
    }
  return t;
}

// A picture or text whose size or colour changes every frame is never drawn the same way twice
// running, so it is scaled and tinted on its way into the surface; what that shows must be what
// SDL shows drawing it. Each case is one such draw over a background that shows blending, in
// both layouts a target comes in (the window's XRGB has red and blue the other way round).
TEST(SdlRenderer, ChangingDrawsScaledAndTintedIntoTheSurfaceShowWhatSdlShows) {
  auto ramps = Ramps();
  auto photo = RedBlue();
  auto column = platform::SolidTexture(1, 5, 0xFF8040C0);  // one pixel wide
  for (int y = 0; y < 5; ++y) column->rgba[size_t(y) * 4 + 1] = uint8_t(y * 60);
  auto clippedTo = [](DrawCommand c, engine::ClipRect clip) {
    c.clip = clip;
    return c;
  };
  DrawCommand fading = Label("Fading text", 0, 40, 120, 30);
  fading.color = {1, 0.6f, 0.3f, 0.55f};
  struct Case {
    const char* name;
    DrawCommand command;
  } cases[] = {
      {"up, tinted", Quad(3, 4, 83, 71, {1, 0.8f, 0.6f, 0.9f}, ramps)},
      {"up, not a whole factor", Quad(7, 9, 37, 29, {1, 1, 1, 1}, ramps)},
      {"down, tinted", Quad(10, 10, 11, 7, {0.5f, 1, 0.25f, 1}, ramps)},
      {"down in one direction, up in the other", Quad(5, 50, 9, 60, {1, 1, 1, 0.7f}, ramps)},
      {"part of a picture", Quad(60, 4, 45, 45, {1, 1, 1, 1}, ramps, 0.25f, 0.25f, 0.75f, 0.75f)},
      {"opaque, faded", Quad(20, 20, 70, 30, {1, 1, 1, 0.5f}, photo)},
      {"one pixel wide", Quad(30, 30, 13, 40, {1, 0.5f, 1, 1}, column)},
      {"same size, tinted", Quad(50, 50, 16, 16, {0.3f, 0.6f, 0.9f, 0.8f}, ramps)},
      // SDL scales only the part inside a clip, from whole source pixels, so a cut through a strongly
      // magnified picture shifts in SDL by up to half a source pixel; these are magnified less.
      {"clipped, magnified", clippedTo(Quad(20, 20, 40, 28, {1, 0.9f, 0.8f, 1}, ramps), {true, 30, 35, 21, 12})},
      {"clipped, shrunk", clippedTo(Quad(20, 20, 12, 9, {1, 0.9f, 0.8f, 0.6f}, ramps), {true, 24, 22, 5, 5})},
      {"partly off the left and top", Quad(-25, -18, 64, 50, {0.9f, 0.9f, 1, 0.8f}, ramps)},
      {"partly off the right and bottom", Quad(90, 85, 57, 49, {1, 1, 1, 1}, ramps)},
      {"a fading text", fading},
  };
  for (Uint32 format : {Uint32(SDL_PIXELFORMAT_RGBA32), Uint32(SDL_PIXELFORMAT_RGB888)})
    for (auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + SDL_GetPixelFormatName(format));
      std::vector<DrawCommand> scene = {Quad(0, 0, 120, 120, {1, 1, 1, 1}, RedBlue()), c.command};
      Canvas reference(120, 120, "", format), direct(120, 120, "", format);
      reference.drawer->SetDrawnSizeCopies(false);
      reference.Draw(scene);
      direct.Draw(scene);  // a first frame: nothing is steady yet
      EXPECT_EQ(direct.drawer->cachedCopies(), 0u);
      ExpectSamePixels(reference, direct);
      EXPECT_TRUE(direct.warnings.empty());
    }
}

// Pictures and texts drawn the same way frame after frame come from copies made at their drawn
// size and colour, blended straight into the surface; what they show must be what SDL shows
// scaling and tinting each draw. Both layouts a target comes in: RGBA bytes (the benchmark's
// surface) and a window's XRGB.
TEST(SdlRenderer, DrawnSizeCopiesShowTheSamePixelsAsDrawingEachTime) {
  auto gradient = Ramps();
  auto photo = RedBlue();
  DrawCommand tinted = Label("Tinted text", 0, 70, 120, 30);
  tinted.color = {1, 0.5f, 0.2f, 0.8f};
  DrawCommand clipped = Quad(20, 90, 60, 30, {1, 1, 1, 1}, gradient);
  clipped.clip = {true, 30, 95, 30, 15};
  std::vector<DrawCommand> scene = {
      Quad(0, 0, 120, 120, {0.1f, 0.2f, 0.3f, 1}),                              // opaque background
      Quad(3, 4, 50, 37, {1, 0.8f, 0.6f, 0.9f}, gradient),                      // scaled and tinted
      Quad(60, 4, 32, 32, {1, 1, 1, 1}, gradient, 0.25f, 0.25f, 0.75f, 0.75f),  // a part, scaled
      Quad(95, 4, 20, 10, {1, 1, 1, 1}, photo),                                 // opaque, scaled
      Label("White text", 0, 40, 120, 30),
      tinted,
      Quad(-10, 100, 30, 30, {1, 1, 1, 1}, gradient),  // partly off the surface
      clipped,                                         // cut by its clip
      Quad(50, 50, 60, 40, {0, 0, 0, 0.4f}),           // a see-through fill over all of it
  };
  for (Uint32 format : {Uint32(SDL_PIXELFORMAT_RGBA32), Uint32(SDL_PIXELFORMAT_RGB888)}) {
    SCOPED_TRACE(SDL_GetPixelFormatName(format));
    Canvas reference(120, 120, "", format), copied(120, 120, "", format);
    reference.drawer->SetDrawnSizeCopies(false);
    for (int frame = 0; frame < 3; ++frame) {
      reference.Draw(scene, frame / 60.0);
      copied.Draw(scene, frame / 60.0);
    }
    ASSERT_TRUE(copied.drawer->hasFont());
    EXPECT_EQ(reference.drawer->cachedCopies(), 0u);
    EXPECT_EQ(copied.drawer->cachedCopies(), 7u);  // every picture and text but the plain fills
    ExpectSamePixels(reference, copied);
    EXPECT_TRUE(copied.warnings.empty());
  }
}

TEST(SdlRenderer, WithoutFontsTextIsSkippedWithOneWarning) {
  Canvas canvas(100, 40, "/nonexistent/fonts");
  EXPECT_FALSE(canvas.drawer->hasFont());
  canvas.Draw({Label("Hello", 0, 0, 100, 40), Quad(0, 0, 10, 10, {1, 1, 1, 1})});
  canvas.Draw({Label("Hello", 0, 0, 100, 40)});
  ASSERT_EQ(canvas.warnings.size(), 1u);
  EXPECT_NE(canvas.warnings[0].find("/nonexistent/fonts"), std::string::npos);
}

// A copy with a large opaque block inside a see-through border (stored, not blended, four
// pixels at a time) over a background that shows blending, and one between pixels.
TEST(SdlRenderer, ACopyWithAnOpaqueBlockInsideASeeThroughBorderShowsTheSamePixels) {
  auto framed = platform::SolidTexture(40, 40, 0xFFFFFFFF);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* p = &framed->rgba[(size_t(y) * 40 + size_t(x)) * 4];
      bool rim = x < 5 || y < 5 || x >= 35 || y >= 35;
      p[0] = uint8_t(x * 6), p[1] = uint8_t(y * 6), p[2] = uint8_t((x + y) * 3), p[3] = rim ? uint8_t(40 + x + y) : 255;
    }
  std::vector<DrawCommand> scene = {
      Quad(0, 0, 120, 120, {1, 1, 1, 1}, RedBlue()),      // a background that shows blending
      Quad(10, 12, 83, 71, {1, 0.9f, 0.7f, 1}, framed),   // scaled and tinted, opaque inside
      Quad(20.5f, 90.25f, 40, 20, {1, 1, 1, 1}, framed),  // between pixels
  };
  Canvas reference(120, 120), copied(120, 120);
  reference.drawer->SetDrawnSizeCopies(false);
  for (int frame = 0; frame < 3; ++frame) {
    reference.Draw(scene, frame / 60.0);
    copied.Draw(scene, frame / 60.0);
  }
  EXPECT_EQ(copied.drawer->cachedCopies(), 3u);
  ExpectSamePixels(reference, copied);
}

}  // namespace
