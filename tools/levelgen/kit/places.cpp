// Fitting places around changed pixels, and the geometry the game uses to test them.
#include "places.h"

#include <algorithm>
#include <cmath>

namespace levelgen {

namespace {

// Fits a circle, square or rectangle round a set of changed pixels and answers geometric questions
// about such places. Positions and sizes are fractions of the picture, with the origin at its
// centre and y up, while PlaceBox is in pixels from the top left with y down. FitPlace measures
// with FitOriented, picks the smaller shape and checks any later shift with Contains. Contains and
// BoxOf are the shared base: Touch and PlaceLabels use the box to limit the search and Contains to
// decide each pixel. The tilt is an input to FitPlace, and PrincipalAngle computes an angle in the
// same frame and unit.
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
constexpr double kStep = 1e5;  // five decimals in the levels asset

float RoundNear(float v) { return static_cast<float>(std::round(v * kStep) / kStep); }
// Used for sizes, so that rounding does not shave the edge off a fitted place; positions use
// RoundNear.
float RoundUp(float v) { return static_cast<float>(std::ceil(v * kStep) / kStep); }

// Pixel centre in the picture frame: origin at the centre, y up, in pixels.
void CentreOf(int index, int width, int height, float& x, float& y) {
  // In a 4 by 4 picture index 5 is column 1, row 1, which gives x = -0.5 and y = 0.5.
  x = static_cast<float>(index % width) + 0.5f - static_cast<float>(width) * 0.5f;
  y = static_cast<float>(height) * 0.5f - (static_cast<float>(index / width) + 0.5f);
}

struct Oriented {
  float cx = 0, cy = 0;  // centre, picture frame
  float w = 0, h = 0;    // full extents along the turned axes, margin included
  float angle = 0;
};

// Projects the pixel centres on axes turned by the angle, takes the extremes there and turns the
// middle back into the picture frame. The list must not be empty, or the starting values of 1e9
// would end up in the result.
Oriented FitOriented(const std::vector<int>& pixels, int width, int height, float angleDeg, float margin) {
  const float c = std::cos(angleDeg * kDegToRad);
  const float s = std::sin(angleDeg * kDegToRad);
  float minA = 1e9f, maxA = -1e9f, minB = 1e9f, maxB = -1e9f;
  for (int i : pixels) {
    float x, y;
    CentreOf(i, width, height, x, y);
    const float a = x * c + y * s;
    const float b = -x * s + y * c;
    minA = std::min(minA, a);
    maxA = std::max(maxA, a);
    minB = std::min(minB, b);
    maxB = std::max(maxB, b);
  }
  const float ca = (minA + maxA) * 0.5f;
  // Pixel centres in columns 10 to 19 lie 9 apart, and the added 1 makes the full width of 10.
  const float cb = (minB + maxB) * 0.5f;
  // Half a pixel each side covers the pixels themselves, then the margin.
  return {ca * c - cb * s, ca * s + cb * c, maxA - minA + 1 + 2 * margin, maxB - minB + 1 + 2 * margin, angleDeg};
}

}  // namespace

// Tries an upright box, a tilted box and a circle, and keeps the one with the least area, with
// some preference for the upright box. An empty list returns a default Place.
Place FitPlace(const std::vector<int>& pixels, int width, int height, float tiltDeg, const FitRule& rule) {
  const float fw = static_cast<float>(width);
  const float fh = static_cast<float>(height);
  Place place;
  if (pixels.empty()) return place;

  // Measured without margin, as the margin depends on this size. Its centre also serves as the
  // circle's centre.
  const Oriented straight = FitOriented(pixels, width, height, 0, 0);
  // A margin around what changed, more for big things, so that a tap just off the edge
  // still counts and the picture's compression fringe stays inside.
  const float margin = rule.padding + 0.03f * std::max(straight.w, straight.h);
  const float minSide = rule.minSide;

  Oriented box = FitOriented(pixels, width, height, 0, margin);
  if (tiltDeg != 0) {
    const Oriented turned = FitOriented(pixels, width, height, tiltDeg, margin);
    // The turned box must save more than a tenth of the area. Against an upright 1000, a turned
    // 920 is refused and 880 is taken.
    if (turned.w * turned.h < box.w * box.h * 0.9f) box = turned;
  }
  // Applied after the choice, so the minimum side does not sway which angle wins.
  box.w = std::max(box.w, minSide);
  box.h = std::max(box.h, minSide);

  float radius = 0;
  for (int i : pixels) {
    float x, y;
    CentreOf(i, width, height, x, y);
    radius = std::max(radius, std::hypot(x - straight.cx, y - straight.cy));
  }
  // The distances run to pixel centres; a pixel's corner is about 0.71 further out, which 0.75
  // covers.
  radius = std::max(radius + 0.75f + margin, minSide * 0.5f);

  const float circleArea = 3.14159265f * radius * radius;
  const float boxArea = box.w * box.h;
  const float aspect = std::max(box.w, box.h) / std::min(box.w, box.h);
  float cx = 0, cy = 0;
  // A round blob fills a circle better than its box, while a solid square's corners push the
  // circle past the box's area.
  if (circleArea < boxArea) {
    place.type = PlaceType::Circle;
    place.sizeX = RoundUp(2 * radius / fw);
    cx = straight.cx;
    cy = straight.cy;
  } else {
    // A box of 44 by 40 has aspect 1.1 and becomes a square of side 44; 48 by 40 has 1.2 and stays
    // a rectangle.
    place.type = aspect <= 1.12f ? PlaceType::Square : PlaceType::Rectangle;
    if (place.type == PlaceType::Square) {
      // Squares and circles store one size, as a fraction of the width; only a rectangle has
      // sizeY, a fraction of the height.
      place.sizeX = RoundUp(std::max(box.w, box.h) / fw);
    } else {
      place.sizeX = RoundUp(box.w / fw);
      place.sizeY = RoundUp(box.h / fh);
    }
    cx = box.cx;
    cy = box.cy;
    place.rotZ = box.angle;
  }
  place.posX = RoundNear(cx / fw);
  place.posY = RoundNear(cy / fh);

  // Grown past an edge (usually by the minimum size): slide it back in if it still holds
  // every changed pixel there.
  const PlaceBox b = BoxOf(place, width, height);
  // Positive moves right. A box from -3 to 37 gives 3, and one that ends 2 past the right edge
  // gives -2.
  const float shiftX = b.x0 < 0 ? -b.x0 : (b.x1 > fw ? fw - b.x1 : 0);
  const float shiftY = b.y0 < 0 ? b.y0 : (b.y1 > fh ? b.y1 - fh : 0);  // y up in the place
  if (shiftX != 0 || shiftY != 0) {
    Place moved = place;
    // Whole pixels, rounded away from zero, leave room for the rounding of the position.
    moved.posX = RoundNear((cx + std::ceil(std::fabs(shiftX)) * (shiftX < 0 ? -1.0f : 1.0f)) / fw);
    moved.posY = RoundNear((cy + std::ceil(std::fabs(shiftY)) * (shiftY < 0 ? -1.0f : 1.0f)) / fh);
    const bool holds = std::all_of(pixels.begin(), pixels.end(),
                                   [&](int i) { return Contains(moved, i % width, i / width, width, height); });
    // When sliding would uncover a changed pixel, the place stays where it was, over the edge.
    if (holds) place = moved;
  }
  return place;
}

// Takes the main axis of the pixels' scatter about their mean, in degrees anticlockwise, rounded
// to a tenth. Pixels on a line rising to the right at 45 degrees have xx = yy = xy, so atan2 gives
// 90 and half of it 45.
float PrincipalAngle(const std::vector<int>& pixels, int width, int height) {
  if (pixels.size() < 3) return 0;
  double sx = 0, sy = 0;
  for (int i : pixels) {
    float x, y;
    CentreOf(i, width, height, x, y);
    sx += x;
    sy += y;
  }
  const double n = static_cast<double>(pixels.size());
  const double mx = sx / n, my = sy / n;
  double xx = 0, yy = 0, xy = 0;
  for (int i : pixels) {
    float x, y;
    CentreOf(i, width, height, x, y);
    xx += (x - mx) * (x - mx);
    yy += (y - my) * (y - my);
    xy += (x - mx) * (y - my);
  }
  // Nearly round spreads have no direction worth turning a place for.
  const double spread = std::sqrt((xx - yy) * (xx - yy) + 4 * xy * xy);
  // The spread is the scatter along the main axis minus that across it, and xx + yy is their sum.
  // Scatters of 11 and 9 give 2 against a limit of 4, so the angle is 0.
  if (spread < 0.2 * (xx + yy)) return 0;
  const double angle = 0.5 * std::atan2(2 * xy, xx - yy) / kDegToRad;
  return static_cast<float>(std::round(angle * 10) / 10);
}

// Tests the pixel's centre by turning its offset from the place's centre back by rotZ, which
// leaves a plain upright comparison. Edges count as inside for squares and rectangles, but not for
// circles.
bool Contains(const Place& place, int x, int y, int width, int height) {
  const float fw = static_cast<float>(width);
  const float fh = static_cast<float>(height);
  const float px = static_cast<float>(x) + 0.5f - fw * 0.5f;
  const float py = fh * 0.5f - (static_cast<float>(y) + 0.5f);
  const float dx = px - place.posX * fw;
  const float dy = py - place.posY * fh;
  const float c = std::cos(place.rotZ * kDegToRad);
  const float s = std::sin(place.rotZ * kDegToRad);
  const float lx = dx * c + dy * s;
  const float ly = -dx * s + dy * c;
  switch (place.type) {
    case PlaceType::Square: {
      const float half = place.sizeX * fw * 0.5f;
      return std::fabs(lx) <= half && std::fabs(ly) <= half;
    }
    case PlaceType::Rectangle:
      return std::fabs(lx) <= place.sizeX * fw * 0.5f && std::fabs(ly) <= place.sizeY * fh * 0.5f;
    case PlaceType::Circle: {
      const float r = place.sizeX * fw * 0.5f;
      return lx * lx + ly * ly < r * r;
    }
  }
  return false;
}

// Gives the upright box round the place in pixels, with y flipped to run down. It may reach
// outside the picture; callers clamp it where that matters.
PlaceBox BoxOf(const Place& place, int width, int height) {
  const float fw = static_cast<float>(width);
  const float fh = static_cast<float>(height);
  float hw = 0, hh = 0;
  switch (place.type) {
    case PlaceType::Square: hw = hh = place.sizeX * fw * 0.5f; break;
    case PlaceType::Rectangle:
      hw = place.sizeX * fw * 0.5f;
      hh = place.sizeY * fh * 0.5f;
      break;
    case PlaceType::Circle: hw = hh = place.sizeX * fw * 0.5f; break;
  }
  if (place.type != PlaceType::Circle && place.rotZ != 0) {
    const float c = std::fabs(std::cos(place.rotZ * kDegToRad));
    const float s = std::fabs(std::sin(place.rotZ * kDegToRad));
    // Kept apart until hh is worked out, since both lines need the old hw. Half sides 30 and 10
    // turned by 90 degrees become 10 and 30.
    const float w = hw * c + hh * s;
    hh = hw * s + hh * c;
    hw = w;
  }
  const float cx = fw * 0.5f + place.posX * fw;
  const float cy = fh * 0.5f - place.posY * fh;
  return {cx - hw, cy - hh, cx + hw, cy + hh};
}

// One axis with enough room is sufficient. A distance of exactly `gap` counts as apart.
bool Apart(const PlaceBox& a, const PlaceBox& b, float gap) {
  return a.x1 + gap <= b.x0 || b.x1 + gap <= a.x0 || a.y1 + gap <= b.y0 || b.y1 + gap <= a.y0;
}

Place Grown(const Place& place, float pixels, int width, int height) {
  Place out = place;
  // Doubled because it grows on both sides: 5 pixels at a width of 1000 add 0.01.
  out.sizeX = place.sizeX + 2 * pixels / static_cast<float>(width);
  if (place.type == PlaceType::Rectangle) out.sizeY = place.sizeY + 2 * pixels / static_cast<float>(height);
  return out;
}

// Grows each place by half the gap and looks for a pixel centre inside both. The boxes only rule
// out distant pairs and bound the scan, as turned places and circles do not fill theirs.
bool Touch(const Place& a, const Place& b, int width, int height, float gap) {
  const Place ga = Grown(a, gap * 0.5f, width, height);
  const Place gb = Grown(b, gap * 0.5f, width, height);
  const PlaceBox ba = BoxOf(ga, width, height);
  const PlaceBox bb = BoxOf(gb, width, height);
  if (Apart(ba, bb, 0)) return false;
  // Pixels are tested within the boxes' overlap, which may run off the picture.
  const int x0 = static_cast<int>(std::floor(std::max(ba.x0, bb.x0)));
  const int x1 = static_cast<int>(std::ceil(std::min(ba.x1, bb.x1)));
  const int y0 = static_cast<int>(std::floor(std::max(ba.y0, bb.y0)));
  const int y1 = static_cast<int>(std::ceil(std::min(ba.y1, bb.y1)));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (Contains(ga, x, y, width, height) && Contains(gb, x, y, width, height)) return true;
    }
  }
  return false;
}

float SmallerSide(const Place& place, int width, int height) {
  const float w = place.sizeX * static_cast<float>(width);
  if (place.type != PlaceType::Rectangle) return w;
  return std::min(w, place.sizeY * static_cast<float>(height));
}

// Gives each pixel the index of the place that holds it, -1 for none and -2 for several.
std::vector<int> PlaceLabels(const std::vector<Place>& places, int width, int height) {
  std::vector<int> labels(static_cast<size_t>(width) * height, -1);
  for (size_t k = 0; k < places.size(); ++k) {
    const PlaceBox b = BoxOf(places[k], width, height);
    const int x0 = std::max(0, static_cast<int>(std::floor(b.x0)));
    const int y0 = std::max(0, static_cast<int>(std::floor(b.y0)));
    // The bounds are inclusive and clamped, so a place beyond the edge cannot index outside
    // labels.
    const int x1 = std::min(width - 1, static_cast<int>(std::ceil(b.x1)));
    const int y1 = std::min(height - 1, static_cast<int>(std::ceil(b.y1)));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        if (!Contains(places[k], x, y, width, height)) continue;
        int& label = labels[static_cast<size_t>(y) * width + x];
        // Only an untouched pixel takes the index; a third place finds -2 there and leaves it at
        // -2.
        label = label == -1 ? static_cast<int>(k) : -2;
      }
    }
  }
  return labels;
}

}  // namespace levelgen
