// Perceptual colour: pictures in CIELAB (D65) and the colour distance between two of them,
// the CIE76 Delta E (plain distance in Lab; about 2.3 is the smallest step a person notices).
#pragma once
#include <cstdint>
#include <vector>

#include "picture.h"

namespace levelgen {

struct Lab {
  float l = 0;
  float a = 0;
  float b = 0;
};

Lab ToLab(uint8_t r, uint8_t g, uint8_t b);
float DeltaE(const Lab& x, const Lab& y);

// A row of `count` RGB pixels to Lab, one plane per channel; the same values as ToLab.
void ToLabRow(const uint8_t* rgb, int count, float* l, float* a, float* b);

// A picture in Lab, one entry per pixel, rows top first.
struct LabPicture {
  int width = 0;
  int height = 0;
  std::vector<Lab> pixels;
};

LabPicture ToLab(const Picture& picture);

// Delta E between the two pictures, pixel by pixel. They must have the same size.
std::vector<float> DeltaEMap(const LabPicture& a, const LabPicture& b);

}  // namespace levelgen
