// sRGB to CIELAB through linear light and XYZ (D65 white), with the channel curve tabulated.
#include "colour.h"

#include <array>
#include <cmath>

namespace levelgen {

namespace {

const std::array<float, 256>& Linear() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      t[static_cast<size_t>(i)] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

// The CIELAB curve f(t): a cube root above (6/29)^3, a line below. The cube root is read
// from a table with linear interpolation (far below a thousandth of a Delta E off), since
// it is most of the cost of converting a picture.
constexpr float kDelta = 6.0f / 29.0f;
constexpr int kSteps = 8192;
constexpr float kTop = 1.25f;  // X, Y and Z of 8-bit sRGB stay below this

const std::array<float, kSteps + 2>& CubeRoots() {
  static const std::array<float, kSteps + 2> table = [] {
    std::array<float, kSteps + 2> t{};
    for (int i = 0; i < kSteps + 2; ++i) t[static_cast<size_t>(i)] = std::cbrt(kTop * static_cast<float>(i) / kSteps);
    return t;
  }();
  return table;
}

float F(float t) {
  if (t <= kDelta * kDelta * kDelta) return t / (3 * kDelta * kDelta) + 4.0f / 29.0f;
  if (t >= kTop) return std::cbrt(t);
  const float pos = t / kTop * kSteps;
  const int i = static_cast<int>(pos);
  const float frac = pos - static_cast<float>(i);
  const std::array<float, kSteps + 2>& table = CubeRoots();
  return table[static_cast<size_t>(i)] + (table[static_cast<size_t>(i) + 1] - table[static_cast<size_t>(i)]) * frac;
}

}  // namespace

Lab ToLab(uint8_t r8, uint8_t g8, uint8_t b8) {
  const std::array<float, 256>& lin = Linear();
  const float r = lin[r8], g = lin[g8], b = lin[b8];
  const float x = (0.4124564f * r + 0.3575761f * g + 0.1804375f * b) / 0.95047f;
  const float y = 0.2126729f * r + 0.7151522f * g + 0.0721750f * b;
  const float z = (0.0193339f * r + 0.1191920f * g + 0.9503041f * b) / 1.08883f;
  const float fx = F(x), fy = F(y), fz = F(z);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

void ToLabRow(const uint8_t* rgb, int count, float* l, float* a, float* b) {
  for (int i = 0; i < count; ++i, rgb += 3) {
    const Lab p = ToLab(rgb[0], rgb[1], rgb[2]);
    l[i] = p.l;
    a[i] = p.a;
    b[i] = p.b;
  }
}

float DeltaE(const Lab& x, const Lab& y) {
  const float dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return std::sqrt(dl * dl + da * da + db * db);
}

LabPicture ToLab(const Picture& picture) {
  LabPicture out;
  out.width = picture.width;
  out.height = picture.height;
  out.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    out.pixels[i] = ToLab(picture.rgb[i * 3], picture.rgb[i * 3 + 1], picture.rgb[i * 3 + 2]);
  }
  return out;
}

std::vector<float> DeltaEMap(const LabPicture& a, const LabPicture& b) {
  std::vector<float> out(a.pixels.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = DeltaE(a.pixels[i], b.pixels[i]);
  return out;
}

}  // namespace levelgen
