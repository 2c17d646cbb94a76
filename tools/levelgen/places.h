// Places: the tappable shapes written into the levels asset. Each covers one difference,
// given as fractions of the picture's width and height from its centre, y up.
#pragma once
#include <vector>

namespace levelgen {

enum class PlaceType { Square = 0, Rectangle = 1, Circle = 2 };

struct Place {
  PlaceType type = PlaceType::Circle;
  float sizeX = 0;   // Square side, Circle diameter, Rectangle width: fractions of the width
  float sizeY = 0;   // Rectangle height, a fraction of the height (0 for the other types)
  float posX = 0;    // centre, fraction of the width right of the picture's centre
  float posY = 0;    // centre, fraction of the height above the picture's centre
  float rotZ = 0;    // degrees, counter-clockwise
};

// The smallest fitting place around the given pixels (indices y * width + x), grown by a
// margin. `tiltDeg` (counter-clockwise) is tried as an extra orientation for a rectangle.
// The numbers are rounded as they will be written, always outwards.
Place FitPlace(const std::vector<int>& pixels, int width, int height, float tiltDeg);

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

}  // namespace levelgen
