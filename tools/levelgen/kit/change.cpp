// The change map: Lab, box smoothing, removal of the global colour shift, Delta E.
#include "change.h"

#include <algorithm>
#include <cmath>

#include "colour.h"

namespace levelgen {

namespace {

// Box blur of one channel, `radius` each side, clamped at the edges: a running sum along
// each row, then running row sums down the picture (row by row, so memory is read in order).
void Blur(std::vector<float>& channel, int width, int height, int radius) {
  std::vector<float> tmp(channel.size());
  for (int y = 0; y < height; ++y) {
    const float* row = &channel[static_cast<size_t>(y) * width];
    float* out = &tmp[static_cast<size_t>(y) * width];
    double sum = 0;
    int lo = 0, hi = 0;  // the window is [lo, hi)
    for (int x = 0; x < width; ++x) {
      while (hi < std::min(width, x + radius + 1)) sum += row[hi++];
      while (lo < x - radius) sum -= row[lo++];
      out[x] = static_cast<float>(sum / (hi - lo));
    }
  }
  std::vector<double> sums(static_cast<size_t>(width), 0.0);
  int lo = 0, hi = 0;
  for (int y = 0; y < height; ++y) {
    for (; hi < std::min(height, y + radius + 1); ++hi) {
      const float* row = &tmp[static_cast<size_t>(hi) * width];
      for (int x = 0; x < width; ++x) sums[static_cast<size_t>(x)] += row[x];
    }
    for (; lo < y - radius; ++lo) {
      const float* row = &tmp[static_cast<size_t>(lo) * width];
      for (int x = 0; x < width; ++x) sums[static_cast<size_t>(x)] -= row[x];
    }
    const double scale = 1.0 / (hi - lo);
    float* out = &channel[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) out[x] = static_cast<float>(sums[static_cast<size_t>(x)] * scale);
  }
}

void ToChannels(const Picture& picture, std::vector<float> (&out)[3]) {
  const size_t n = static_cast<size_t>(picture.width) * picture.height;
  for (auto& c : out) c.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const Lab p = ToLab(picture.rgb[i * 3], picture.rgb[i * 3 + 1], picture.rgb[i * 3 + 2]);
    out[0][i] = p.l;
    out[1][i] = p.a;
    out[2][i] = p.b;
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
  std::vector<float> ca[3], cb[3];
  ToChannels(a, ca);
  ToChannels(b, cb);
  for (int c = 0; c < 3; ++c) {
    Blur(ca[c], w, h, out.smoothing);
    Blur(cb[c], w, h, out.smoothing);
    // The shift of the whole picture, from a sample of its pixels.
    std::vector<float> diff;
    diff.reserve(ca[c].size() / 7 + 1);
    for (size_t i = 0; i < ca[c].size(); i += 7) diff.push_back(cb[c][i] - ca[c][i]);
    out.shift[c] = Median(std::move(diff));
  }
  out.delta.resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < out.delta.size(); ++i) {
    const float dl = cb[0][i] - ca[0][i] - out.shift[0];
    const float da = cb[1][i] - ca[1][i] - out.shift[1];
    const float db = cb[2][i] - ca[2][i] - out.shift[2];
    out.delta[i] = std::sqrt(dl * dl + da * da + db * db);
  }
  return true;
}

}  // namespace levelgen
