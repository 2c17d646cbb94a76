// Signed distances and bounds of the drawing primitives.
#include "shapes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace levelgen {

namespace {

float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
Vec2 Sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
float Length(Vec2 a) { return std::sqrt(Dot(a, a)); }

// Takes p relative to the centre. With radii 10 and 5, the point (20, 0) gives k0 = 2 and k1 =
// 0.2, so 2 * 1 / 0.2 = 10, the true distance. Both radii must be non-zero.
float EllipseDistance(Vec2 p, Vec2 radii) {
  // A close approximation, exact on the axes; enough for a one-pixel edge ramp.
  const float k0 = Length({p.x / radii.x, p.y / radii.y});
  const float k1 = Length({p.x / (radii.x * radii.x), p.y / (radii.y * radii.y)});
  // At the centre k0 and k1 are both zero and the quotient would be 0 / 0; the nearest rim is the
  // smaller radius away.
  if (k1 <= 0) return -std::min(radii.x, radii.y);
  return k0 * (k0 - 1.0f) / k1;
}

float BoxDistance(Vec2 p, Vec2 min, Vec2 max, float radius) {
  const Vec2 centre{(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f};
  const Vec2 half{(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f};
  // The corner radius is capped at half the shorter side, so an oversized one gives fully rounded
  // ends.
  const float rad = std::min({radius, half.x, half.y});
  const Vec2 q{std::fabs(p.x - centre.x) - half.x + rad, std::fabs(p.y - centre.y) - half.y + rad};
  const Vec2 outside{std::max(q.x, 0.0f), std::max(q.y, 0.0f)};
  // The first term measures outside the box, the second inside. For a box of 20 by 10 with radius
  // 2, a point 3 to the right of its middle edge has q = (5, -3), giving 5 + 0 - 2 = 3; the centre
  // gives 0 - 3 - 2 = -5.
  return Length(outside) + std::min(std::max(q.x, q.y), 0.0f) - rad;
}

float SegmentDistance(Vec2 p, Vec2 a, Vec2 b, float radius) {
  const Vec2 pa = Sub(p, a);
  const Vec2 ba = Sub(b, a);
  const float len2 = Dot(ba, ba);
  // Clamping pins the nearest point to the ends, which makes the caps round. A segment of zero
  // length acts as a circle.
  const float h = len2 > 0 ? std::clamp(Dot(pa, ba) / len2, 0.0f, 1.0f) : 0.0f;
  return Length({pa.x - ba.x * h, pa.y - ba.y * h}) - radius;
}

float PolygonDistance(Vec2 p, const std::vector<Vec2>& v) {
  // Plain arithmetic: this is the hottest loop of the tool (big hills are polygons).
  const size_t n = v.size();
  // Too few points enclose nothing, so every pixel is reported as far outside.
  if (n < 3) return 1e9f;
  float best = 1e30f;
  bool inside = false;
  // j trails i and starts at the last point, which closes the outline; callers need not repeat the
  // first point.
  for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
    const float ex = v[j].x - v[i].x, ey = v[j].y - v[i].y;
    const float wx = p.x - v[i].x, wy = p.y - v[i].y;
    const float len2 = ex * ex + ey * ey;
    const float h = len2 > 0 ? std::clamp((wx * ex + wy * ey) / len2, 0.0f, 1.0f) : 0.0f;
    const float bx = wx - ex * h, by = wy - ey * h;
    const float d2 = bx * bx + by * by;
    // Squared distances are compared so that one square root at the end is enough.
    if (d2 < best) best = d2;
    // Crossing test: flips each time a ray from p crosses an edge.
    const bool c1 = p.y >= v[i].y;
    const bool c2 = p.y < v[j].y;
    const bool c3 = ex * wy > ey * wx;
    // Pairing >= with < counts a vertex level with p once, not twice. A horizontal edge never
    // flips, as c1 and c2 then always differ. Either winding works, and areas enclosed twice count
    // as outside.
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) inside = !inside;
  }
  return inside ? -std::sqrt(best) : std::sqrt(best);
}

}  // namespace

Color Mix(Color a, Color b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Up to 1 the colour is darkened by multiplying; above 1 it moves towards white, so 1.5 turns a
// channel of 100 into 177.5, and 2 or more is pure white.
Color Shade(Color c, float factor) {
  if (factor <= 1) return {c.r * factor, c.g * factor, c.b * factor};
  const float t = std::min(factor - 1.0f, 1.0f);
  return Mix(c, {255, 255, 255}, t);
}

// The builders share the fields a, b and r, whose meaning depends on the kind: b is a pair of
// radii for an ellipse but a corner or end point for a box or segment. Distance and LocalBounds
// must read them the same way.
Prim Circle(Vec2 centre, float radius, Color color) {
  Prim p;
  p.kind = PrimKind::Circle;
  p.a = centre;
  p.r = radius;
  p.color = color;
  return p;
}

Prim Ellipse(Vec2 centre, Vec2 radii, Color color) {
  Prim p;
  p.kind = PrimKind::Ellipse;
  p.a = centre;
  p.b = radii;
  p.color = color;
  return p;
}

Prim Dome(Vec2 centre, Vec2 radii, Color color) {
  Prim p = Ellipse(centre, radii, color);
  p.kind = PrimKind::Dome;
  return p;
}

// The corners are sorted because BoxDistance and LocalBounds expect min below max; callers may
// pass them in either order.
Prim Box(Vec2 min, Vec2 max, Color color, float cornerRadius) {
  Prim p;
  p.kind = PrimKind::Box;
  p.a = {std::min(min.x, max.x), std::min(min.y, max.y)};
  p.b = {std::max(min.x, max.x), std::max(min.y, max.y)};
  p.r = cornerRadius;
  p.color = color;
  return p;
}

Prim Segment(Vec2 a, Vec2 b, float halfWidth, Color color) {
  Prim p;
  p.kind = PrimKind::Segment;
  p.a = a;
  p.b = b;
  p.r = halfWidth;
  p.color = color;
  return p;
}

Prim Polygon(std::vector<Vec2> points, Color color) {
  Prim p;
  p.kind = PrimKind::Polygon;
  p.points = std::move(points);
  p.color = color;
  return p;
}

// Negative inside, zero on the edge, positive outside, in the prim's own units.
float Distance(const Prim& prim, Vec2 p) {
  switch (prim.kind) {
    case PrimKind::Circle: return Length(Sub(p, prim.a)) - prim.r;
    case PrimKind::Ellipse: return EllipseDistance(Sub(p, prim.a), prim.b);
    // The larger of two distances keeps only what lies in both shapes: the ellipse and the half
    // plane above its centre, y being down. The centre is thus the middle of the flat base.
    case PrimKind::Dome: return std::max(EllipseDistance(Sub(p, prim.a), prim.b), p.y - prim.a.y);
    case PrimKind::Box: return BoxDistance(p, prim.a, prim.b, prim.r);
    case PrimKind::Segment: return SegmentDistance(p, prim.a, prim.b, prim.r);
    // Subtracting r grows the outline outwards with rounded corners, which is why LocalBounds
    // widens polygons by r.
    case PrimKind::Polygon: return PolygonDistance(p, prim.points) - prim.r;
  }
  return 1e9f;
}

// Must enclose every point where Distance is negative, or part of a shape falls outside its
// bounds. A box ignores r because its rounding cuts inwards, while a segment's r reaches beyond
// both ends.
Bounds LocalBounds(const Prim& prim) {
  switch (prim.kind) {
    case PrimKind::Circle: return {{prim.a.x - prim.r, prim.a.y - prim.r}, {prim.a.x + prim.r, prim.a.y + prim.r}};
    case PrimKind::Ellipse:
      return {{prim.a.x - prim.b.x, prim.a.y - prim.b.y}, {prim.a.x + prim.b.x, prim.a.y + prim.b.y}};
    case PrimKind::Dome: return {{prim.a.x - prim.b.x, prim.a.y - prim.b.y}, {prim.a.x + prim.b.x, prim.a.y}};
    case PrimKind::Box: return {prim.a, prim.b};
    case PrimKind::Segment:
      return {{std::min(prim.a.x, prim.b.x) - prim.r, std::min(prim.a.y, prim.b.y) - prim.r},
              {std::max(prim.a.x, prim.b.x) + prim.r, std::max(prim.a.y, prim.b.y) + prim.r}};
    case PrimKind::Polygon: {
      Bounds b{{1e9f, 1e9f}, {-1e9f, -1e9f}};
      for (Vec2 v : prim.points) {
        b.min = {std::min(b.min.x, v.x), std::min(b.min.y, v.y)};
        b.max = {std::max(b.max.x, v.x), std::max(b.max.y, v.y)};
      }
      b.min = {b.min.x - prim.r, b.min.y - prim.r};
      b.max = {b.max.x + prim.r, b.max.y + prim.r};
      return b;
    }
  }
  return {};
}

}  // namespace levelgen
