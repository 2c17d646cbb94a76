// Anti-aliased drawing of placed shapes and the footprint they leave on the picture.
#include "canvas.h"

#include <algorithm>
#include <cmath>

namespace levelgen {

namespace {

// Maps shapes from their design frame to picture pixels, blends them into a float RGB canvas and
// lists the pixels they touch. ToPicture and ToDesign undo each other: PictureBox uses the first
// to bound the shapes, and ForEachCovered walks that box and does the work of the second to
// measure each pixel's distance from the shape. Draw and Footprint share ForEachCovered, which is
// what keeps the footprint in step with the pixels a drawing changes; a different coverage test in
// either would break that. Channels stay floats until Bytes rounds them.
constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// Coverage of a pixel whose centre lies `distance` pixels outside the edge: a one-pixel ramp.
float Coverage(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

// Calls visit(prim, pixelIndex, coverage) for every pixel a shape covers, shape by shape.
template <typename Visit>
void ForEachCovered(const std::vector<Prim>& prims, const Placement& placement, int width, int height, Visit visit) {
  // ToDesign, with the turn worked out once for all pixels.
  const float c = std::cos(placement.tiltDeg * kDegToRad);
  const float s = std::sin(placement.tiltDeg * kDegToRad);
  // The scale must not be zero, because the way back from picture to design divides by it.
  const float inverse = 1.0f / placement.scale;
  const float flip = placement.mirrored ? -1.0f : 1.0f;
  for (const Prim& prim : prims) {
    // Each shape gets its own box, so a pixel under two shapes is visited twice, in list order.
    // Draw relies on that order for layering.
    const PixelBox box = PictureBox({prim}, placement, width, height);
    for (int y = box.y0; y < box.y1; ++y) {
      // Half a pixel is added because coverage is judged at the pixel's centre, not its corner.
      const float dy = static_cast<float>(y) + 0.5f - placement.anchor.y;
      for (int x = box.x0; x < box.x1; ++x) {
        const float dx = static_cast<float>(x) + 0.5f - placement.anchor.x;
        const Vec2 local{flip * (dx * c - dy * s) * inverse, (dx * s + dy * c) * inverse};
        // The distance is in design units, so it is scaled to pixels first; the soft edge is then
        // one pixel wide at any size. At scale 4, a point 0.05 units outside is 0.2 pixels out and
        // gets coverage 0.3.
        const float coverage = Coverage(Distance(prim, local) * placement.scale);
        if (coverage > 0) visit(prim, y * width + x, coverage);
      }
    }
  }
}

}  // namespace

// Mirrors and scales first, then turns, then moves to the anchor. With anchor (50, 50), scale 10
// and a tilt of 90 degrees, the local point (1, 0) gives u = 10, v = 0 and lands at (50, 40),
// which is straight up on screen.
Vec2 ToPicture(const Placement& placement, Vec2 local) {
  const float u = (placement.mirrored ? -local.x : local.x) * placement.scale;
  const float v = local.y * placement.scale;
  const float c = std::cos(placement.tiltDeg * kDegToRad);
  const float s = std::sin(placement.tiltDeg * kDegToRad);
  // Counter-clockwise on screen with y pointing down.
  return {placement.anchor.x + u * c + v * s, placement.anchor.y - u * s + v * c};
}

// Undoes ToPicture step by step in reverse, with the mirror last. The point (50, 40) from the
// example there has dx = 0 and dy = -10, which gives u = 1 and v = 0 again.
Vec2 ToDesign(const Placement& placement, Vec2 picture) {
  const float dx = picture.x - placement.anchor.x;
  const float dy = picture.y - placement.anchor.y;
  const float c = std::cos(placement.tiltDeg * kDegToRad);
  const float s = std::sin(placement.tiltDeg * kDegToRad);
  const float u = (dx * c - dy * s) / placement.scale;
  const float v = (dx * s + dy * c) / placement.scale;
  return {placement.mirrored ? -u : u, v};
}

PixelBox PictureBox(const std::vector<Prim>& prims, const Placement& placement, int width, int height) {
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
  for (const Prim& prim : prims) {
    const Bounds b = LocalBounds(prim);
    // All four corners are mapped because, after a tilt, any of them may be the outermost one.
    for (Vec2 corner : {b.min, Vec2{b.max.x, b.min.y}, b.max, Vec2{b.min.x, b.max.y}}) {
      const Vec2 p = ToPicture(placement, corner);
      minX = std::min(minX, p.x);
      minY = std::min(minY, p.y);
      maxX = std::max(maxX, p.x);
      maxY = std::max(maxY, p.y);
    }
  }
  // With no shapes the starting extremes are never replaced, and the result is an empty box.
  if (minX > maxX) return {};
  // One pixel more each side holds the edge ramp.
  PixelBox box;
  // Extremes of 10.3 and 20.2 give x0 = 9 and x1 = 23, so pixels 9 to 22 are looked at. Shapes
  // wholly off the picture end up with a start at or past the end, which Empty reports and loops
  // skip.
  box.x0 = std::max(0, static_cast<int>(std::floor(minX)) - 1);
  box.y0 = std::max(0, static_cast<int>(std::floor(minY)) - 1);
  box.x1 = std::min(width, static_cast<int>(std::ceil(maxX)) + 2);
  box.y1 = std::min(height, static_cast<int>(std::ceil(maxY)) + 2);
  return box;
}

Canvas::Canvas(int width, int height)
    : width(width), height(height), rgb(static_cast<size_t>(width) * height * 3, 0.0f) {}

void Canvas::Gradient(int y0, int y1, Color top, Color bottom) {
  y0 = std::max(0, y0);
  y1 = std::min(height, y1);
  for (int y = y0; y < y1; ++y) {
    // Dividing by one less than the row count makes the last row reach t = 1: three rows get 0,
    // 0.5 and 1. A single row would divide by zero, so it takes t = 0. The rows were clipped
    // first, so the gradient spans only the visible ones.
    const float t = y1 - y0 > 1 ? static_cast<float>(y - y0) / static_cast<float>(y1 - y0 - 1) : 0.0f;
    const Color c = Mix(top, bottom, t);
    for (int x = 0; x < width; ++x) {
      const size_t i = (static_cast<size_t>(y) * width + x) * 3;
      rgb[i] = c.r;
      rgb[i + 1] = c.g;
      rgb[i + 2] = c.b;
    }
  }
}

void Canvas::Draw(const std::vector<Prim>& prims, const Placement& placement) {
  ForEachCovered(prims, placement, width, height, [&](const Prim& prim, int index, float coverage) {
    const float t = coverage * prim.alpha;
    float* px = &rgb[static_cast<size_t>(index) * 3];
    px[0] += (prim.color.r - px[0]) * t;
    px[1] += (prim.color.g - px[1]) * t;
    px[2] += (prim.color.b - px[2]) * t;
  });
}

std::vector<uint8_t> Canvas::Bytes() const {
  std::vector<uint8_t> out(rgb.size());
  const float* in = rgb.data();
  uint8_t* to = out.data();
  for (size_t i = 0, n = rgb.size(); i < n; ++i) {
    // The clamp has to precede the conversion, since a float outside the byte range has no defined
    // result there. Adding 0.5 before truncating rounds, and 255.5 still becomes 255.
    const float v = in[i] < 0 ? 0.0f : (in[i] > 255 ? 255.0f : in[i]);
    to[i] = static_cast<uint8_t>(v + 0.5f);
  }
  return out;
}

std::vector<int> Footprint(const std::vector<Prim>& prims, const Placement& placement, int width, int height) {
  // Marks in a bitmap over the shapes' box, then lists the marks row by row: ascending.
  const PixelBox box = PictureBox(prims, placement, width, height);
  std::vector<int> pixels;
  if (box.Empty()) return pixels;
  const int boxWidth = box.x1 - box.x0;
  std::vector<uint8_t> marks(static_cast<size_t>(boxWidth) * (box.y1 - box.y0), 0);
  ForEachCovered(prims, placement, width, height, [&](const Prim&, int index, float) {
    // The index counts over the whole picture, so it is split into row and column and shifted into
    // the box. The box bounds all the shapes together, so it holds each shape's own box and the
    // shifted position stays inside the bitmap.
    marks[static_cast<size_t>(index / width - box.y0) * boxWidth + (index % width - box.x0)] = 1;
  });
  for (size_t i = 0; i < marks.size(); ++i) {
    if (marks[i]) {
      // Turns a bitmap position back into a picture index. With the box at (5, 2), 4 wide, in a
      // picture 100 wide, mark 6 is row 3, column 7, so index 307.
      pixels.push_back((box.y0 + static_cast<int>(i) / boxWidth) * width + box.x0 + static_cast<int>(i) % boxWidth);
    }
  }
  return pixels;
}

}  // namespace levelgen
