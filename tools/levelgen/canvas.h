// The picture being drawn: an RGB canvas of float channels, and the placement that maps an
// object's design frame onto it (anchor, uniform scale, mirror, tilt).
#pragma once
#include <cstdint>
#include <vector>

#include "shapes.h"

namespace levelgen {

// Where an object's design frame lands on the picture: the design origin goes to `anchor`
// (pixels, y down), one design unit is `scale` pixels, `mirrored` flips it left to right
// about its origin, and `tiltDeg` turns it counter-clockwise as seen on screen.
struct Placement {
  Vec2 anchor;
  float scale = 1;
  bool mirrored = false;
  float tiltDeg = 0;
};

Vec2 ToPicture(const Placement& placement, Vec2 local);
Vec2 ToDesign(const Placement& placement, Vec2 picture);

// A pixel rectangle, max exclusive.
struct PixelBox {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// The pixels that the shapes may touch once placed, clipped to the picture.
PixelBox PictureBox(const std::vector<Prim>& prims, const Placement& placement, int width, int height);

class Canvas {
 public:
  Canvas(int width, int height);

  int Width() const { return width; }
  int Height() const { return height; }
  // Rows y0..y1 (exclusive) get a top-to-bottom gradient.
  void Gradient(int y0, int y1, Color top, Color bottom);
  // Shapes in order, each blended by its edge coverage and alpha.
  void Draw(const std::vector<Prim>& prims, const Placement& placement);
  // 8-bit RGB rows, rounded.
  std::vector<uint8_t> Bytes() const;

 private:
  int width;
  int height;
  std::vector<float> rgb;
};

// Indices (y * width + x) of every pixel that any of the shapes covers at all, ascending.
// Drawing the shapes changes no pixel outside this list.
std::vector<int> Footprint(const std::vector<Prim>& prims, const Placement& placement, int width, int height);

}  // namespace levelgen
