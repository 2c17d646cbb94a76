// Filling a scene from a theme's zones, and drawing it.
#include "scene.h"

#include <algorithm>
#include <cmath>

namespace levelgen {

namespace {

// Each side is clamped on its own because Intersect returns inverted bounds for disjoint boxes,
// and two negative sides would multiply to a positive area.
float Area(const Bounds& b) { return std::max(0.0f, b.max.x - b.min.x) * std::max(0.0f, b.max.y - b.min.y); }

Bounds Intersect(const Bounds& a, const Bounds& b) {
  return {{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)},
          {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)}};
}

// Weighted draw: with weights 2, 1, 1 a pick of 2.5 passes the first, becomes 0.5 and lands in the
// second. The zone must list at least one kind, since back() on an empty list is undefined.
const KindChoice& PickChoice(const Zone& zone, Random& random) {
  float total = 0;
  for (const KindChoice& c : zone.kinds) total += c.weight;
  float pick = static_cast<float>(random.Unit()) * total;
  for (const KindChoice& c : zone.kinds) {
    if (pick < c.weight) return c;
    pick -= c.weight;
  }
  // Reached when float rounding leaves pick at or past the last weight, or when the weights add up
  // to zero.
  return zone.kinds.back();
}

// The draws here come from the shared generator, so adding, dropping or reordering one changes the
// rest of the picture for a given seed.
Object MakeObject(const Zone& zone, int zoneIndex, const Scene& scene, Random& random, float x, float y) {
  const KindChoice& choice = PickChoice(zone, random);
  Object o;
  o.kind = FindKind(choice.kind);
  o.zone = zoneIndex;
  o.eligible = zone.eligible;
  const float rows = zone.bottom - zone.top;
  // Depth runs from 0 at the zone's top to 1 at its bottom: in a zone from 0.5 to 0.9, y at 0.7 of
  // the height gives 0.5. A zone without height gives 0 rather than a division by zero.
  const float depth = rows > 0 ? (y / static_cast<float>(scene.height) - zone.top) / rows : 0.0f;
  o.placement.anchor = {x, y};
  o.placement.scale =
      scene.unit * (zone.scaleTop + (zone.scaleBottom - zone.scaleTop) * depth) * random.Range(0.92f, 1.08f);
  // The chance is drawn only for asymmetric kinds, so changing that flag on a kind also shifts the
  // draws that follow.
  o.placement.mirrored = o.kind->asymmetric && random.Chance(0.5);
  if (o.kind->maxTiltDeg > 0) {
    // Tilted things lean clearly one way or the other; a tenth of a degree is written exactly.
    const float tilt = random.Range(0.35f, 1.0f) * o.kind->maxTiltDeg * (random.Chance(0.5) ? 1.0f : -1.0f);
    o.placement.tiltDeg = std::round(tilt * 10.0f) / 10.0f;
  }
  // Colours listed by the zone's choice win over the kind's own. The list used must not be empty,
  // because Pick takes a remainder by its size.
  const std::vector<Color>& bodies = choice.colors.empty() ? o.kind->bodyColors : choice.colors;
  o.colors[0] = random.Pick(bodies);
  o.colors[1] = o.kind->secondColors.empty() ? Shade(o.colors[0], 0.8f) : random.Pick(o.kind->secondColors);
  o.variant = static_cast<uint32_t>(random.NextU64());
  // Dividing by the scale cancels depth and jitter: width 1024, span 0.5 and scale 2 give 256
  // units, which is 512 pixels once scaled.
  o.span = zone.span * static_cast<float>(scene.width) / o.placement.scale;
  return o;
}

bool KeepsClear(const Zone& zone, const Scene& scene, const Object& candidate) {
  const Bounds box = PictureBounds(candidate);
  // Eligible objects need at least 90% of their box inside the picture; other zones may let theirs
  // run off the edge.
  if (zone.eligible) {
    const Bounds picture{{0, 0}, {static_cast<float>(scene.width), static_cast<float>(scene.height)}};
    if (Area(Intersect(box, picture)) < 0.9f * Area(box)) return false;
  }
  // Hidden objects still hold their room, as `shown` is not looked at. Other zones are skipped, so
  // their objects may overlap freely.
  for (const Object& other : scene.objects) {
    if (other.zone != candidate.zone) continue;
    const Bounds b = PictureBounds(other);
    // Measured against the smaller box, so a small object wholly behind a large one counts as
    // fully overlapped, not as a few percent.
    const float smaller = std::min(Area(box), Area(b));
    if (smaller > 0 && Area(Intersect(box, b)) > zone.maxOverlap * smaller) return false;
  }
  return true;
}

}  // namespace

// All four corners are transformed because a tilt can make any of them the outermost. The box may
// be looser than the drawn shape. An object without prims keeps the inverted start values, which
// Area counts as zero.
Bounds PictureBounds(const Object& object) {
  Bounds out{{1e9f, 1e9f}, {-1e9f, -1e9f}};
  for (const Prim& prim : BuildObject(object)) {
    const Bounds b = LocalBounds(prim);
    for (Vec2 corner : {b.min, Vec2{b.max.x, b.min.y}, b.max, Vec2{b.min.x, b.max.y}}) {
      const Vec2 p = ToPicture(object.placement, corner);
      out.min = {std::min(out.min.x, p.x), std::min(out.min.y, p.y)};
      out.max = {std::max(out.max.x, p.x), std::max(out.max.y, p.y)};
    }
  }
  return out;
}

// Each attempt draws a whole new object, kind and colours included, so failed attempts use up
// draws too. `out` is untouched on failure.
bool NewObject(const Theme& theme, int zoneIndex, const Scene& scene, Random& random, Object& out) {
  const Zone& zone = theme.zones[static_cast<size_t>(zoneIndex)];
  const float w = static_cast<float>(scene.width);
  const float h = static_cast<float>(scene.height);
  for (int attempt = 0; attempt < 30; ++attempt) {
    const float x = random.Range(0.04f, 0.96f) * w;
    const float y = random.Range(zone.top, zone.bottom) * h;
    Object candidate = MakeObject(zone, zoneIndex, scene, random, x, y);
    if (KeepsClear(zone, scene, candidate)) {
      out = candidate;
      return true;
    }
  }
  return false;
}

// Keeps the list sorted by zone, then by anchor height, with equals in order of arrival; the
// search relies on the list already being sorted so. Indices held from earlier calls move up by
// one if they are at or after the returned one.
size_t Insert(Scene& scene, const Object& object) {
  auto at = std::find_if(scene.objects.begin(), scene.objects.end(), [&](const Object& o) {
    return o.zone > object.zone || (o.zone == object.zone && o.placement.anchor.y > object.placement.anchor.y);
  });
  // The position is taken before inserting: the insertion may move the whole list.
  const size_t index = static_cast<size_t>(at - scene.objects.begin());
  scene.objects.insert(at, object);
  return index;
}

Scene BuildScene(const Theme& theme, int width, int height, float unit, Random& random) {
  Scene scene;
  scene.width = width;
  scene.height = height;
  scene.unit = unit;
  // A 4:3 picture is 1024 design units wide; wider ones hold proportionally more.
  const float across = static_cast<float>(width) / unit / 1024.0f;
  for (size_t z = 0; z < theme.zones.size(); ++z) {
    const Zone& zone = theme.zones[z];
    // At unit 1 a width of 1365 makes `across` about 1.33, so a drawn count of 6 becomes 8.
    const int count =
        static_cast<int>(std::lround(static_cast<float>(random.Int(zone.minCount, zone.maxCount)) * across));
    for (int i = 0; i < count; ++i) {
      Object o;
      // Objects sit at the middle of equal slots: 4 across 1024 pixels stand at 128, 384, 640 and
      // 896. No clearance is checked here, and the depth is 0, so scaleTop applies.
      if (zone.evenRow) {
        const float x = (static_cast<float>(i) + 0.5f) / static_cast<float>(count) * static_cast<float>(width);
        o = MakeObject(zone, static_cast<int>(z), scene, random, x, zone.top * static_cast<float>(height));
      } else if (!NewObject(theme, static_cast<int>(z), scene, random, o)) {
        // A crowded zone ends up with fewer objects than its count instead of failing the scene.
        continue;
      }
      // Inserted at once, so the next NewObject call keeps clear of this one.
      Insert(scene, o);
    }
  }
  return scene;
}

Canvas Render(const Theme& theme, const Scene& scene) {
  Canvas canvas(scene.width, scene.height);
  const float h = static_cast<float>(scene.height);
  for (const Band& band : theme.bands) {
    // Both edges are rounded the same way, so bands that share a fraction meet on the same row
    // without a gap.
    canvas.Gradient(static_cast<int>(std::lround(band.top * h)), static_cast<int>(std::lround(band.bottom * h)),
                    band.from, band.to);
  }
  // List order is paint order: later zones, and lower anchors within a zone, cover what came
  // before.
  for (const Object& o : scene.objects) {
    if (o.shown) canvas.Draw(BuildObject(o), o.placement);
  }
  return canvas;
}

}  // namespace levelgen
