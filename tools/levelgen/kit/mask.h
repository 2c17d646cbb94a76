// Binary masks over a picture (one byte per pixel, 0 or 1) and the few morphological steps
// the change finder needs.
#pragma once
#include <cstdint>
#include <vector>

namespace levelgen {

using Mask = std::vector<uint8_t>;

// Grown (dilated) or shrunk (eroded) by a square of `radius` pixels each side.
Mask Dilate(const Mask& mask, int width, int height, int radius);
Mask Erode(const Mask& mask, int width, int height, int radius);

// The 8-connected pieces of a mask, each as its pixel indices (ascending).
std::vector<std::vector<int>> Components(const Mask& mask, int width, int height);

}  // namespace levelgen
