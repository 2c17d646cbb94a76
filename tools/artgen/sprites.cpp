// Draws each UI sprite from signed-distance shapes with anti-aliased edges, and writes the
// PNG files and the sprites.json that lists them.
#include "sprites.h"

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include "shapes.h"

namespace artgen {
namespace {

// Alpha (0..1) at a pixel centre.
using AlphaAt = std::function<float(Vec2)>;

// Samples alpha at each pixel centre. The colour is white even where alpha is 0, so the picture
// lives in the alpha channel alone.
SpriteImage Draw(std::string name, int width, int height, std::array<int, 4> border, const AlphaAt& alpha) {
  SpriteImage s{std::move(name), width, height, border, {}};
  s.rgba.resize(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The clamp keeps the rounded value within a byte whatever alpha returns.
      float a = std::clamp(alpha({x + 0.5f, y + 0.5f}), 0.0f, 1.0f);
      uint8_t* px = &s.rgba[(size_t(y) * width + x) * 4];
      px[0] = px[1] = px[2] = 255;
      px[3] = uint8_t(std::lround(a * 255.0f));
    }
  }
  return s;
}

// Capturing shape by reference works because Draw calls the function only before it returns.
SpriteImage DrawShape(std::string name, int size, std::array<int, 4> border, const Shape& shape) {
  return Draw(std::move(name), size, size, border, [&](Vec2 p) { return Coverage(shape(p)); });
}

// The border should be at least as wide as the sprite's corner curve, so that the curve lies
// wholly in the corner pieces: the panel has radius 32 and border 40.
std::array<int, 4> Sliced(int b) { return {b, b, b, b}; }
constexpr std::array<int, 4> kWhole{0, 0, 0, 0};

Shape Key() {
  // Laid out along +x with the bow at the origin, then turned to point up and right.
  Shape local = Union({
      Subtract(Circle({0, 0}, 26), Circle({0, 0}, 12)),
      RoundedBox({22, -8}, {94, 8}, 3),
      RoundedBox({72, 4}, {84, 30}, 2),
      RoundedBox({54, 4}, {64, 22}, 2),
  });
  // The pivot is the middle of the local extents (x from -26 to 94, y from -26 to 30), which
  // centres the key on the 128-pixel canvas. The negative angle turns +x anticlockwise, towards
  // the upper right.
  return Place(local, {34, 2}, {64, 64}, -45);
}

Shape Bulb() {
  Shape glass = Union({
      Circle({64, 50}, 36),
      Polygon({{42, 66}, {86, 66}, {77, 94}, {51, 94}}),
  });
  // A curved glint cut out of the glass, and the screw base below it.
  Shape glint = Arc({64, 50}, 24, 190, 60, 6);
  // The glint lies at the upper left, since with y down 190 to 250 degrees runs from left towards
  // the top. It reaches 27 from the centre of a glass of radius 36, so it does not break the
  // outline.
  return Union({
      Subtract(glass, glint),
      RoundedBox({48, 98}, {80, 106}, 4),
      RoundedBox({53, 110}, {75, 118}, 4),
  });
}

Shape Padlock() {
  // The arc is the upper half circle and ends at (36,56) and (92,56), where the two legs begin
  // with the same width. The legs run on below y = 58, the top of the body, so no gap shows.
  Shape shackle = Union({
      Arc({64, 56}, 28, 180, 180, 12),
      Capsule({36, 56}, {36, 70}, 6),
      Capsule({92, 56}, {92, 70}, 6),
  });
  Shape body = RoundedBox({22, 58}, {106, 118}, 14);
  Shape keyhole = Union({
      Circle({64, 82}, 9),
      Grow(Polygon({{61, 86}, {67, 86}, {70, 102}, {58, 102}}), 1),
  });
  return Union({shackle, Subtract(body, keyhole)});
}

// Ten points, 36 degrees apart, alternate between tips and notches, starting with the tip straight
// up at (64,12). The centre sits below 64 because the star reaches 56 up but only about 45 down.
Shape Star() {
  std::vector<Vec2> points;
  const float outer = 56, inner = 23, cx = 64, cy = 68;
  for (int i = 0; i < 10; ++i) {
    float r = i % 2 == 0 ? outer : inner;
    float a = (-90.0f + 36.0f * i) * 3.14159265f / 180.0f;
    points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return Grow(Polygon(points), 2);
}

Shape Cart() {
  return Union({
      Capsule({10, 26}, {24, 26}, 5),
      Capsule({24, 26}, {38, 82}, 5),
      Capsule({38, 82}, {104, 82}, 5),
      Grow(Polygon({{28, 40}, {114, 40}, {104, 72}, {36, 72}}), 2),
      Circle({46, 101}, 9),
      Circle({96, 101}, 9),
  });
}

Shape Clapper() {
  // The hinged bar, drawn flat with its hinge at the origin: an outline with solid stripes.
  std::vector<Shape> stripes;
  // Four slanted stripes, at x = 14, 38, 62 and 86, each 12 wide. They overshoot the bar above and
  // below so that the clipping decides where they end.
  for (float x = 14; x < 96; x += 24) stripes.push_back(Polygon({{x, -20}, {x + 12, -20}, {x + 3, 2}, {x - 9, 2}}));
  // Clipping to this inner box leaves a 4-pixel outline around the bar once the stripes are cut
  // out of it.
  Shape gaps = Intersect(Union(stripes), RoundedBox({4, -14}, {92, -4}, 0));
  Shape bar = Subtract(RoundedBox({0, -18}, {96, 0}, 3), gaps);
  Shape body = Subtract(RoundedBox({16, 54}, {112, 112}, 8), Grow(Polygon({{55, 68}, {55, 100}, {83, 84}}), 2));
  // The negative angle lifts the bar's free end about 20 pixels above its hinge at (16,49).
  return Union({Place(bar, {0, 0}, {16, 49}, -12), body});
}

Shape CloseMark() {
  return Union({
      Ring({64, 64}, 56, 10),
      Capsule({45, 45}, {83, 83}, 5),
      Capsule({83, 45}, {45, 83}, 5),
  });
}

// A soft drop shadow: a rounded box blurred with a Gaussian of `sigma` pixels.
SpriteImage Shadow() {
  // The 20-pixel margin is more than three sigma, so alpha has rounded to 0 by the canvas edge.
  Shape box = RoundedBox({20, 20}, {76, 76}, 16);
  const float sigma = 6;
  // Half of erfc is a straight edge blurred by a Gaussian: 0.5 on the edge, about 0.16 at 6 pixels
  // outside and 0.84 at 6 inside. At the rounded corners it is an approximation.
  return Draw("shadow", 96, 96, Sliced(40),
              [&](Vec2 p) { return 0.5f * std::erfc(box(p) / (sigma * std::sqrt(2.0f))); });
}

SpriteImage Gradient() {
  const int height = 256;
  // Subtracting the half pixel and dividing by height - 1 makes the first row exactly 1 and the
  // last exactly 0, so alpha drops by one step a row.
  return Draw("gradient", 4, height, kWhole, [&](Vec2 p) { return 1.0f - (p.y - 0.5f) / float(height - 1); });
}

}  // namespace

// A gear: a wheel with eight square teeth and a hole in the middle.
Shape Gear() {
  // Each tooth reaches from the centre out past the rim.
  std::vector<Shape> teeth;
  // The pivot is the middle of the tooth's short bottom side and lands on the wheel's centre, so
  // each tooth reaches 62 pixels out, past the rim at 40.
  for (int i = 0; i < 8; ++i) teeth.push_back(Place(RoundedBox({0, 0}, {22, 62}, 4), {11, 62}, {64, 64}, 45.f * i));
  // The hole is cut last: the teeth all start at the centre and would fill a hole cut from the
  // wheel alone.
  return Subtract(Union({Circle({64, 64}, 40), Union(teeth)}), Circle({64, 64}, 16));
}

// Each name becomes both a PNG file name and a key in sprites.json, so it must be unique. The
// order here is the order in the sheet.
std::vector<SpriteImage> DrawAllSprites() {
  std::vector<SpriteImage> all;
  all.push_back(DrawShape("panel", 96, Sliced(40), RoundedBox({0, 0}, {96, 96}, 32)));
  all.push_back(DrawShape("panel_small", 64, Sliced(24), RoundedBox({0, 0}, {64, 64}, 16)));
  // Radius 127 rather than 128 leaves a pixel for the soft edge; the ring's outer edge, 120 + 7,
  // does the same.
  all.push_back(DrawShape("circle", 256, kWhole, Circle({128, 128}, 127)));
  all.push_back(DrawShape("ring", 256, kWhole, Ring({128, 128}, 120, 14)));
  // The outermost pixel centres lie half a pixel inside, where coverage is exactly 1, so the
  // square is opaque to its border.
  all.push_back(DrawShape("square", 64, kWhole, RoundedBox({0, 0}, {64, 64}, 0)));
  all.push_back(
      DrawShape("frame", 96, Sliced(16), Subtract(RoundedBox({0, 0}, {96, 96}, 6), RoundedBox({8, 8}, {88, 88}, 0))));
  all.push_back(
      DrawShape("cross", 128, kWhole, Union({Capsule({30, 30}, {98, 98}, 12), Capsule({98, 30}, {30, 98}, 12)})));
  all.push_back(DrawShape("key", 128, kWhole, Key()));
  all.push_back(DrawShape("hint", 128, kWhole, Bulb()));
  all.push_back(DrawShape("lock", 128, kWhole, Padlock()));
  all.push_back(
      DrawShape("check", 128, kWhole, Union({Capsule({24, 66}, {52, 94}, 10), Capsule({52, 94}, {106, 36}, 10)})));
  all.push_back(DrawShape("star", 128, kWhole, Star()));
  // Runs clockwise from the top to the left, leaving the upper left quarter open.
  all.push_back(DrawShape("spinner", 128, kWhole, Arc({64, 64}, 50, -90, 270, 14)));
  all.push_back(Shadow());
  all.push_back(Gradient());
  all.push_back(DrawShape("play", 128, kWhole, Grow(Polygon({{44, 30}, {44, 98}, {100, 64}}), 6)));
  all.push_back(DrawShape("cart", 128, kWhole, Cart()));
  all.push_back(DrawShape("close", 128, kWhole, CloseMark()));
  all.push_back(DrawShape("ad", 128, kWhole, Clapper()));
  all.push_back(DrawShape("gear", 128, kWhole, Gear()));
  return all;
}

// On failure returns an empty vector and sets *error, which must not be null. The context is freed
// on every return path.
std::vector<uint8_t> EncodePng(const SpriteImage& sprite, std::string* error) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
  if (!ctx) {
    *error = "cannot create a PNG encoder";
    return {};
  }
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = uint32_t(sprite.width);
  ihdr.height = uint32_t(sprite.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (rc == 0)
    rc = spng_encode_image(ctx.get(), sprite.rgba.data(), sprite.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t length = 0;
  // rc is passed on so that a failure to get the buffer is also reported below.
  void* buffer = rc == 0 ? spng_get_png_buffer(ctx.get(), &length, &rc) : nullptr;
  if (!buffer) {
    *error = std::string("PNG encoding failed: ") + spng_strerror(rc);
    return {};
  }
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
  // With this option the encoder hands the buffer's ownership to the caller, so it is released
  // once copied.
  free(buffer);
  return bytes;
}

// Names go in unescaped, so they must hold no quotes or backslashes. The last entry gets no comma,
// which JSON would reject.
std::string SpriteSheetJson(const std::vector<SpriteImage>& sprites) {
  std::string out = "{\n";
  for (size_t i = 0; i < sprites.size(); ++i) {
    const SpriteImage& s = sprites[i];
    const auto& b = s.border;
    out += "  \"" + s.name + "\": {\"file\": \"ui/" + s.name + ".png\", \"size\": [" + std::to_string(s.width) + ", " +
           std::to_string(s.height) + "], \"border\": [" + std::to_string(b[0]) + ", " + std::to_string(b[1]) + ", " +
           std::to_string(b[2]) + ", " + std::to_string(b[3]) + "]}" + (i + 1 < sprites.size() ? ",\n" : "\n");
  }
  return out + "}\n";
}

SpriteImage DrawAppIcon(int size) {
  // Drawn on a 128-unit grid and scaled, so every size is the same picture.
  const float k = size / 128.0f;
  auto at = [k](Vec2 p) { return Vec2{p.x / k, p.y / k}; };
  struct Layer {
    Shape shape;
    std::array<uint8_t, 3> rgb;
  };
  const Shape left = RoundedBox({22, 40}, {62, 88}, 6), right = RoundedBox({66, 40}, {106, 88}, 6);
  const Shape hills = Union({Circle({36, 98}, 22), Circle({58, 104}, 20)});
  const Shape hillsRight = Union({Circle({80, 98}, 22), Circle({102, 104}, 20)});
  // Painted from first to last, so later layers cover earlier ones. The hills are intersected with
  // their panels so that they do not spill over the edges.
  const Layer layers[] = {
      {left, {0x2E, 0x3A, 0x66}},
      {right, {0x2E, 0x3A, 0x66}},
      {Intersect(left, hills), {0x2E, 0xC4, 0xB6}},
      {Intersect(right, hillsRight), {0x2E, 0xC4, 0xB6}},
      {Circle({44, 56}, 6), {0xFF, 0xD1, 0x66}},  // the sun, missing on the right: the difference
      {Ring({88, 56}, 10, 3), {0xFF, 0x6B, 0x5A}},
  };
  SpriteImage s{"icon-" + std::to_string(size), size, size, kWhole, {}};
  s.rgba.resize(size_t(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      float rgb[3] = {0x1B, 0x23, 0x40};
      Vec2 p = at({x + 0.5f, y + 0.5f});
      for (const Layer& layer : layers) {
        // Distances come out in grid units, and k turns them into pixels for Coverage. Without it
        // the soft edge would be 4 pixels wide at size 512.
        float a = std::clamp(Coverage(layer.shape(p) * k), 0.0f, 1.0f);
        // Moves each channel from the colour below towards the layer's: a = 1 replaces it, a = 0
        // keeps it.
        for (int c = 0; c < 3; ++c) rgb[c] += (layer.rgb[c] - rgb[c]) * a;
      }
      uint8_t* px = &s.rgba[(size_t(y) * size + x) * 4];
      for (int c = 0; c < 3; ++c) px[c] = uint8_t(std::lround(rgb[c]));
      px[3] = 255;
    }
  }
  return s;
}

}  // namespace artgen
