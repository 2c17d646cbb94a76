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

// The pictures' six channels (L, a, b of each) after the pass along the rows, and the three
// differences b - a after the pass down the columns, in one block. Each plane starts one
// cache line further round the cache than the one before, so the same pixel of every plane
// never lands in the same cache set (it would with 2048-float rows, a multiple of 4 KiB).
struct Planes {
  static constexpr size_t kLine = 16;    // floats in a cache line
  static constexpr size_t kPage = 1024;  // floats in 4 KiB
  explicit Planes(size_t pixels)
      : stride((pixels + kPage - 1) / kPage * kPage + kLine), block(new float[stride * 9 + kLine]) {}
  float* across(int picture, int channel) { return Plane(picture * 3 + channel); }
  float* diff(int channel) { return Plane(6 + channel); }
  float* Plane(int k) {
    const size_t misaligned = reinterpret_cast<uintptr_t>(block.get()) / sizeof(float) % kLine;
    return block.get() + (kLine - misaligned) % kLine + stride * static_cast<size_t>(k);
  }
  size_t stride;
  std::unique_ptr<float[]> block;
};

// Both pictures to Lab and each channel box-blurred along its rows, `radius` each side,
// clamped at the edges: a running sum in double, added to before it is taken from, divided
// by the pixels in the window.
void AcrossRows(const Picture& a, const Picture& b, int radius, Planes& planes) {
  const int w = a.width;
  ParallelFor(a.height, 16, [&](int begin, int end) {
    std::vector<float> lab(static_cast<size_t>(w) * 6);
    for (int y = begin; y < end; ++y) {
      const Picture* pictures[2] = {&a, &b};
      for (int p = 0; p < 2; ++p) {
        const uint8_t* rgb = pictures[p]->At(0, y);
        float* l = &lab[static_cast<size_t>(p * 3) * w];
        ToLabRow(rgb, w, l, l + w, l + 2 * w);
      }
      double sum[6] = {0, 0, 0, 0, 0, 0};
      const int first = std::min(w, radius + 1);
      for (int x = 0; x < first; ++x) {
        for (int c = 0; c < 6; ++c) sum[c] += lab[static_cast<size_t>(c) * w + x];
      }
      float* out[6];
      for (int c = 0; c < 6; ++c) out[c] = planes.across(c / 3, c % 3) + static_cast<size_t>(y) * w;
      for (int c = 0; c < 6; ++c) out[c][0] = static_cast<float>(sum[c] / first);
      for (int x = 1; x < w; ++x) {
        const int add = x + radius, take = x - radius - 1;
        for (int c = 0; c < 6; ++c) {
          const float* row = &lab[static_cast<size_t>(c) * w];
          if (add < w) sum[c] += row[add];
          if (take >= 0) sum[c] -= row[take];
          out[c][x] = static_cast<float>(sum[c] / (std::min(w, add + 1) - std::max(0, take + 1)));
        }
      }
    }
  });
}

// The same blur down the columns (a running sum per column as rows enter and leave the
// window), and the difference b - a of each channel.
void DownColumns(int w, int h, int radius, Planes& planes) {
  constexpr int kBlock = 32;  // columns per task: two cache lines of a plane
  ParallelFor((w + kBlock - 1) / kBlock, 4, [&](int begin, int end) {
    const int x0 = begin * kBlock, x1 = std::min(w, end * kBlock), span = x1 - x0;
    std::vector<double> sums(static_cast<size_t>(span) * 6, 0.0);
    const float* in[6];
    for (int c = 0; c < 6; ++c) in[c] = planes.across(c / 3, c % 3) + x0;
    int lo = 0, hi = 0;  // rows [lo, hi) are summed
    for (int y = 0; y < h; ++y) {
      for (; hi < std::min(h, y + radius + 1); ++hi) {
        for (int c = 0; c < 6; ++c) {
          const float* row = in[c] + static_cast<size_t>(hi) * w;
          double* s = &sums[static_cast<size_t>(c) * span];
          for (int x = 0; x < span; ++x) s[x] += row[x];
        }
      }
      for (; lo < y - radius; ++lo) {
        for (int c = 0; c < 6; ++c) {
          const float* row = in[c] + static_cast<size_t>(lo) * w;
          double* s = &sums[static_cast<size_t>(c) * span];
          for (int x = 0; x < span; ++x) s[x] -= row[x];
        }
      }
      const double scale = 1.0 / (hi - lo);
      for (int c = 0; c < 3; ++c) {
        const double* sa = &sums[static_cast<size_t>(c) * span];
        const double* sb = &sums[static_cast<size_t>(c + 3) * span];
        float* out = planes.diff(c) + static_cast<size_t>(y) * w + x0;
        for (int x = 0; x < span; ++x) out[x] = static_cast<float>(sb[x] * scale) - static_cast<float>(sa[x] * scale);
      }
    }
  });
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
  Planes planes(n);
  AcrossRows(a, b, out.smoothing, planes);
  DownColumns(w, h, out.smoothing, planes);
  // The shift of the whole picture, from a sample of its pixels.
  ParallelFor(3, 1, [&](int begin, int end) {
    for (int c = begin; c < end; ++c) {
      const float* d = planes.diff(c);
      std::vector<float> sample;
      sample.reserve(n / 7 + 1);
      for (size_t i = 0; i < n; i += 7) sample.push_back(d[i]);
      out.shift[c] = Median(std::move(sample));
    }
  });
  out.delta.resize(n);
  ParallelFor(h, 16, [&](int begin, int end) {
    const float* dl = planes.diff(0);
    const float* da = planes.diff(1);
    const float* db = planes.diff(2);
    const float s0 = out.shift[0], s1 = out.shift[1], s2 = out.shift[2];
    for (size_t i = static_cast<size_t>(begin) * w; i < static_cast<size_t>(end) * w; ++i) {
      const float l = dl[i] - s0, ca = da[i] - s1, cb = db[i] - s2;
      out.delta[i] = std::sqrt(l * l + ca * ca + cb * cb);
    }
  });
  return true;
}

}  // namespace levelgen
