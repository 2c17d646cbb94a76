// Signed-distance shapes for the UI sprites: each shape answers how far a point (in pixels,
// y down) lies outside it, negative inside, and the sprite maker turns that into coverage.
#pragma once
#include <functional>
#include <vector>

namespace artgen {

struct Vec2 {
  float x = 0;
  float y = 0;
};

// Distance from a point to the shape's edge in pixels; below zero inside.
using Shape = std::function<float(Vec2)>;

Shape Circle(Vec2 centre, float radius);
// A ring centred on the circle of `radius`, `thickness` wide.
Shape Ring(Vec2 centre, float radius, float thickness);
// An axis-aligned box from `min` to `max` with corners rounded by `radius`.
Shape RoundedBox(Vec2 min, Vec2 max, float radius);
// A stroke from a to b, `radius` either side, with round ends.
Shape Capsule(Vec2 a, Vec2 b, float radius);
// A closed polygon (any winding, may be concave).
Shape Polygon(std::vector<Vec2> points);
// A stroke along a circular arc with round ends. Angles in degrees, clockwise on screen
// from the +x axis; `sweepDeg` goes clockwise from `startDeg`.
Shape Arc(Vec2 centre, float radius, float startDeg, float sweepDeg, float thickness);

Shape Union(std::vector<Shape> shapes);
Shape Subtract(Shape from, Shape cut);
Shape Intersect(Shape a, Shape b);
// Grows the shape by `amount` pixels (rounding its corners).
Shape Grow(Shape shape, float amount);
// Draws a shape designed in its own frame: the local point `pivot` lands on `at`, turned
// clockwise by `angleDeg`.
Shape Place(Shape local, Vec2 pivot, Vec2 at, float angleDeg);

// Fraction of a pixel covered by the edge at distance d (a one-pixel linear ramp).
float Coverage(float distance);

}  // namespace artgen
