// The kinds of object the level pictures are drawn from, each a small function that lays
// out its shapes, and the table that names them with their colour choices.
//
// Sections: colours and helpers | sky | city | forest | seaside | farm | scenery | table
#include "objects.h"

#include <cmath>

#include "random.h"

namespace levelgen {

namespace {

// ---- colours and helpers -------------------------------------------------------------------

constexpr Color kWhite{246, 246, 244};
constexpr Color kBlack{32, 32, 36};
constexpr Color kDark{62, 62, 70};
constexpr Color kGrey{150, 150, 156};
constexpr Color kBrown{122, 82, 48};
constexpr Color kWood{210, 170, 112};
constexpr Color kYellow{250, 214, 72};
constexpr Color kOrange{238, 138, 40};
constexpr Color kRed{208, 52, 46};
constexpr Color kPink{238, 160, 170};
constexpr Color kGreen{74, 150, 62};
constexpr Color kGlass{168, 208, 234};
constexpr Color kCream{240, 228, 196};

// Kept as a float so that the angle sums below stay in single precision like the Vec2 coordinates
// they feed.
constexpr float kPi = 3.14159265358979f;

// Points along an ellipse arc from a0 to a1 degrees, counter-clockwise on screen (0 is +x,
// 90 is up).
std::vector<Vec2> Arc(Vec2 c, float rx, float ry, float a0, float a1, int steps) {
  // Gives steps + 1 points, because both ends are included; Parasol relies on that so neighbouring
  // slices meet exactly. steps must be at least 1, since the loop divides by it. From 180 to 150
  // degrees in 4 steps the points fall at 180, 172.5, 165, 157.5 and 150.
  std::vector<Vec2> pts;
  for (int i = 0; i <= steps; ++i) {
    const float a = (a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(steps)) * kPi / 180.0f;
    // Screen y grows downwards, so the sine is subtracted to make 90 degrees point up.
    pts.push_back({c.x + rx * std::cos(a), c.y - ry * std::sin(a)});
  }
  return pts;
}

// Walks round the centre placing points * 2 corners, alternating between the outer and inner
// radius. The first corner is an outer one at 90 degrees, so one tip points straight up. With 5
// points the step is 36 degrees, which puts tips at 90, 162, 234, 306 and 378 and the notches
// halfway between them.
std::vector<Vec2> Star(Vec2 c, float outer, float inner, int points) {
  std::vector<Vec2> pts;
  for (int i = 0; i < points * 2; ++i) {
    const float a = (90.0f + 180.0f * static_cast<float>(i) / static_cast<float>(points)) * kPi / 180.0f;
    const float r = (i % 2 == 0) ? outer : inner;
    pts.push_back({c.x + r * std::cos(a), c.y - r * std::sin(a)});
  }
  return pts;
}

// Takes the shape by value and hands the changed copy back, so a radius can be set on a polygon in
// the middle of an initializer list. It replaces whatever radius the shape had.
Prim Rounded(Prim p, float radius) {
  p.r = radius;
  return p;
}

// Works like Rounded, but sets the opacity; the old alpha is overwritten, not multiplied.
Prim Faint(Prim p, float alpha) {
  p.alpha = alpha;
  return p;
}

// ---- sky -----------------------------------------------------------------------------------

std::vector<Prim> Sun(const Object& o) {
  // Sky kinds are laid out around the origin rather than standing on y 0. In these lists, later
  // shapes lie over earlier ones, so the order of the calls is part of the picture.
  std::vector<Prim> p;
  const Color ray = Shade(o.colors[0], 1.25f);
  // Ten rays at 36 degree steps close the full circle, so a change to the count needs a new step.
  // They run from radius 46 to 62, which leaves a gap outside the disc of radius 40.
  for (int i = 0; i < 10; ++i) {
    const float a = static_cast<float>(i) * 36.0f * kPi / 180.0f;
    p.push_back(Segment({46 * std::cos(a), 46 * std::sin(a)}, {62 * std::cos(a), 62 * std::sin(a)}, 3.5f, ray));
  }
  p.push_back(Circle({0, 0}, 40, o.colors[0]));
  // The highlight's far edge lies about 17 + 12 = 29 from the centre, well inside the disc's 40,
  // so it doesn't spill over the rim.
  p.push_back(Circle({-12, -12}, 12, Shade(o.colors[0], 1.2f)));
  return p;
}

std::vector<Prim> Cloud(const Object& o) {
  // Slides the two upper puffs sideways by -8, -4, 0, 4 or 8, while the base stays put. Variant 8
  // gives 8 % 5 = 3, so 3 * 4 - 8 = 4 to the right.
  const float shift = static_cast<float>(o.variant % 5) * 4.0f - 8.0f;
  const Color under = Shade(o.colors[0], 0.95f);
  return {Ellipse({0, 4}, {62, 22}, under),
          Ellipse({-36, 4}, {34, 18}, under),
          Ellipse({38, 6}, {36, 16}, under),
          Ellipse({-12 + shift, -14}, {30, 22}, o.colors[0]),
          Ellipse({22 + shift, -10}, {26, 20}, o.colors[0]),
          Ellipse({0, 2}, {54, 16}, o.colors[0])};
}

std::vector<Prim> Bird(const Object& o) {
  // The bird faces +x, with its beak at x 23 to 32. The tail comes before the body so that its
  // root is covered, and the raised wing comes last so that it lies in front.
  const Color wing = Shade(o.colors[0], 0.8f);
  return {Polygon({{-16, -2}, {-30, -9}, {-28, 5}}, wing),
          Ellipse({0, 0}, {18, 9}, o.colors[0]),
          Circle({17, -6}, 7.5f, o.colors[0]),
          Polygon({{23, -9}, {32, -5}, {23, -2}}, kOrange),
          Circle({19, -8}, 1.6f, kBlack),
          Polygon({{-8, -3}, {8, -3}, {-6, -24}}, wing)};
}

std::vector<Prim> Balloon(const Object& o) {
  // The ropes bridge the gap between the envelope, whose lowest point is y 8, and the basket,
  // whose top is y 22. The second colour's stripe has the same centre and the same height of 36 as
  // the envelope, so it runs from top to bottom without sticking out.
  return {Segment({-16, 4}, {-8, 24}, 1.2f, kDark), Segment({16, 4}, {8, 24}, 1.2f, kDark),
          Ellipse({0, -28}, {30, 36}, o.colors[0]), Ellipse({0, -28}, {11, 36}, o.colors[1]),
          Box({-10, 22}, {10, 36}, kBrown, 2)};
}

std::vector<Prim> Kite(const Object& o) {
  std::vector<Prim> p;
  // The tail starts at y 50, just inside the sail's lower tip at 52, and is added before the sail
  // so that the join is hidden.
  const Vec2 tail[] = {{0, 50}, {9, 70}, {-5, 90}, {9, 110}, {-2, 128}};
  for (int i = 0; i < 4; ++i) p.push_back(Segment(tail[i], tail[i + 1], 1.2f, kDark));
  // Starts at 1 because point 0 is where the tail meets the sail; the other four points each carry
  // a bow.
  for (int i = 1; i < 5; ++i) {
    const Vec2 t = tail[i];
    // The corners are deliberately not in order round the box: the outline crosses itself at t and
    // forms two triangles, a bow tie. Sorting them would turn it into a plain rectangle.
    p.push_back(Polygon({{t.x - 6, t.y - 4}, {t.x + 6, t.y + 4}, {t.x + 6, t.y - 4}, {t.x - 6, t.y + 4}}, o.colors[1]));
  }
  p.push_back(Polygon({{0, -44}, {26, 0}, {0, 52}, {-26, 0}}, o.colors[0]));
  // Covers just the upper right quarter of the sail with the second colour; the two spars then go
  // over the seams.
  p.push_back(Polygon({{0, -44}, {26, 0}, {0, 0}}, o.colors[1]));
  p.push_back(Segment({0, -44}, {0, 52}, 1.5f, Shade(o.colors[0], 0.6f)));
  p.push_back(Segment({-26, 0}, {26, 0}, 1.5f, Shade(o.colors[0], 0.6f)));
  return p;
}

// ---- city ----------------------------------------------------------------------------------

std::vector<Prim> Building(const Object& o) {
  // Standing kinds such as this one use y 0 as the ground and build upwards into negative y,
  // centred roughly on x 0.
  std::vector<Prim> p;
  // The variant decides the whole shape. The remainder by 3 gives a width of 90, 110 or 130, and
  // bits 2 and 3 give a height of 180, 216, 252 or 288.
  const float w = 90.0f + static_cast<float>(o.variant % 3) * 20.0f;
  const float h = 180.0f + static_cast<float>((o.variant >> 2) % 4) * 36.0f;
  p.push_back(Box({-w / 2, -h}, {w / 2, 0}, o.colors[0]));
  p.push_back(Box({-w / 2 - 4, -h - 6}, {w / 2 + 4, -h}, Shade(o.colors[0], 0.7f)));
  // Windows repeat every 26 across (14 of window, 12 of gap) and every 34 down. The casts round
  // down, so only whole windows are placed: width 90 gives 74 / 26, so 2 columns, and height 180
  // gives 124 / 34, so 3 rows. The 56 held back from the height keeps the lowest row clear of the
  // door.
  const int cols = static_cast<int>((w - 16) / 26);
  const int rows = static_cast<int>((h - 56) / 34);
  // Centres the columns. The gap after the last window is not part of the block, hence the 12
  // taken off: 2 columns span 40, so left is -20 and the windows cover -20 to -6 and 6 to 20.
  const float left = -(static_cast<float>(cols) * 26.0f - 12.0f) / 2;
  // Seeded from the variant instead of drawing on a shared generator, so the lit windows belong to
  // the object and don't depend on what was built before it.
  Random lit(o.variant);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const float x = left + static_cast<float>(c) * 26.0f;
      const float y = -h + 16 + static_cast<float>(r) * 34.0f;
      // One draw is made per window, row by row from the top. Another draw in this loop, or a
      // different loop order, would change which windows are lit for existing variants. Unlit
      // windows take the second colour.
      p.push_back(Box({x, y}, {x + 14, y + 20}, lit.Chance(0.25) ? Color{250, 226, 150} : o.colors[1], 1));
    }
  }
  p.push_back(Box({-13, -34}, {13, 0}, kDark, 2));
  // Bit 5 adds a roof mast. Variant 32 has 32 % 3 = 2, so width 130, and (32 >> 2) % 4 = 0, so
  // height 180; its mast stands at x 51 from y -186 to -222, with the red lamp centred at -224.
  if (o.variant & 32) {
    p.push_back(Segment({w / 2 - 14, -h - 6}, {w / 2 - 14, -h - 42}, 2, kDark));
    p.push_back(Circle({w / 2 - 14, -h - 44}, 4, kRed));
  }
  return p;
}

std::vector<Prim> Car(const Object& o) {
  // The car faces +x: the yellow lamp is at the right end and the red one at the left. Cabin,
  // body, windows and wheels follow in that order, so that the body covers the cabin's lower edge
  // and the wheels cover the body's.
  const Color body = o.colors[0];
  return {Rounded(Polygon({{-46, -38}, {-34, -66}, {14, -66}, {36, -38}}, body), 3),
          Box({-64, -42}, {64, -12}, body, 10),
          Polygon({{-38, -40}, {-30, -60}, {-12, -60}, {-12, -40}}, kGlass),
          Polygon({{-6, -40}, {-6, -60}, {11, -60}, {28, -40}}, kGlass),
          Box({56, -34}, {64, -26}, kYellow, 2),
          Box({-64, -34}, {-58, -26}, kRed, 2),
          Circle({-38, -12}, 14, kBlack),
          Circle({-38, -12}, 6, kGrey),
          Circle({40, -12}, 14, kBlack),
          Circle({40, -12}, 6, kGrey)};
}

std::vector<Prim> TrafficLight(const Object& o) {
  // Picks the one bright lamp, counted from the top; the other two are kept but darkened. Variant
  // 4 gives 4 % 3 = 1, the yellow lamp at y -190 + 25 = -165.
  const int on = static_cast<int>(o.variant % 3);
  const Color lamps[3] = {kRed, kYellow, Color{60, 200, 90}};
  std::vector<Prim> p{Box({-4, -150}, {4, 0}, kGrey), Box({-15, -206}, {15, -124}, o.colors[0], 6)};
  for (int i = 0; i < 3; ++i) {
    p.push_back(Circle({0, -190 + 25.0f * static_cast<float>(i)}, 9, i == on ? lamps[i] : Shade(lamps[i], 0.45f)));
  }
  return p;
}

std::vector<Prim> StreetLamp(const Object& o) {
  // The arm starts inside the top of the post and the post's foot reaches into the base, so
  // overlaps of the same colour hide the joints.
  const Color c = o.colors[0];
  return {Box({-10, -14}, {10, 0}, c, 3), Box({-4, -196}, {4, -10}, c), Segment({0, -194}, {34, -200}, 3, c),
          Polygon({{24, -200}, {46, -200}, {42, -188}, {28, -188}}, c),
          Ellipse({35, -185}, {7, 4}, Color{255, 236, 150})};
}

std::vector<Prim> Bench(const Object& o) {
  // The legs and back supports come first, so that the two planks in the last row cover their
  // ends.
  return {Box({-46, -22}, {-40, 0}, kDark),           Box({40, -22}, {46, 0}, kDark),
          Box({-44, -54}, {-40, -22}, kDark),         Box({40, -54}, {44, -22}, kDark),
          Box({-52, -56}, {52, -42}, o.colors[0], 3), Box({-54, -28}, {54, -20}, o.colors[0], 2)};
}

std::vector<Prim> Hydrant(const Object& o) {
  // The cap is a circle of radius 11 centred on the body's top edge at y -46. The body is 11 wide
  // on each side, so the two meet flush; change both together.
  const Color c = o.colors[0];
  return {Box({-14, -8}, {14, 0}, Shade(c, 0.8f), 2), Box({-11, -46}, {11, -6}, c, 3), Circle({0, -46}, 11, c),
          Box({-3, -62}, {3, -55}, Shade(c, 0.8f)), Box({-18, -34}, {18, -26}, Shade(c, 0.85f), 2)};
}

std::vector<Prim> Mailbox(const Object& o) {
  // The last two red boxes share a corner at (-23, -88) and make one flag, a pole with a short arm
  // pointing right.
  return {Box({-4, -60}, {4, 0}, kBrown), Box({-18, -82}, {20, -58}, o.colors[0], 9),
          Box({15, -80}, {20, -60}, Shade(o.colors[0], 0.8f)), Box({-23, -88}, {-19, -64}, kRed),
          Box({-23, -88}, {-8, -81}, kRed)};
}

std::vector<Prim> House(const Object& o) {
  // The chimney must come before the roof. Its foot at y -110 lies below the roof slope, which is
  // at about -125 at the chimney's left side and -112 at its right, so the roof hides the cut end.
  // The two white bars cross at (23, -52), the middle of the window.
  return {Box({-70, -92}, {70, 0}, o.colors[0]),
          Box({36, -158}, {54, -110}, Color{116, 72, 60}),
          Polygon({{-84, -90}, {84, -90}, {0, -152}}, o.colors[1]),
          Box({-46, -58}, {-18, 0}, Color{110, 70, 40}, 3),
          Circle({-23, -28}, 2.2f, kYellow),
          Box({6, -68}, {40, -36}, kGlass),
          Segment({23, -68}, {23, -36}, 1.5f, kWhite),
          Segment({6, -52}, {40, -52}, 1.5f, kWhite)};
}

// ---- forest --------------------------------------------------------------------------------

std::vector<Prim> Tree(const Object& o) {
  // The side branch ends at (30, -80), inside the small crown circle at (36, -82), so its tip is
  // hidden by leaves added after it.
  const Color crown = o.colors[0];
  std::vector<Prim> p{Box({-9, -76}, {9, 0}, kBrown, 3),
                      Segment({3, -55}, {30, -80}, 4.5f, kBrown),
                      Circle({-34, -96}, 36, Shade(crown, 0.88f)),
                      Circle({32, -100}, 34, Shade(crown, 0.82f)),
                      Circle({0, -122}, 50, crown),
                      Circle({36, -82}, 16, crown),
                      Circle({-14, -136}, 16, Shade(crown, 1.12f))};
  // Odd variants carry fruit. It is added after the crown so that it isn't covered.
  if (o.variant & 1) {
    for (Vec2 c : {Vec2{-20, -110}, Vec2{18, -126}, Vec2{-38, -90}, Vec2{26, -96}}) p.push_back(Circle(c, 5, kRed));
  }
  return p;
}

std::vector<Prim> Pine(const Object& o) {
  // The three tiers go from the bottom up. Each one's base lies below the tip of the tier before
  // it, for example -68 against a tip at -100, so the upper tier hides that tip.
  const Color c = o.colors[0];
  return {Box({-7, -30}, {7, 0}, kBrown), Polygon({{-52, -28}, {52, -28}, {0, -100}}, Shade(c, 0.85f)),
          Polygon({{-42, -68}, {42, -68}, {0, -140}}, c),
          Polygon({{-30, -108}, {30, -108}, {0, -178}}, Shade(c, 1.1f))};
}

std::vector<Prim> Bush(const Object& o) {
  const Color c = o.colors[0];
  std::vector<Prim> p{Circle({-30, -24}, 24, Shade(c, 0.9f)), Circle({30, -24}, 24, Shade(c, 0.9f)),
                      Circle({0, -36}, 32, c), Box({-44, -18}, {44, 0}, Shade(c, 0.86f), 9)};
  // Odd variants get berries. This is the one place where the second colour is read, so for an
  // even variant it has no effect on the picture.
  if (o.variant & 1) {
    for (Vec2 b : {Vec2{-26, -30}, Vec2{-6, -48}, Vec2{14, -30}, Vec2{32, -20}}) p.push_back(Circle(b, 4, o.colors[1]));
  }
  return p;
}

std::vector<Prim> Mushroom(const Object& o) {
  // The dome's base and the flat pale ellipse share the centre (0, -26) and the half-width 28, so
  // the ellipse reads as the underside of the cap. The dome has to move with it.
  return {Box({-8, -30}, {8, 0}, kCream, 4),
          Dome({0, -26}, {28, 24}, o.colors[0]),
          Ellipse({0, -26}, {28, 4}, Shade(kCream, 0.88f)),
          Circle({-12, -36}, 4, kWhite),
          Circle({6, -42}, 5, kWhite),
          Circle({17, -31}, 3, kWhite)};
}

std::vector<Prim> Deer(const Object& o) {
  // The deer faces +x. Legs and tail come before the body, which covers their upper ends.
  const Color c = o.colors[0];
  const Color legs = Shade(c, 0.82f);
  // Each side branch starts on its main antler. The left one runs from (42, -108) to (36, -128),
  // so at y -121 it is at x 38.1, and the branch begins at (38, -121). Moving a main antler means
  // moving its branch too.
  const Color antler = Color{200, 170, 120};
  return {Segment({-26, -54}, {-28, 0}, 3.2f, legs),
          Segment({-14, -54}, {-12, 0}, 3.2f, legs),
          Segment({18, -54}, {16, 0}, 3.2f, legs),
          Segment({28, -54}, {30, 0}, 3.2f, legs),
          Ellipse({-40, -66}, {5, 4}, kWhite),
          Ellipse({0, -62}, {40, 17}, c),
          Segment({28, -66}, {40, -96}, 7, c),
          Ellipse({48, -100}, {13, 8}, c),
          Circle({60, -99}, 2.5f, kBlack),
          Ellipse({37, -107}, {6, 3}, c),
          Segment({42, -108}, {36, -128}, 1.8f, antler),
          Segment({38, -121}, {30, -130}, 1.6f, antler),
          Segment({46, -108}, {50, -128}, 1.8f, antler),
          Segment({49, -121}, {56, -130}, 1.6f, antler),
          Circle({48, -102}, 1.6f, kBlack)};
}

std::vector<Prim> Fox(const Object& o) {
  // Legs, then tail, then body, so that the body hides the joints. The white tail tip must follow
  // the tail and the chest patch must follow the body, or they would be covered.
  const Color c = o.colors[0];
  return {Segment({-16, -16}, {-17, 0}, 2.8f, kDark),
          Segment({-6, -16}, {-5, 0}, 2.8f, kDark),
          Segment({12, -16}, {11, 0}, 2.8f, kDark),
          Segment({20, -16}, {22, 0}, 2.8f, kDark),
          Ellipse({-42, -28}, {22, 8}, c),
          Ellipse({-58, -28}, {7, 5}, kWhite),
          Ellipse({0, -26}, {28, 13}, c),
          Ellipse({20, -22}, {9, 8}, kWhite),
          Rounded(Polygon({{18, -44}, {48, -32}, {22, -22}}, c), 2),
          Polygon({{20, -43}, {24, -56}, {30, -41}}, Shade(c, 0.8f)),
          Circle({48, -32}, 2.5f, kBlack),
          Circle({32, -36}, 1.8f, kBlack)};
}

std::vector<Prim> Rock(const Object& o) {
  // The variant seeds the outline, so a given rock's shape comes from that value alone.
  Random r(o.variant);
  std::vector<Vec2> pts{{-42, 0}};
  // Seven points go over the top from left to right at 170, 144, 118, 92, 66, 40 and 14 degrees.
  // The falling angles stop the outline from crossing itself, and the two fixed points at y 0 give
  // it a flat base.
  for (int i = 0; i <= 6; ++i) {
    const float a = (170.0f - static_cast<float>(i) * 26.0f) * kPi / 180.0f;
    // One factor scales both x and y, moving the point in or out along its own direction. With k =
    // 1 the first point is about (-41.4, -7.2); the extra -2 lifts the points further off the
    // ground line.
    const float k = r.Range(0.8f, 1.1f);
    pts.push_back({42 * k * std::cos(a), -30 * k * std::sin(a) - 2});
  }
  pts.push_back({42, 0});
  return {Rounded(Polygon(pts, o.colors[0]), 2), Faint(Ellipse({-12, -18}, {12, 6}, Shade(o.colors[0], 1.2f)), 0.8f)};
}

std::vector<Prim> Log(const Object& o) {
  const Color c = o.colors[0];
  // The cut end is an ellipse of half-height 12 centred at y -12, which exactly matches the log's
  // height of 24.
  return {Box({-56, -24}, {56, 0}, c, 11), Segment({-44, -16}, {30, -16}, 1.2f, Shade(c, 0.7f)),
          Segment({-30, -8}, {40, -8}, 1.2f, Shade(c, 0.7f)), Ellipse({50, -12}, {9, 12}, kWood),
          Ellipse({50, -12}, {4, 6}, Shade(kWood, 0.8f))};
}

std::vector<Prim> Flower(const Object& o) {
  std::vector<Prim> p{Segment({0, 0}, {0, -40}, 2, kGreen), Ellipse({7, -16}, {7, 3}, kGreen)};
  // Five petals at 72 degree steps, the first straight up at (0, -55). Their centres are about
  // 10.6 apart and each is 7.5 in radius, so neighbours overlap; the yellow centre comes last and
  // covers the inner ends.
  for (int i = 0; i < 5; ++i) {
    const float a = (90.0f + 72.0f * static_cast<float>(i)) * kPi / 180.0f;
    p.push_back(Circle({9 * std::cos(a), -46 - 9 * std::sin(a)}, 7.5f, o.colors[0]));
  }
  p.push_back(Circle({0, -46}, 6, kYellow));
  return p;
}

std::vector<Prim> Tent(const Object& o) {
  // The shaded triangle shares the tent's peak and right corner, which makes that part look like a
  // side turned away. The second colour is used for the flag alone.
  const Color c = o.colors[0];
  return {Segment({0, -84}, {0, -98}, 2, kDark), Polygon({{0, -98}, {0, -88}, {16, -93}}, o.colors[1]),
          Polygon({{-58, 0}, {58, 0}, {0, -84}}, c), Polygon({{0, -84}, {58, 0}, {22, 0}}, Shade(c, 0.85f)),
          Polygon({{-16, 0}, {16, 0}, {0, -52}}, kDark)};
}

std::vector<Prim> Signpost(const Object& o) {
  // The board's point at y -76 is midway between its edges at -88 and -64, and the bar on it is
  // centred on the same height.
  return {Box({-4, -92}, {4, 0}, kBrown),
          Rounded(Polygon({{-32, -88}, {22, -88}, {38, -76}, {22, -64}, {-32, -64}}, o.colors[0]), 2),
          Box({-26, -79}, {16, -73}, Shade(o.colors[0], 1.3f))};
}

// ---- seaside -------------------------------------------------------------------------------

std::vector<Prim> Sailboat(const Object& o) {
  // The mast reaches down to y -18, below the hull's top edge at -22, and the hull comes later to
  // hide its foot. Both sails use the second colour and start 3 away from the mast's sides.
  return {Box({-2, -124}, {2, -18}, kDark),
          Polygon({{5, -120}, {5, -24}, {56, -24}}, o.colors[1]),
          Polygon({{-5, -104}, {-5, -24}, {-42, -24}}, Shade(o.colors[1], 0.92f)),
          Polygon({{2, -124}, {2, -114}, {18, -119}}, kRed),
          Polygon({{-64, -22}, {64, -22}, {48, 0}, {-50, 0}}, o.colors[0]),
          Box({-57, -16}, {56, -12}, Shade(o.colors[0], 1.35f))};
}

std::vector<Prim> Lighthouse(const Object& o) {
  // The tower narrows from 18 at its foot (y -12) to 11 at its top (y -150).
  auto half = [](float y) { return 18.0f - (-y - 12.0f) / 138.0f * 7.0f; };
  // Builds a stripe that follows the sloping walls by asking half for the width at both edges.
  // band(-40, -62) is about 16.6 wide on each side at the bottom and 15.5 at the top. If the tower
  // polygon changes, the constants in half must change too, or the stripes will stick out or fall
  // short.
  auto band = [&](float y0, float y1) {
    return Polygon({{-half(y0), y0}, {half(y0), y0}, {half(y1), y1}, {-half(y1), y1}}, o.colors[0]);
  };
  return {Rounded(Polygon({{-40, 0}, {-30, -14}, {-10, -20}, {14, -18}, {34, -10}, {44, 0}}, kGrey), 2),
          Polygon({{-18, -12}, {18, -12}, {11, -150}, {-11, -150}}, kWhite),
          band(-40, -62),
          band(-90, -112),
          Box({-17, -154}, {17, -148}, kDark),
          Box({-10, -172}, {10, -154}, kYellow),
          Polygon({{-14, -172}, {14, -172}, {0, -188}}, o.colors[0])};
}

std::vector<Prim> Parasol(const Object& o) {
  std::vector<Prim> p{Segment({0, 0}, {0, -104}, 2.5f, kDark)};
  const Vec2 c{0, -100};
  // The canopy is six slices of 30 degrees, from 180 down to 0. Each polygon is the centre plus
  // the five points of Arc, and slice i ends at the angle where slice i + 1 starts, so no gap
  // shows. Even slices take the object's colour, odd ones white.
  for (int i = 0; i < 6; ++i) {
    std::vector<Vec2> sector{c};
    for (Vec2 v : Arc(c, 62, 30, 180.0f - 30.0f * static_cast<float>(i), 150.0f - 30.0f * static_cast<float>(i), 4)) {
      sector.push_back(v);
    }
    p.push_back(Polygon(sector, i % 2 == 0 ? o.colors[0] : kWhite));
  }
  p.push_back(Circle({0, -131}, 3, o.colors[0]));
  return p;
}

std::vector<Prim> BeachBall(const Object& o) {
  // Centre -22 with radius 22 rests the ball on y 0. The blue stripe is fixed, so only the other
  // two stripes follow the object's colours.
  return {Circle({0, -22}, 22, kWhite), Ellipse({0, -22}, {8, 21.5f}, o.colors[0]),
          Ellipse({-15, -22}, {4.5f, 18}, o.colors[1]), Ellipse({15, -22}, {4.5f, 18}, Color{60, 120, 220}),
          Faint(Circle({-8, -32}, 4, kWhite), 0.7f)};
}

std::vector<Prim> Crab(const Object& o) {
  const Color c = o.colors[0];
  std::vector<Prim> p;
  // The sign s mirrors each limb, so one set of numbers serves both sides. Legs and claws come
  // before the shell, which covers their inner ends.
  for (float s : {-1.0f, 1.0f}) {
    p.push_back(Segment({s * 14, -14}, {s * 32, 0}, 2.2f, Shade(c, 0.85f)));
    p.push_back(Segment({s * 8, -10}, {s * 24, 0}, 2.2f, Shade(c, 0.85f)));
    p.push_back(Segment({s * 18, -22}, {s * 30, -34}, 3, c));
    p.push_back(Circle({s * 34, -38}, 9, c));
  }
  p.push_back(Ellipse({0, -18}, {26, 14}, c));
  // A second pass is needed because the eyes must lie over the shell; merged into the first loop,
  // the lower ends of their stalks would be covered.
  for (float s : {-1.0f, 1.0f}) {
    p.push_back(Segment({s * 6, -28}, {s * 8, -38}, 1.5f, c));
    p.push_back(Circle({s * 8, -40}, 3.5f, kWhite));
    p.push_back(Circle({s * 8, -40}, 1.6f, kBlack));
  }
  return p;
}

std::vector<Prim> Starfish(const Object& o) {
  // With an outer radius of 26 the top tip is at y -50 and the two lowest at about -3, so it
  // stands just above the ground line.
  return {Rounded(Polygon(Star({0, -24}, 26, 11, 5), o.colors[0]), 2), Circle({0, -24}, 4, Shade(o.colors[0], 1.25f))};
}

std::vector<Prim> PalmTree(const Object& o) {
  std::vector<Prim> p;
  const Vec2 trunk[] = {{0, 0}, {4, -45}, {14, -90}, {28, -130}, {44, -162}};
  // The pieces share their end points and get narrower by 1 each time, 10, 9, 8 and 7, so the bent
  // trunk tapers towards the top.
  for (int i = 0; i < 4; ++i) p.push_back(Segment(trunk[i], trunk[i + 1], 10.0f - static_cast<float>(i), kBrown));
  const Vec2 k{44, -166};
  // Each frond is a four-cornered leaf pointing along d, with n being d turned a quarter turn. The
  // middle bulges 11 to one side and 5 to the other.
  for (float deg : {165.0f, 125.0f, 80.0f, 40.0f, 5.0f, 205.0f, -25.0f}) {
    const float a = deg * kPi / 180.0f;
    const Vec2 d{std::cos(a), -std::sin(a)};
    const Vec2 n{-d.y, d.x};
    const float len = 70;
    // The extra 16 pulls the tip down so that the frond droops. At 80 degrees d is about (0.17,
    // -0.98), so the tip is at about (56.2, -218.9) instead of (56.2, -234.9).
    const Vec2 tip{k.x + d.x * len, k.y + d.y * len + 16};
    const Vec2 mid{k.x + d.x * len * 0.5f, k.y + d.y * len * 0.5f};
    p.push_back(
        Polygon({k, {mid.x + n.x * 11, mid.y + n.y * 11}, tip, {mid.x - n.x * 5, mid.y - n.y * 5}}, o.colors[0]));
  }
  p.push_back(Circle({38, -158}, 6, Color{110, 76, 40}));
  p.push_back(Circle({50, -156}, 6, Color{110, 76, 40}));
  return p;
}

std::vector<Prim> Bucket(const Object& o) {
  // The two handle pieces meet at (0, -54), and their lower ends at y -36 lie behind the rim,
  // which follows them. The second colour goes to the spade's blade.
  return {Segment({-20, -36}, {0, -54}, 1.4f, kDark),
          Segment({0, -54}, {20, -36}, 1.4f, kDark),
          Polygon({{-18, 0}, {18, 0}, {22, -34}, {-22, -34}}, o.colors[0]),
          Box({-23, -38}, {23, -32}, Shade(o.colors[0], 0.8f), 2),
          Segment({30, 0}, {40, -46}, 2, kWood),
          Polygon({{26, 2}, {36, 2}, {34, -14}, {27, -14}}, o.colors[1])};
}

// ---- farm ----------------------------------------------------------------------------------

std::vector<Prim> Barn(const Object& o) {
  // Each window is a white box with a dark one inset by 3 on every side, so the white shows as a
  // frame; move or resize the pair together.
  const Color c = o.colors[0];
  return {Box({-76, -100}, {76, 0}, c),
          Polygon({{-86, -98}, {86, -98}, {62, -148}, {-62, -148}}, o.colors[1]),
          Box({-76, -102}, {76, -96}, kWhite),
          Box({-26, -64}, {26, 0}, Shade(c, 0.8f)),
          Segment({-24, -62}, {24, -2}, 2.5f, kWhite),
          Segment({24, -62}, {-24, -2}, 2.5f, kWhite),
          Box({-14, -130}, {14, -108}, kWhite),
          Box({-11, -127}, {11, -111}, kDark),
          Box({-64, -70}, {-42, -48}, kWhite),
          Box({-61, -67}, {-45, -51}, kDark)};
}

std::vector<Prim> Cow(const Object& o) {
  const Color c = o.colors[0];
  const Color spot = o.colors[1];
  std::vector<Prim> p{Segment({-50, -62}, {-60, -32}, 2, Shade(c, 0.85f)), Circle({-60, -30}, 4, kDark)};
  // The body reaches down to y -30 and the legs start at -34, so the overlap of 4 hides the joint
  // once the body is added. The hoof is the last 6 of each leg.
  for (float x : {-44.0f, -28.0f, 22.0f, 36.0f}) {
    p.push_back(Box({x, -34}, {x + 10, 0}, Shade(c, 0.9f)));
    p.push_back(Box({x, -6}, {x + 10, 0}, kDark));
  }
  p.push_back(Box({-52, -74}, {48, -30}, c, 16));
  p.push_back(Ellipse({-24, -58}, {13, 10}, spot));
  p.push_back(Ellipse({12, -46}, {11, 9}, spot));
  p.push_back(Ellipse({30, -62}, {8, 6}, spot));
  p.push_back(Ellipse({8, -31}, {8, 5}, kPink));
  // Horns and ear start inside the head box and must come before it, so that the head covers their
  // bases.
  p.push_back(Segment({44, -96}, {40, -106}, 2.2f, kCream));
  p.push_back(Segment({62, -96}, {66, -106}, 2.2f, kCream));
  p.push_back(Ellipse({37, -90}, {7, 4}, c));
  p.push_back(Box({40, -98}, {66, -62}, c, 9));
  p.push_back(Box({54, -76}, {72, -60}, kPink, 6));
  p.push_back(Circle({52, -86}, 2.5f, kBlack));
  return p;
}

std::vector<Prim> Sheep(const Object& o) {
  std::vector<Prim> p;
  for (float x : {-26.0f, -10.0f, 12.0f, 24.0f}) p.push_back(Box({x, -30}, {x + 8, 0}, kDark));
  // Each row is x, y and radius. The lower three puffs overlap the tops of the legs, so the wool
  // has to follow the legs.
  const float puffs[][3] = {{-30, -46, 17}, {-14, -56, 19}, {6, -57, 19}, {24, -48, 17},
                            {-20, -36, 17}, {2, -36, 18},   {20, -36, 16}};
  for (const auto& f : puffs) p.push_back(Circle({f[0], f[1]}, f[2], o.colors[0]));
  p.push_back(Ellipse({40, -52}, {11, 14}, kDark));
  p.push_back(Ellipse({33, -62}, {7, 3.5f}, kDark));
  p.push_back(Circle({44, -56}, 2, kWhite));
  return p;
}

std::vector<Prim> Pig(const Object& o) {
  const Color c = o.colors[0];
  std::vector<Prim> p;
  // The legs go in before the body and head, which then cover most of their upper edges. The pig
  // is seen from the side facing +x, so the nostrils are stacked at one x on the snout.
  for (float x : {-28.0f, -10.0f, 14.0f, 26.0f}) p.push_back(Box({x, -22}, {x + 10, 0}, Shade(c, 0.9f)));
  p.push_back(Segment({-42, -40}, {-50, -46}, 2, c));
  p.push_back(Segment({-50, -46}, {-48, -54}, 2, c));
  p.push_back(Ellipse({0, -36}, {44, 24}, c));
  p.push_back(Circle({40, -44}, 18, c));
  p.push_back(Polygon({{32, -58}, {44, -58}, {36, -72}}, Shade(c, 0.9f)));
  p.push_back(Ellipse({57, -40}, {7, 9}, Shade(c, 0.85f)));
  p.push_back(Circle({56, -43}, 1.5f, kDark));
  p.push_back(Circle({56, -37}, 1.5f, kDark));
  p.push_back(Circle({44, -50}, 2.2f, kBlack));
  return p;
}

std::vector<Prim> Chicken(const Object& o) {
  // The tail comes before the body to hide its root, and the paler wing comes after so that it
  // shows on top.
  const Color c = o.colors[0];
  return {Segment({-6, -12}, {-8, 0}, 1.6f, kOrange),
          Segment({4, -12}, {6, 0}, 1.6f, kOrange),
          Polygon({{-16, -30}, {-34, -50}, {-30, -22}}, Shade(c, 0.9f)),
          Ellipse({-2, -26}, {21, 16}, c),
          Ellipse({-4, -26}, {11, 7}, Shade(c, 0.9f)),
          Circle({17, -44}, 9, c),
          Circle({15, -54}, 4.5f, kRed),
          Circle({21, -53}, 4, kRed),
          Polygon({{25, -46}, {33, -43}, {25, -40}}, kOrange),
          Ellipse({22, -37}, {2.5f, 4}, kRed),
          Circle({19, -46}, 1.6f, kBlack)};
}

std::vector<Prim> Haystack(const Object& o) {
  const Color c = o.colors[0];
  std::vector<Prim> p{Dome({0, 0}, {52, 64}, c)};
  // Each straw's upper end moves towards the middle to follow the narrowing dome: x -30 ends at
  // -17, and x 30 ends at 25.
  for (float x : {-30.0f, -10.0f, 12.0f, 30.0f})
    p.push_back(Segment({x, -6}, {x * 0.7f + 4, -40}, 1.3f, Shade(c, 0.8f)));
  return p;
}

std::vector<Prim> Tractor(const Object& o) {
  // Both wheels touch y 0 although their sizes differ: -28 + 28 and -16 + 16. A new radius
  // therefore needs a new centre height. The second colour is used for the hubs.
  const Color c = o.colors[0];
  return {Segment({34, -56}, {34, -86}, 3, kDark), Box({-42, -104}, {-4, -58}, c, 4),
          Box({-36, -98}, {-10, -64}, kGlass),     Box({-44, -62}, {30, -28}, c, 4),
          Box({24, -54}, {62, -28}, c, 6),         Box({56, -50}, {62, -32}, kDark),
          Circle({-24, -28}, 28, kBlack),          Circle({-24, -28}, 12, o.colors[1]),
          Circle({44, -16}, 16, kBlack),           Circle({44, -16}, 7, o.colors[1])};
}

std::vector<Prim> Fence(const Object& o) {
  std::vector<Prim> p;
  // Posts stand every 30. The rails run from -66 to 66, 2 past the outer faces of the end posts,
  // and come last so that they cross in front.
  for (float x : {-60.0f, -30.0f, 0.0f, 30.0f, 60.0f}) {
    p.push_back(Box({x - 4, -52}, {x + 4, 0}, o.colors[0]));
    p.push_back(Polygon({{x - 4, -52}, {x + 4, -52}, {x, -58}}, o.colors[0]));
  }
  p.push_back(Box({-66, -42}, {66, -35}, o.colors[0]));
  p.push_back(Box({-66, -20}, {66, -13}, o.colors[0]));
  return p;
}

// ---- scenery (never a difference) ----------------------------------------------------------

std::vector<Prim> Hill(const Object& o) {
  // The height runs from 50 to 109 with the variant, and the width is the object's span, so span
  // must be set for this kind, as for Mountain and Skyline.
  const float h = 50.0f + static_cast<float>(o.variant % 60);
  return {Dome({0, 0}, {o.span / 2, h}, o.colors[0])};
}

std::vector<Prim> Mountain(const Object& o) {
  // The height is 120 to 199. The higher bits of the variant shift the peak by -20% to 20% of the
  // span, which keeps it between the two feet.
  const float h = 120.0f + static_cast<float>(o.variant % 80);
  const float peak = (static_cast<float>((o.variant >> 8) % 41) - 20.0f) / 100.0f * o.span;
  const float w = o.span / 2;
  const float t = 0.22f;  // the snow covers the top 22%
  return {Polygon({{-w, 0}, {w, 0}, {peak, -h}}, o.colors[0]),
          Polygon({{peak + (-w - peak) * t, -h * (1 - t)}, {peak + (w - peak) * t, -h * (1 - t)}, {peak, -h}}, kWhite)};
}

std::vector<Prim> Skyline(const Object& o) {
  Random r(o.variant);
  std::vector<Prim> p;
  // There is no step in the loop header, because each building's random width sets the next start.
  // An empty span gives no buildings, and the last one may run past the right end.
  for (float x = -o.span / 2; x < o.span / 2;) {
    const float w = r.Range(40, 90);
    const float h = r.Range(60, 170);
    p.push_back(Box({x, -h}, {x + w, 0}, Shade(o.colors[0], r.Range(0.92f, 1.06f))));
    // The gap can be negative, so neighbours may overlap by up to 10. As the width is at least 40,
    // x still moves on by at least 30 and the loop ends.
    x += w + r.Range(-10, 6);
  }
  return p;
}

std::vector<Prim> Wave(const Object& o) {
  const Color c = o.colors[0];
  // Three strokes joined end to end, up, down and up again; each start must equal the end before
  // it to keep the line unbroken.
  return {Faint(Segment({-14, 0}, {-4, -4}, 1.6f, c), 0.8f), Faint(Segment({-4, -4}, {6, 0}, 1.6f, c), 0.8f),
          Faint(Segment({6, 0}, {16, -4}, 1.6f, c), 0.8f)};
}

std::vector<Prim> Dash(const Object& o) { return {Box({-26, -3}, {26, 3}, o.colors[0], 1)}; }

std::vector<Prim> Tuft(const Object& o) {
  const Color c = o.colors[0];
  return {Segment({-4, 0}, {-9, -12}, 1.3f, c), Segment({0, 0}, {0, -15}, 1.3f, c), Segment({4, 0}, {9, -11}, 1.3f, c)};
}

// ---- table ---------------------------------------------------------------------------------

std::vector<Kind> MakeKinds() {
  // Shared lists are copied into every row that names them. Balloon, kite, beach ball and bucket
  // use this one for both of their colours.
  const std::vector<Color> vivid{{208, 52, 46},  {60, 110, 210}, {250, 200, 50}, {60, 160, 80},
                                 {150, 70, 170}, {240, 140, 40}, {40, 170, 190}, {235, 235, 235}};
  const std::vector<Color> greens{{70, 150, 60}, {40, 115, 55}, {120, 170, 60}, {226, 150, 40}, {200, 70, 40}};
  const std::vector<Color> pines{{36, 104, 62}, {30, 86, 80}, {80, 135, 56}, {180, 110, 40}};
  // Values are matched to the fields of Kind by position. The last two lists are the choices for
  // the first and second colour, and a kind whose function reads colors[1] needs the second list
  // filled. The scenery rows at the end leave both empty though their functions read colors[0], so
  // their colour has to be set by the code that creates the object.
  return {
      {"sun", Sun, false, 0, {{252, 206, 60}, {250, 150, 50}, {236, 84, 60}}, {}},
      {"cloud", Cloud, true, 0, {{252, 252, 252}, {120, 126, 140}, {250, 200, 210}}, {}},
      {"bird", Bird, true, 0, {{240, 240, 240}, {60, 60, 70}, {60, 110, 210}, {208, 52, 46}, {250, 200, 50}}, {}},
      {"balloon", Balloon, false, 0, vivid, vivid},
      {"kite", Kite, true, 30, vivid, vivid},
      {"building",
       Building,
       false,
       0,
       {{200, 190, 170}, {170, 100, 80}, {120, 140, 160}, {220, 210, 150}, {150, 150, 156}},
       {{168, 208, 234}, {90, 110, 130}}},
      {"car", Car, true, 0, vivid, {}},
      {"traffic_light", TrafficLight, false, 0, {{40, 44, 48}, {250, 200, 50}, {40, 110, 60}}, {}},
      {"street_lamp", StreetLamp, true, 0, {{50, 52, 60}, {40, 100, 70}, {150, 70, 40}}, {}},
      {"bench", Bench, false, 0, {{140, 92, 50}, {50, 120, 70}, {200, 60, 50}, {60, 100, 190}}, {}},
      {"hydrant", Hydrant, false, 0, {{208, 52, 46}, {250, 200, 50}, {60, 110, 210}}, {}},
      {"mailbox", Mailbox, true, 0, {{60, 110, 210}, {60, 160, 80}, {235, 235, 235}, {40, 40, 44}}, {}},
      {"house",
       House,
       true,
       0,
       {{240, 228, 190}, {250, 240, 150}, {170, 200, 230}, {240, 190, 190}, {200, 230, 180}},
       {{160, 60, 50}, {80, 80, 90}, {70, 90, 140}, {130, 40, 40}}},
      {"tree", Tree, true, 0, greens, {}},
      {"pine", Pine, false, 0, pines, {}},
      {"bush", Bush, false, 0, greens, {{208, 52, 46}, {150, 70, 170}, {250, 240, 240}}},
      {"mushroom", Mushroom, true, 0, {{210, 50, 40}, {150, 90, 50}, {240, 170, 40}, {120, 80, 170}}, {}},
      {"deer", Deer, true, 0, {{160, 100, 55}, {120, 80, 50}, {200, 150, 100}}, {}},
      {"fox", Fox, true, 0, {{230, 120, 40}, {170, 80, 40}, {120, 120, 130}}, {}},
      {"rock", Rock, true, 0, {{140, 140, 146}, {110, 100, 92}, {180, 170, 150}}, {}},
      {"log", Log, false, 14, {{120, 80, 46}, {90, 60, 40}, {160, 120, 80}}, {}},
      {"flower",
       Flower,
       false,
       0,
       {{230, 60, 90}, {150, 80, 210}, {250, 250, 250}, {250, 150, 40}, {60, 110, 210}},
       {}},
      {"tent", Tent, true, 0, {{230, 120, 40}, {60, 110, 210}, {208, 52, 46}, {60, 160, 80}}, vivid},
      {"signpost", Signpost, true, 0, {{180, 130, 80}, {60, 120, 70}, {60, 100, 190}}, {}},
      {"sailboat",
       Sailboat,
       true,
       0,
       {{208, 52, 46}, {40, 70, 130}, {235, 235, 235}, {250, 200, 50}},
       {{250, 250, 250}, {250, 220, 140}, {240, 160, 160}}},
      {"lighthouse", Lighthouse, false, 0, {{208, 52, 46}, {40, 80, 160}, {40, 120, 70}}, {}},
      {"parasol", Parasol, false, 20, vivid, {}},
      {"beach_ball", BeachBall, true, 0, vivid, vivid},
      {"crab", Crab, false, 0, {{220, 70, 50}, {240, 140, 40}, {150, 70, 170}}, {}},
      {"starfish", Starfish, false, 36, {{240, 120, 60}, {230, 70, 110}, {250, 200, 60}, {150, 80, 200}}, {}},
      {"palm_tree", PalmTree, true, 0, {{60, 150, 60}, {100, 170, 60}, {40, 120, 80}}, {}},
      {"bucket", Bucket, true, 0, vivid, vivid},
      {"barn",
       Barn,
       true,
       0,
       {{180, 50, 40}, {130, 40, 40}, {150, 110, 70}, {70, 110, 160}},
       {{80, 80, 90}, {60, 40, 40}, {120, 130, 140}}},
      {"cow",
       Cow,
       true,
       0,
       {{245, 245, 240}, {150, 95, 55}, {60, 55, 55}},
       {{40, 40, 44}, {120, 76, 46}, {235, 235, 230}}},
      {"sheep", Sheep, true, 0, {{246, 244, 236}, {232, 220, 190}, {130, 130, 136}}, {}},
      {"pig", Pig, true, 0, {{240, 170, 176}, {200, 140, 110}, {140, 100, 100}}, {}},
      {"chicken", Chicken, true, 0, {{246, 244, 236}, {200, 120, 60}, {80, 60, 50}}, {}},
      {"haystack", Haystack, false, 0, {{230, 196, 90}, {210, 170, 70}, {190, 150, 80}}, {}},
      {"tractor",
       Tractor,
       true,
       0,
       {{60, 150, 60}, {208, 52, 46}, {60, 110, 210}, {240, 140, 40}},
       {{250, 210, 60}, {235, 235, 235}}},
      {"fence", Fence, false, 0, {{245, 245, 240}, {150, 100, 60}, {200, 70, 50}}, {}},
      {"hill", Hill, false, 0, {}, {}},
      {"mountain", Mountain, false, 0, {}, {}},
      {"skyline", Skyline, false, 0, {}, {}},
      {"wave", Wave, false, 0, {}, {}},
      {"dash", Dash, false, 0, {}, {}},
      {"tuft", Tuft, false, 0, {}, {}},
  };
}

}  // namespace

// The table is built on the first call and kept until the program ends. It is never changed
// afterwards, so references and pointers into it stay valid.
const std::vector<Kind>& AllKinds() {
  static const std::vector<Kind> kinds = MakeKinds();
  return kinds;
}

// Compares names exactly, in table order, and returns the first match, so a repeated name would
// hide the later row. An unknown name gives nullptr, which the caller must check before storing it
// in an Object.
const Kind* FindKind(std::string_view name) {
  for (const Kind& k : AllKinds()) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

// The object's kind must not be null, and the colours its function reads must be set, as neither
// is checked here. The shapes come back in the object's own coordinates; placing them in the
// picture is left to the caller.
std::vector<Prim> BuildObject(const Object& object) { return object.kind->build(object); }

}  // namespace levelgen
