// Visibility and mirror measures on the object's own drawing.
#include "judge.h"

#include <algorithm>
#include <cmath>

#include "colour.h"

namespace levelgen {

namespace {

// Judges objects from their own primitives, without drawing the scene. VisibleShare compares
// footprints, lists of pixel indices counted row by row, while MirrorChange draws two small
// canvases and compares their bytes in Lab. Byte clamps, then rounds to the nearest: 127.6 gives
// 128, and 300 gives 255.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

}  // namespace

double VisibleShare(const Scene& scene, size_t index) {
  const Object& object = scene.objects[index];
  const std::vector<Prim> ownPrims = BuildObject(object);
  const std::vector<int> own = Footprint(ownPrims, object.placement, scene.width, scene.height);
  // Nothing of the object lies in the picture; this also keeps the division at the end from having
  // a zero divisor.
  if (own.empty()) return 0;
  // Marks over the object's own box only.
  const PixelBox mine = PictureBox(ownPrims, object.placement, scene.width, scene.height);
  const int boxWidth = mine.x1 - mine.x0;
  std::vector<uint8_t> covered(static_cast<size_t>(boxWidth) * (mine.y1 - mine.y0), 0);
  // Turns a picture index into a box index. In a picture 100 wide with the box starting at (10,
  // 5), index 712 is column 12, row 7, so it becomes 2 * boxWidth + 2. Valid only for pixels that
  // pass `inside`.
  auto at = [&](int i) {
    return static_cast<size_t>(i / scene.width - mine.y0) * boxWidth + (i % scene.width - mine.x0);
  };
  auto inside = [&](int i) {
    const int x = i % scene.width, y = i / scene.width;
    return x >= mine.x0 && x < mine.x1 && y >= mine.y0 && y < mine.y1;
  };
  for (size_t j = index + 1; j < scene.objects.size(); ++j) {
    const Object& other = scene.objects[j];
    if (!other.shown) continue;
    const std::vector<Prim> prims = BuildObject(other);
    const PixelBox box = PictureBox(prims, other.placement, scene.width, scene.height);
    // Boxes end before x1 and y1, so ones that merely touch do not overlap. This skips the
    // costlier footprint.
    if (box.x1 <= mine.x0 || mine.x1 <= box.x0 || box.y1 <= mine.y0 || mine.y1 <= box.y0) continue;
    for (int i : Footprint(prims, other.placement, scene.width, scene.height)) {
      // A mark, not a count, so a pixel under several objects is lost only once.
      if (inside(i)) covered[at(i)] = 1;
    }
  }
  size_t seen = 0;
  for (int i : own) seen += covered[at(i)] == 0;
  return static_cast<double>(seen) / static_cast<double>(own.size());
}

double MirrorChange(const Object& object, float clearDeltaE) {
  const std::vector<Prim> prims = BuildObject(object);
  Placement flipped = object.placement;
  flipped.mirrored = !flipped.mirrored;
  // A canvas just large enough for both drawings, with the anchor moved onto it.
  constexpr int kFar = 1 << 20;
  const PixelBox a = PictureBox(prims, object.placement, kFar, kFar);
  const PixelBox b = PictureBox(prims, flipped, kFar, kFar);
  const int x0 = std::min(a.x0, b.x0), y0 = std::min(a.y0, b.y0);
  const int w = std::max(a.x1, b.x1) - x0, h = std::max(a.y1, b.y1) - y0;
  if (w <= 0 || h <= 0) return 0;
  Placement one = object.placement, two = flipped;
  // Both anchors move by the same whole pixels, which keeps the two drawings aligned with each
  // other.
  one.anchor = {one.anchor.x - static_cast<float>(x0), one.anchor.y - static_cast<float>(y0)};
  two.anchor = {two.anchor.x - static_cast<float>(x0), two.anchor.y - static_cast<float>(y0)};
  const Color grey{128, 128, 128};
  Canvas first(w, h), second(w, h);
  first.Gradient(0, h, grey, grey);
  second.Gradient(0, h, grey, grey);
  first.Draw(prims, one);
  second.Draw(prims, two);
  const std::vector<uint8_t> pa = first.Bytes(), pb = second.Bytes();
  std::vector<int> fa = Footprint(prims, one, w, h), fb = Footprint(prims, two, w, h);
  std::vector<uint8_t> any(static_cast<size_t>(w) * h, 0);
  // The union counts a pixel that both drawings cover once. With 400 pixels in it and 100 clearly
  // changed, the result is 0.25.
  for (int i : fa) any[static_cast<size_t>(i)] = 1;
  for (int i : fb) any[static_cast<size_t>(i)] = 1;
  size_t covered = 0, changed = 0;
  for (size_t i = 0; i < any.size(); ++i) {
    if (!any[i]) continue;
    ++covered;
    const Lab la = ToLab(pa[i * 3], pa[i * 3 + 1], pa[i * 3 + 2]);
    const Lab lb = ToLab(pb[i * 3], pb[i * 3 + 1], pb[i * 3 + 2]);
    changed += DeltaE(la, lb) >= clearDeltaE;
  }
  return covered ? static_cast<double>(changed) / static_cast<double>(covered) : 0;
}

float ColourDeltaE(Color a, Color b) {
  // Rounded to bytes first, so colours that end up as the same pixel value differ by 0.
  return DeltaE(ToLab(Byte(a.r), Byte(a.g), Byte(a.b)), ToLab(Byte(b.r), Byte(b.g), Byte(b.b)));
}

}  // namespace levelgen
