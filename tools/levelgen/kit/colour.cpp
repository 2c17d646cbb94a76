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

float F(float t) {
  constexpr float kDelta = 6.0f / 29.0f;
  return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0f / 29.0f;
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
