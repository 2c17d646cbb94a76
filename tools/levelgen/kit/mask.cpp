// Square dilation and erosion as two one-dimensional passes of a running count, and a
// flood fill for the connected pieces. Both passes walk memory row by row (the down pass
// keeps a count per column), so no pass strides down a column: with rows a power of two
// long that would map every step to the same few cache sets.
#include "mask.h"

#include <algorithm>
#include <cstdint>

#include "parallel.h"

namespace levelgen {

namespace {

// A pixel is set when any (`any`) or every pixel within `radius` of it along its row is
// set. Outside the picture counts as set for erosion, so a change touching the edge is not
// eaten from that side.
void AlongRows(const Mask& in, Mask& out, int width, int height, int radius, bool any) {
  ParallelFor(height, 64, [&](int begin, int end) {
    std::vector<int> prefix(static_cast<size_t>(width) + 1);
    for (int y = begin; y < end; ++y) {
      const uint8_t* row = &in[static_cast<size_t>(y) * width];
      uint8_t* dst = &out[static_cast<size_t>(y) * width];
      prefix[0] = 0;
      for (int x = 0; x < width; ++x) prefix[x + 1] = prefix[x] + row[x];
      for (int x = 0; x < width; ++x) {
        const int lo = std::max(0, x - radius);
        const int hi = std::min(width, x + radius + 1);
        const int set = prefix[hi] - prefix[lo];
        dst[x] = any ? set > 0 : set == hi - lo;
      }
    }
  });
}

// The same down the columns: rows enter and leave a per-column count as the window moves.
void DownColumns(const Mask& in, Mask& out, int width, int height, int radius, bool any) {
  constexpr int kBlock = 64;  // columns per task: one cache line of the mask
  ParallelFor((width + kBlock - 1) / kBlock, 4, [&](int begin, int end) {
    const int x0 = begin * kBlock, x1 = std::min(width, end * kBlock), span = x1 - x0;
    std::vector<uint16_t> count(static_cast<size_t>(span), 0);
    int lo = 0, hi = 0;  // rows [lo, hi) are counted
    for (int y = 0; y < height; ++y) {
      for (; hi < std::min(height, y + radius + 1); ++hi) {
        const uint8_t* row = &in[static_cast<size_t>(hi) * width + x0];
        for (int x = 0; x < span; ++x) count[x] = static_cast<uint16_t>(count[x] + row[x]);
      }
      for (; lo < y - radius; ++lo) {
        const uint8_t* row = &in[static_cast<size_t>(lo) * width + x0];
        for (int x = 0; x < span; ++x) count[x] = static_cast<uint16_t>(count[x] - row[x]);
      }
      uint8_t* dst = &out[static_cast<size_t>(y) * width + x0];
      const uint16_t full = static_cast<uint16_t>(hi - lo);
      if (any) {
        for (int x = 0; x < span; ++x) dst[x] = count[x] != 0;
      } else {
        for (int x = 0; x < span; ++x) dst[x] = count[x] == full;
      }
    }
  });
}

Mask TwoPasses(const Mask& mask, int width, int height, int radius, bool any) {
  Mask across(mask.size()), out(mask.size());
  AlongRows(mask, across, width, height, radius, any);
  DownColumns(across, out, width, height, radius, any);
  return out;
}

}  // namespace

Mask Dilate(const Mask& mask, int width, int height, int radius) {
  if (radius <= 0) return mask;
  return TwoPasses(mask, width, height, radius, true);
}

Mask Erode(const Mask& mask, int width, int height, int radius) {
  if (radius <= 0) return mask;
  return TwoPasses(mask, width, height, radius, false);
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
