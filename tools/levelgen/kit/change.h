// How much each pixel changed between the two pictures of a level, as a player would see
// it: both pictures in Lab, lightly smoothed (so compression noise and single pixels do not
// count), with any shift of colour over the whole picture taken out, then Delta E.
#pragma once
#include <string>
#include <vector>

#include "picture.h"

namespace levelgen {

struct ChangeMap {
  int width = 0;
  int height = 0;
  int smoothing = 1;           // box radius used, pixels
  float shift[3] = {0, 0, 0};  // median Lab difference b - a over the whole picture
  std::vector<float> delta;    // Delta E per pixel
};

// False, with the reason, when the pictures differ in size or are empty.
bool MeasureChange(const Picture& a, const Picture& b, ChangeMap& out, std::string& error);

}  // namespace levelgen
