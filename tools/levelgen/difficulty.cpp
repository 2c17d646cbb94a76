// The difficulty estimate on a finished pair, as make measures it on its own changes: the
// footprint of a place is what clearly changed inside it.
#include "difficulty.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/saliency.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "audit.h"
#include "change.h"
#include "fairness.h"

namespace levelgen {

namespace {

// Estimates how hard each place of a finished picture pair is to find and sums that up for the
// level. EstimatePlaces gathers the size and contrast of the change, how much it stands out and
// how busy its surroundings are, then has EstimateDifficulty turn these into one number.
// LevelDifficulty and HardestDifficulty reduce the places to a mean and a maximum, and
// DifficultyLine writes everything as one JSON line. Values keep full precision until that line
// rounds them.
double Round(double v, int digits) {
  const double scale = std::pow(10.0, digits);
  return std::round(v * scale) / scale;
}

}  // namespace

bool EstimatePlaces(const Picture& a, const Picture& b, const std::vector<Place>& places,
                    std::vector<PlaceDifficulty>& out, std::string& error) {
  // Cleared before anything can fail, so a caller never sees estimates from an earlier call.
  out.clear();
  ChangeMap change;
  if (!MeasureChange(a, b, change, error)) return false;
  const FairnessRule rule;
  const LevelMeasure measure = MeasureLevel(places, change, rule);
  const int w = a.width, h = a.height;
  const RulePixels px = InPixels(rule, w, h);

  // The matrix refers to the picture's own bytes without copying them. The cast is there because
  // OpenCV takes a non-const pointer; the data is only read, and the picture must outlive the
  // matrix.
  const cv::Mat rgb(h, w, CV_8UC3, const_cast<uint8_t*>(a.rgb.data()));
  cv::Mat grey, soft, edges;
  cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
  // Smoothing first keeps single-pixel noise from turning into edges. The edges come from picture
  // a alone.
  cv::GaussianBlur(grey, soft, cv::Size(3, 3), 0);
  cv::Canny(soft, edges, 60, 150);
  // Saliency of both pictures: a thing that is only in one of them (added, removed) stands
  // out where it is, so each place takes the picture where its change is the more salient.
  const cv::Mat rgbB(h, w, CV_8UC3, const_cast<uint8_t*>(b.rgb.data()));
  cv::Mat saliency[2];
  std::vector<float> sorted[2];
  for (int k = 0; k < 2; ++k) {
    auto sr = cv::saliency::StaticSaliencySpectralResidual::create();
    cv::Mat sal;
    sr->computeSaliency(k == 0 ? rgb : rgbB, sal);
    sal.convertTo(saliency[k], CV_32F);
    // Later lookups use picture coordinates, so the map must have the picture's size.
    if (saliency[k].size() != rgb.size()) cv::resize(saliency[k], saliency[k], rgb.size());
    // With a zero kernel size OpenCV derives the kernel from the sigma. The sigma is px.perMm, so
    // the smoothing follows that scale, not a fixed pixel count.
    cv::GaussianBlur(saliency[k], saliency[k], cv::Size(0, 0), px.perMm);
    // Every third pixel each way is enough for ranking and keeps the sort small: a 1200 by 900
    // picture gives 400 x 300 = 120,000 samples.
    for (int y = 0; y < h; y += 3) {
      for (int x = 0; x < w; x += 3) sorted[k].push_back(saliency[k].at<float>(y, x));
    }
    // The binary search for each place's rank needs ascending order.
    std::sort(sorted[k].begin(), sorted[k].end());
  }

  for (size_t i = 0; i < places.size(); ++i) {
    // The measurements are matched to the places by index, so both lists must keep the same order.
    const PlaceMeasure& pm = measure.places[i];
    PlaceDifficulty d;
    d.placeMm = pm.sizeMm;
    d.changedMm2 = pm.changedMm2;
    // The side of a square with the same changed area: 9 square millimetres give 3 mm.
    d.sizeMm = std::sqrt(pm.changedMm2);
    d.contrast = pm.contrast;
    const PlaceBox box = BoxOf(places[i], w, h);
    // Truncating the corners could lose the last column or row, hence the extra one. Intersecting
    // with the picture keeps the pixel reads below within bounds.
    const cv::Rect r = cv::Rect(static_cast<int>(box.x0), static_cast<int>(box.y0),
                                static_cast<int>(box.x1 - box.x0) + 1, static_cast<int>(box.y1 - box.y0) + 1) &
                       cv::Rect(0, 0, w, h);
    // Saliency where the change is: the place's clearly changed pixels (all of it when none).
    d.saliency = 0;
    for (int k = 0; k < 2; ++k) {
      double sum = 0, sumAll = 0;
      size_t count = 0, all = 0;
      for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
          // The rectangle only narrows the search; pixels in it that lie outside the place itself
          // are skipped.
          if (!Contains(places[i], x, y, w, h)) continue;
          const float s = saliency[k].at<float>(y, x);
          sumAll += s;
          ++all;
          if (change.delta[static_cast<size_t>(y) * w + x] >= rule.clearDeltaE) {
            sum += s;
            ++count;
          }
        }
      }
      // Averages over the clearly changed pixels, or over the whole place when none changed
      // clearly, or gives 0 when the place holds no pixel of the picture.
      const double mean = count ? sum / static_cast<double>(count) : (all ? sumAll / static_cast<double>(all) : 0);
      const auto at = std::lower_bound(sorted[k].begin(), sorted[k].end(), static_cast<float>(mean));
      // The mean becomes a rank, the share of samples below it: 90 of 100 lower samples give 0.9.
      // Ranks can be compared between the two pictures even when their raw saliency levels differ,
      // and the higher one is kept.
      const double share = sorted[k].empty() ? 0
                                             : static_cast<double>(at - sorted[k].begin()) /
                                                   static_cast<double>(sorted[k].size());
      d.saliency = std::max(d.saliency, share);
    }
    // Clutter: the edge share of a ring one place wide around it.
    d.clutter = RingClutter(edges, r);
    d.difficulty = EstimateDifficulty(d);
    out.push_back(d);
  }
  return true;
}

// The plain mean of the places; a level without places gives 0 instead of dividing by zero.
double LevelDifficulty(const std::vector<PlaceDifficulty>& places) {
  double sum = 0;
  for (const PlaceDifficulty& p : places) sum += p.difficulty;
  return places.empty() ? 0 : sum / static_cast<double>(places.size());
}

double HardestDifficulty(const std::vector<PlaceDifficulty>& places) {
  double hardest = 0;
  for (const PlaceDifficulty& p : places) hardest = std::max(hardest, p.difficulty);
  return hardest;
}

std::string DifficultyLine(const LevelEntry& entry, const std::vector<std::string>& edits,
                           const std::vector<PlaceDifficulty>& estimates) {
  nlohmann::ordered_json places = nlohmann::ordered_json::array();
  for (size_t i = 0; i < estimates.size(); ++i) {
    const PlaceDifficulty& p = estimates[i];
    nlohmann::ordered_json j;
    // Counted from 0, unlike the place numbers detect prints.
    j["place"] = i;
    // The list of edits may be shorter than the estimates; the places beyond it get an empty text.
    j["edit"] = i < edits.size() ? edits[i] : "";
    j["difficulty"] = Round(p.difficulty, 3);
    j["size_mm"] = Round(p.sizeMm, 2);
    j["place_mm"] = Round(p.placeMm, 2);
    j["changed_mm2"] = Round(p.changedMm2, 2);
    j["contrast_delta_e"] = Round(p.contrast, 1);
    j["saliency"] = Round(p.saliency, 3);
    j["clutter"] = Round(p.clutter, 3);
    places.push_back(j);
  }
  nlohmann::ordered_json j;
  j["id"] = entry.id;
  j["name"] = entry.name;
  j["difficulty"] = Round(LevelDifficulty(estimates), 3);
  j["hardest"] = Round(HardestDifficulty(estimates), 3);
  j["places"] = places;
  return j.dump();
}

}  // namespace levelgen
