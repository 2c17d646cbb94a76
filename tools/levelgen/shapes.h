// Drawing primitives of the level pictures: a few shapes given in an object's own frame
// (design units, y down), each answering its signed distance and its bounds.
#pragma once
#include <vector>

namespace levelgen {

struct Vec2 {
  float x = 0;
  float y = 0;
};

// Colour channels in 0..255.
struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
};

Color Mix(Color a, Color b, float t);
Color Shade(Color c, float factor);  // factor < 1 darkens, > 1 lightens

enum class PrimKind { Circle, Ellipse, Dome, Box, Segment, Polygon };

// One filled shape. Circle: centre a, radius r. Ellipse: centre a, radii b. Dome: the upper
// half of that ellipse. Box: corners a
// (min) and b (max), corners rounded by r. Segment: from a to b, r either side. Polygon:
// points, grown by r.
struct Prim {
  PrimKind kind = PrimKind::Circle;
  Vec2 a;
  Vec2 b;
  float r = 0;
  std::vector<Vec2> points;
  Color color;
  float alpha = 1;
};

Prim Circle(Vec2 centre, float radius, Color color);
Prim Ellipse(Vec2 centre, Vec2 radii, Color color);
Prim Dome(Vec2 centre, Vec2 radii, Color color);
Prim Box(Vec2 min, Vec2 max, Color color, float cornerRadius = 0);
Prim Segment(Vec2 a, Vec2 b, float halfWidth, Color color);
Prim Polygon(std::vector<Vec2> points, Color color);

// Signed distance from p to the shape's edge, in design units; negative inside.
float Distance(const Prim& prim, Vec2 p);

struct Bounds {
  Vec2 min;
  Vec2 max;
};

// A box holding the whole shape.
Bounds LocalBounds(const Prim& prim);

}  // namespace levelgen
