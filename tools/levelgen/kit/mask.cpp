// Square dilation and erosion as two one-dimensional passes of a running count, and a
// flood fill for the connected pieces.
#include "mask.h"

#include <algorithm>

namespace levelgen {

namespace {

// One pass along rows (or columns): a pixel is set when any (`any`) or every pixel within
// `radius` of it along the line is set. Outside the picture counts as set for erosion, so
// a change touching the edge is not eaten from that side.
Mask Pass(const Mask& in, int width, int height, int radius, bool alongRows, bool any) {
  Mask out(in.size(), 0);
  const int lines = alongRows ? height : width;
  const int length = alongRows ? width : height;
  std::vector<int> prefix(static_cast<size_t>(length) + 1);
  for (int line = 0; line < lines; ++line) {
    auto at = [&](int i) -> size_t {
      return alongRows ? static_cast<size_t>(line) * width + i : static_cast<size_t>(i) * width + line;
    };
    prefix[0] = 0;
    for (int i = 0; i < length; ++i) prefix[i + 1] = prefix[i] + in[at(i)];
    for (int i = 0; i < length; ++i) {
      const int lo = std::max(0, i - radius);
      const int hi = std::min(length, i + radius + 1);
      const int set = prefix[hi] - prefix[lo];
      out[at(i)] = any ? set > 0 : set == hi - lo;
    }
  }
  return out;
}

}  // namespace

Mask Dilate(const Mask& mask, int width, int height, int radius) {
  if (radius <= 0) return mask;
  return Pass(Pass(mask, width, height, radius, true, true), width, height, radius, false, true);
}

Mask Erode(const Mask& mask, int width, int height, int radius) {
  if (radius <= 0) return mask;
  return Pass(Pass(mask, width, height, radius, true, false), width, height, radius, false, false);
}

std::vector<std::vector<int>> Components(const Mask& mask, int width, int height) {
  std::vector<std::vector<int>> pieces;
  std::vector<uint8_t> seen(mask.size(), 0);
  std::vector<int> stack;
  for (int start = 0; start < static_cast<int>(mask.size()); ++start) {
    if (!mask[static_cast<size_t>(start)] || seen[static_cast<size_t>(start)]) continue;
    std::vector<int> piece;
    stack.push_back(start);
    seen[static_cast<size_t>(start)] = 1;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      piece.push_back(i);
      const int x = i % width, y = i / width;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const size_t n = static_cast<size_t>(ny) * width + nx;
          if (mask[n] && !seen[n]) {
            seen[n] = 1;
            stack.push_back(static_cast<int>(n));
          }
        }
      }
    }
    std::sort(piece.begin(), piece.end());
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

}  // namespace levelgen
