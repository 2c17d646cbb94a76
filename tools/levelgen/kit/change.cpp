// The change map: Lab, box smoothing, removal of the global colour shift, Delta E. Each
// pass is split over rows or columns across threads; every pixel's sums are taken in the
// same order whatever the split, so the map is the same bits on any machine.
#include "change.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "colour.h"
#include "parallel.h"

namespace levelgen {

namespace {

// Planes of floats in one block, each starting one cache line further round the cache than
// the one before, so the same pixel of every plane never lands in the same cache set (it
// would with rows of 2048 floats, a multiple of 4 KiB).
class Planes {
 public:
  Planes(size_t count, size_t pixels)
      : stride_((pixels + kPage - 1) / kPage * kPage + kLine), block_(new float[stride_ * count + kLine]) {}
  float* operator[](size_t k) {
    const size_t misaligned = reinterpret_cast<uintptr_t>(block_.get()) / sizeof(float) % kLine;
    return block_.get() + (kLine - misaligned) % kLine + stride_ * k;
  }

 private:
  static constexpr size_t kLine = 16;    // floats in a cache line
  static constexpr size_t kPage = 1024;  // floats in 4 KiB
  size_t stride_;
  std::unique_ptr<float[]> block_;
};

// The box blur of both pictures' Lab channels, `radius` each side and clamped at the edges,
// and the difference b - a of each channel. A running sum in double along each row, then a
// running sum per column as rows enter and leave the window (added to before it is taken
// from, divided by the pixels in the window). The picture goes by in strips of rows: each
// strip's rows are blurred along into a ring of rows, then the strip is summed down, so the
// rows in flight stay in the cache.
void BlurredDifference(const Picture& a, const Picture& b, int radius, Planes& diff) {
  const int w = a.width, h = a.height;
  constexpr int kStrip = 64;
  const int ringRows = kStrip + 2 * radius + 2;
  Planes ring(6, static_cast<size_t>(ringRows) * w);  // L, a, b of picture a, then of b
  auto across = [&](int c, int y) { return ring[static_cast<size_t>(c)] + static_cast<size_t>(y % ringRows) * w; };
  std::vector<double> sums(static_cast<size_t>(w) * 6, 0.0);
  int made = 0;        // rows blurred along so far
  int lo = 0, hi = 0;  // rows [lo, hi) are in the column sums

  auto alongRows = [&](int begin, int end) {
    std::vector<float> lab(static_cast<size_t>(w) * 6);
    for (int y = begin; y < end; ++y) {
      ToLabRow(a.At(0, y), w, &lab[0], &lab[static_cast<size_t>(w)], &lab[static_cast<size_t>(w) * 2]);
      ToLabRow(b.At(0, y), w, &lab[static_cast<size_t>(w) * 3], &lab[static_cast<size_t>(w) * 4],
               &lab[static_cast<size_t>(w) * 5]);
      double sum[6] = {0, 0, 0, 0, 0, 0};
      const int first = std::min(w, radius + 1);
      for (int x = 0; x < first; ++x) {
        for (int c = 0; c < 6; ++c) sum[c] += lab[static_cast<size_t>(c) * w + x];
      }
      float* out[6];
      for (int c = 0; c < 6; ++c) out[c] = across(c, y);
      for (int c = 0; c < 6; ++c) out[c][0] = static_cast<float>(sum[c] / first);
      for (int x = 1; x < w; ++x) {
        const int add = x + radius, take = x - radius - 1;
        const int count = std::min(w, add + 1) - std::max(0, take + 1);
        for (int c = 0; c < 6; ++c) {
          const float* row = &lab[static_cast<size_t>(c) * w];
          if (add < w) sum[c] += row[add];
          if (take >= 0) sum[c] -= row[take];
          out[c][x] = static_cast<float>(sum[c] / count);
        }
      }
    }
  };

  for (int y0 = 0; y0 < h; y0 += kStrip) {
    const int y1 = std::min(h, y0 + kStrip);
    const int need = std::min(h, y1 + radius);
    ParallelFor(need - made, 8, [&](int begin, int end) { alongRows(made + begin, made + end); });
    made = need;
    constexpr int kBlock = 32;  // columns per task: two cache lines of a plane
    ParallelFor((w + kBlock - 1) / kBlock, 4, [&](int begin, int end) {
      const int x0 = begin * kBlock, x1 = std::min(w, end * kBlock);
      int l = lo, hh = hi;
      for (int y = y0; y < y1; ++y) {
        for (; hh < std::min(h, y + radius + 1); ++hh) {
          for (int c = 0; c < 6; ++c) {
            const float* row = across(c, hh);
            double* s = &sums[static_cast<size_t>(c) * w];
            for (int x = x0; x < x1; ++x) s[x] += row[x];
          }
        }
        for (; l < y - radius; ++l) {
          for (int c = 0; c < 6; ++c) {
            const float* row = across(c, l);
            double* s = &sums[static_cast<size_t>(c) * w];
            for (int x = x0; x < x1; ++x) s[x] -= row[x];
          }
        }
        const double scale = 1.0 / (hh - l);
        for (int c = 0; c < 3; ++c) {
          const double* sa = &sums[static_cast<size_t>(c) * w];
          const double* sb = &sums[static_cast<size_t>(c + 3) * w];
          float* out = diff[static_cast<size_t>(c)] + static_cast<size_t>(y) * w;
          for (int x = x0; x < x1; ++x) out[x] = static_cast<float>(sb[x] * scale) - static_cast<float>(sa[x] * scale);
        }
      }
    });
    hi = std::min(h, y1 + radius);
    lo = std::max(0, y1 - 1 - radius);
  }
}

float Median(std::vector<float> values) {
  if (values.empty()) return 0;
  auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

}  // namespace

bool MeasureChange(const Picture& a, const Picture& b, ChangeMap& out, std::string& error) {
  if (a.Empty() || b.Empty()) {
    error = "a picture is empty";
    return false;
  }
  if (a.width != b.width || a.height != b.height) {
    error = "the pictures differ in size (" + std::to_string(a.width) + " x " + std::to_string(a.height) + " and " +
            std::to_string(b.width) + " x " + std::to_string(b.height) + ")";
    return false;
  }
  const int w = a.width, h = a.height;
  out.width = w;
  out.height = h;
  // One pixel each side on a picture of up to about 1200 pixels high, more on larger ones,
  // so the same detail is smoothed alike at any size.
  out.smoothing = std::max(1, static_cast<int>(std::lround(std::min(w, h) / 800.0)));
  const size_t n = static_cast<size_t>(w) * h;
  Planes diff(3, n);
  BlurredDifference(a, b, out.smoothing, diff);
  // The shift of the whole picture, from a sample of its pixels.
  ParallelFor(3, 1, [&](int begin, int end) {
    for (int c = begin; c < end; ++c) {
      const float* d = diff[static_cast<size_t>(c)];
      std::vector<float> sample;
      sample.reserve(n / 7 + 1);
      for (size_t i = 0; i < n; i += 7) sample.push_back(d[i]);
      out.shift[c] = Median(std::move(sample));
    }
  });
  out.delta.resize(n);
  ParallelFor(h, 16, [&](int begin, int end) {
    const float* dl = diff[0];
    const float* da = diff[1];
    const float* db = diff[2];
    const float s0 = out.shift[0], s1 = out.shift[1], s2 = out.shift[2];
    for (size_t i = static_cast<size_t>(begin) * w; i < static_cast<size_t>(end) * w; ++i) {
      const float l = dl[i] - s0, ca = da[i] - s1, cb = db[i] - s2;
      out.delta[i] = std::sqrt(l * l + ca * ca + cb * cb);
    }
  });
  return true;
}

}  // namespace levelgen
