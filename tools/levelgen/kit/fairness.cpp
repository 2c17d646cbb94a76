// Converting the fairness rule's millimetres to picture pixels for the reference phone.
#include "fairness.h"

#include <algorithm>
#include <cmath>

namespace levelgen {

double ScreenPixelsPerMm() {
  const double diagonalPx = std::hypot(kPhoneWidthPx, kPhoneHeightPx);
  return diagonalPx / kPhoneDiagonalInches / 25.4;
}

double PicturePixelsPerMm(int width, int height) {
  // The play screen fits the picture to the frame's width, or to its height when the
  // width-fitted picture would be taller than the frame.
  const double w = width, h = height;
  double shownWidth = kFrameWidthPx;
  if (kFrameWidthPx * h / w > kFrameHeightPx) shownWidth = kFrameHeightPx * w / h;
  return ScreenPixelsPerMm() * w / shownWidth;
}

RulePixels InPixels(const FairnessRule& rule, int width, int height) {
  RulePixels px;
  px.perMm = PicturePixelsPerMm(width, height);
  const double area = px.perMm * px.perMm;
  px.minChanged = rule.minChangedMm2 * area;
  px.minSide = rule.minPlaceMm * px.perMm;
  px.padding = rule.paddingMm * px.perMm;
  px.gap = rule.gapMm * px.perMm;
  px.speck = std::max(4.0, rule.speckMm2 * area);
  return px;
}

}  // namespace levelgen
