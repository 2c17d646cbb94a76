// Signed-distance shapes and how they combine.
#include "shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace artgen {
namespace {

float Length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
Vec2 Sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
float Radians(float deg) { return deg * std::numbers::pi_v<float> / 180.0f; }

// Projects p onto the line through a and b, and clamps to the segment. From (0,0) to (10,0), the
// point (13,4) gives h = 1.3, clamped to 1, which leaves (3,4) and a distance of 5.
float SegmentDistance(Vec2 p, Vec2 a, Vec2 b) {
  Vec2 pa = Sub(p, a), ba = Sub(b, a);
  float len2 = Dot(ba, ba);
  // A segment of zero length would divide by zero; h = 0 makes it the distance to a.
  float h = len2 > 0 ? std::clamp(Dot(pa, ba) / len2, 0.0f, 1.0f) : 0.0f;
  return Length({pa.x - ba.x * h, pa.y - ba.y * h});
}

}  // namespace

Shape Circle(Vec2 centre, float radius) {
  return [=](Vec2 p) { return Length(Sub(p, centre)) - radius; };
}

Shape Ring(Vec2 centre, float radius, float thickness) {
  // The solid band runs half the thickness to either side: radius 120 with thickness 14 covers 113
  // to 127.
  return [=](Vec2 p) { return std::fabs(Length(Sub(p, centre)) - radius) - thickness / 2; };
}

Shape RoundedBox(Vec2 min, Vec2 max, float radius) {
  Vec2 centre{(min.x + max.x) / 2, (min.y + max.y) / 2};
  // The inner box is shrunk by the radius, and subtracting the radius at the end pushes the edge
  // back out, rounded. Keep the radius within half the shorter side, or half turns negative.
  Vec2 half{(max.x - min.x) / 2 - radius, (max.y - min.y) / 2 - radius};
  return [=](Vec2 p) {
    float qx = std::fabs(p.x - centre.x) - half.x;
    float qy = std::fabs(p.y - centre.y) - half.y;
    float outside = Length({std::max(qx, 0.0f), std::max(qy, 0.0f)});
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
  };
}

Shape Capsule(Vec2 a, Vec2 b, float radius) {
  return [=](Vec2 p) { return SegmentDistance(p, a, b) - radius; };
}

Shape Polygon(std::vector<Vec2> points) {
  // Distance to the nearest edge, negative when an even-odd crossing count says inside.
  return [points = std::move(points)](Vec2 p) {
    float best = 1e30f;
    bool inside = false;
    // j starts at the last point, so the first edge is the one that closes the polygon. Without
    // points the loop is skipped and everything counts as far outside.
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
      Vec2 a = points[j], b = points[i];
      best = std::min(best, SegmentDistance(p, a, b));
      // The first test skips horizontal edges, so the division by a.y - b.y cannot be by zero.
      if ((b.y > p.y) != (a.y > p.y) && p.x < (a.x - b.x) * (p.y - b.y) / (a.y - b.y) + b.x) inside = !inside;
    }
    return inside ? -best : best;
  };
}

Shape Arc(Vec2 centre, float radius, float startDeg, float sweepDeg, float thickness) {
  float start = Radians(startDeg), sweep = Radians(sweepDeg);
  Vec2 endA{centre.x + radius * std::cos(start), centre.y + radius * std::sin(start)};
  Vec2 endB{centre.x + radius * std::cos(start + sweep), centre.y + radius * std::sin(start + sweep)};
  return [=](Vec2 p) {
    Vec2 d = Sub(p, centre);
    float turn = 2 * std::numbers::pi_v<float>;
    float angle = std::fmod(std::atan2(d.y, d.x) - start, turn);
    // fmod keeps the sign of its input. With a start of 180 degrees, a point at -90 gives -270,
    // which becomes 90 here.
    if (angle < 0) angle += turn;
    // Inside the sweep the nearest point is straight out along the radius; beyond it, an end.
    float dist = angle <= sweep ? std::fabs(Length(d) - radius) : std::min(Length(Sub(p, endA)), Length(Sub(p, endB)));
    return dist - thickness / 2;
  };
}

Shape Union(std::vector<Shape> shapes) {
  return [shapes = std::move(shapes)](Vec2 p) {
    // An empty list keeps this huge distance and so draws nothing.
    float d = 1e30f;
    for (const Shape& s : shapes) d = std::min(d, s(p));
    return d;
  };
}

Shape Subtract(Shape from, Shape cut) {
  // Negating cut swaps its inside and outside, so only points inside from and outside cut stay
  // negative.
  return [=](Vec2 p) { return std::max(from(p), -cut(p)); };
}

Shape Intersect(Shape a, Shape b) {
  return [=](Vec2 p) { return std::max(a(p), b(p)); };
}

Shape Grow(Shape shape, float amount) {
  return [=](Vec2 p) { return shape(p) - amount; };
}

Shape Place(Shape local, Vec2 pivot, Vec2 at, float angleDeg) {
  float c = std::cos(Radians(angleDeg)), s = std::sin(Radians(angleDeg));
  return [=](Vec2 p) {
    // Undo the turn to find the point in the shape's own frame.
    Vec2 d = Sub(p, at);
    // With 90 degrees, the point one pixel below at reads the local point one to the right of
    // pivot: local +x now points down. Turning keeps lengths, so distances stay in pixels.
    return local({pivot.x + c * d.x + s * d.y, pivot.y - s * d.x + c * d.y});
  };
}

// A pixel centre right on the edge gets 0.5; half a pixel inside gives 1, half a pixel outside 0.
float Coverage(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

}  // namespace artgen
