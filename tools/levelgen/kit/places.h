// Places: the tappable shapes written into the levels asset. Each covers one difference,
// given as fractions of the picture's width and height from its centre, y up.
#pragma once
#include <vector>

namespace levelgen {

enum class PlaceType { Square = 0, Rectangle = 1, Circle = 2 };

struct Place {
  PlaceType type = PlaceType::Circle;
  float sizeX = 0;  // Square side, Circle diameter, Rectangle width: fractions of the width
  float sizeY = 0;  // Rectangle height, a fraction of the height (0 for the other types)
  float posX = 0;   // centre, fraction of the width right of the picture's centre
  float posY = 0;   // centre, fraction of the height above the picture's centre
  float rotZ = 0;   // degrees, counter-clockwise
};

// How a place is grown around what changed: `padding` pixels all round (plus 3% of the
// change's size), then to at least `minSide` pixels across in every direction.
struct FitRule {
  float padding = 4;
  float minSide = 0;
};

// The smallest fitting place of the three types around the given pixels (indices
// y * width + x), grown by the rule. `tiltDeg` (counter-clockwise) is tried as an extra
// orientation for a rectangle. A place grown past the picture's edge is moved back inside
// when it still holds every pixel there. The numbers are rounded as they will be written,
// always outwards.
Place FitPlace(const std::vector<int>& pixels, int width, int height, float tiltDeg, const FitRule& rule);

// The direction (degrees, counter-clockwise, -90..90) of the pixels' longest spread, to a
// tenth of a degree; 0 for a round or empty set.
float PrincipalAngle(const std::vector<int>& pixels, int width, int height);

// Whether the centre of pixel (x, y) (y counted down from the top row) lies inside.
bool Contains(const Place& place, int x, int y, int width, int height);

// The place's bounding box in pixels, y down.
struct PlaceBox {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
};
PlaceBox BoxOf(const Place& place, int width, int height);

// True when the boxes keep at least `gap` pixels apart.
bool Apart(const PlaceBox& a, const PlaceBox& b, float gap);

// The place grown by `pixels` on every side (a circle's radius, a square's or a rectangle's
// half sides).
Place Grown(const Place& place, float pixels, int width, int height);

// Whether two places share a pixel of the picture once each is grown by half of `gap`, so
// false means they keep `gap` pixels apart.
bool Touch(const Place& a, const Place& b, int width, int height, float gap);

// The place's smaller extent in pixels: a circle's diameter, a square's side, a rectangle's
// shorter side.
float SmallerSide(const Place& place, int width, int height);

// For every pixel the index of the place that holds it, -1 for none, -2 for several.
std::vector<int> PlaceLabels(const std::vector<Place>& places, int width, int height);

}  // namespace levelgen
