// Making a level from one photograph with OpenCV's classical tools: regions from graph
// segmentation at two scales, saliency from the spectral residual, clutter from Canny edges;
// edits by inpainting, Lab hue rotation, Poisson cloning, scaling and mirroring. Every
// edit is confined to its place (pixels outside it are put back), and the encoded pair is
// measured with the audit's own rule; a place that fails is undone and made again
// elsewhere or with another kind of edit.
#include "photo.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/saliency.hpp>
#include <opencv2/ximgproc/segmentation.hpp>
#include <opencv2/xphoto/inpainting.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>

#include "audit.h"
#include "change.h"
#include "colour.h"
#include "fairness.h"
#include "mask.h"
#include "random.h"

namespace levelgen {

namespace {

constexpr int kJpegQuality = 90;
constexpr int kMinWidth = 320;
constexpr int kMinHeight = 240;
// Places stay well under a tenth of the picture.
constexpr double kMaxPlaceShare = 0.05;
// A region is "distinct" from its surroundings (worth removing, moving or resizing) at this
// Delta E between its mean colour and that of a ring around it.
constexpr double kDistinct = 12;

enum class Edit { Remove, Recolour, Copy, Enlarge, Shrink, Mirror, SignColour, SignShape };

const char* EditName(Edit e) {
  switch (e) {
    case Edit::Remove: return "remove";
    case Edit::Recolour: return "recolour";
    case Edit::Copy: return "copy";
    case Edit::Enlarge: return "enlarge";
    case Edit::Shrink: return "shrink";
    case Edit::Mirror: return "mirror";
    case Edit::SignColour: return "sign colour";
    case Edit::SignShape: return "sign shape";
  }
  return "?";
}

struct Region {
  cv::Rect box;  // in the picture
  cv::Mat mask;  // box-sized, 255 inside
  int area = 0;
  cv::Vec3f lab;     // mean colour (L 0..100)
  cv::Vec3f around;  // mean colour of the ring around it
  double chroma = 0;
  double spread = 0;    // standard deviation of L inside
  double distinct = 0;  // Delta E to the ring around it
  double saliency = 0;  // percentile of its mean saliency
  double clutter = 0;   // edge share of the ring
  double compact = 0;   // area / box area
  bool sign = false;    // flat, saturated and compact: a sign, a label, a painted thing
  bool border = false;  // cut by the picture's edge: only its colour may change
  double guess = 0;     // difficulty guessed before any edit
  bool used = false;
};

double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

cv::Vec3f MeanLab(const cv::Mat& labF, const cv::Mat& mask) {
  const cv::Scalar m = cv::mean(labF, mask);
  return {static_cast<float>(m[0]), static_cast<float>(m[1]), static_cast<float>(m[2])};
}

double Dist(const cv::Vec3f& x, const cv::Vec3f& y) { return cv::norm(x - y); }

// Lab in floats (L 0..100, a and b about -127..127) of an 8-bit RGB image.
cv::Mat ToLabF(const cv::Mat& rgb) {
  cv::Mat f, lab;
  rgb.convertTo(f, CV_32FC3, 1.0 / 255);
  cv::cvtColor(f, lab, cv::COLOR_RGB2Lab);
  return lab;
}

cv::Mat FromLabF(const cv::Mat& lab) {
  cv::Mat f, rgb;
  cv::cvtColor(lab, f, cv::COLOR_Lab2RGB);
  f.convertTo(rgb, CV_8UC3, 255);
  return rgb;
}

// Pastes `obj` (with alpha 0..1, both sized like `dst`'s window at `at`) over `dst`.
void Composite(cv::Mat& dst, const cv::Mat& obj, const cv::Mat& alpha, cv::Point at) {
  for (int y = 0; y < obj.rows; ++y) {
    const int dy = at.y + y;
    if (dy < 0 || dy >= dst.rows) continue;
    for (int x = 0; x < obj.cols; ++x) {
      const int dx = at.x + x;
      if (dx < 0 || dx >= dst.cols) continue;
      const float t = alpha.at<float>(y, x);
      if (t <= 0) continue;
      cv::Vec3b& d = dst.at<cv::Vec3b>(dy, dx);
      const cv::Vec3b& s = obj.at<cv::Vec3b>(y, x);
      for (int c = 0; c < 3; ++c) d[c] = cv::saturate_cast<uint8_t>(d[c] + t * (s[c] - d[c]));
    }
  }
}

// A soft edge for a binary mask: 1 inside, falling to 0 over a pixel or two.
cv::Mat SoftAlpha(const cv::Mat& mask) {
  cv::Mat f;
  mask.convertTo(f, CV_32F, 1.0 / 255);
  cv::GaussianBlur(f, f, cv::Size(3, 3), 0);
  return f;
}

cv::Mat Dilated(const cv::Mat& mask, int r) {
  cv::Mat out;
  cv::dilate(mask, out, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1)));
  return out;
}

class Maker {
 public:
  // `fine`: look for smaller regions too, for a photograph of few distinct things.
  Maker(const cv::Mat& a, const PhotoOptions& options, bool fine)
      : a_(a), b_(a.clone()), options_(options), rng_(MixSeed(options.seed, 0xF0707, 1)), fine_(fine) {
    w_ = a.cols;
    h_ = a.rows;
    px_ = InPixels(rule_, w_, h_);
    lab_ = ToLabF(a_);
  }

  bool Analyse(std::string& error);
  bool Make(PhotoLevel& out, std::string& error);

 private:
  struct Made {
    Place place;
    Edit edit;
    int region;
    cv::Mat footprint;  // full-size mask of what changed
  };

  void FindRegions();
  bool TryEdit(Region& r, int index, Edit e, Made& made);
  bool Apply(const Region& r, Edit e, cv::Mat& patch, cv::Rect& window);
  bool Fits(const Place& p) const;
  bool PredictedFree(const cv::Rect& box) const;
  bool ClearEnough(const Place& p, const cv::Mat& before, const cv::Mat& after) const;
  void Undo(const Made& m);
  PlaceDifficulty Estimate(const Made& m, const PlaceMeasure& pm) const;

  cv::Mat a_, b_, lab_, saliency_, edges_;
  std::vector<float> salSorted_;
  cv::Mat saliencyB_;  // of picture b as it ends, for the estimate
  std::vector<float> salSortedB_;
  PhotoOptions options_;
  FairnessRule rule_;
  RulePixels px_;
  Random rng_;
  int w_ = 0, h_ = 0;
  std::vector<Region> regions_;
  std::vector<Made> made_;
  std::map<Edit, int> uses_;
  bool mirrorAllowed_ = false;
  bool fine_ = false;
  bool greyPhoto_ = false;             // black and white: changes keep it so
  const Region* filledFor_ = nullptr;  // whose hole filled_ holds, in picture b as it is
  cv::Mat filled_;
};

// Spectral-residual saliency of an RGB picture, smoothed over a millimetre, and a sorted
// sample of it (every third pixel each way) to turn a value into a share of the picture.
void SaliencyOf(const cv::Mat& rgb, double perMm, cv::Mat& saliency, std::vector<float>& sorted) {
  auto sr = cv::saliency::StaticSaliencySpectralResidual::create();
  cv::Mat sal;
  sr->computeSaliency(rgb, sal);
  sal.convertTo(saliency, CV_32F);
  if (saliency.size() != rgb.size()) cv::resize(saliency, saliency, rgb.size());
  cv::GaussianBlur(saliency, saliency, cv::Size(0, 0), perMm);
  sorted.clear();
  for (int y = 0; y < rgb.rows; y += 3) {
    for (int x = 0; x < rgb.cols; x += 3) sorted.push_back(saliency.at<float>(y, x));
  }
  std::sort(sorted.begin(), sorted.end());
}

double Percentile(const std::vector<float>& sorted, double v) {
  if (sorted.empty()) return 0;
  return static_cast<double>(std::lower_bound(sorted.begin(), sorted.end(), static_cast<float>(v)) - sorted.begin()) /
         static_cast<double>(sorted.size());
}

bool Maker::Analyse(std::string& error) {
  cv::Mat grey;
  cv::cvtColor(a_, grey, cv::COLOR_RGB2GRAY);
  cv::Mat soft;
  cv::GaussianBlur(grey, soft, cv::Size(3, 3), 0);
  cv::Canny(soft, edges_, 60, 150);
  const double edgeShare = cv::countNonZero(edges_) / static_cast<double>(w_ * h_);
  cv::Scalar mean, sd;
  cv::meanStdDev(lab_, mean, sd);
  const double colourSpread = std::sqrt(sd[0] * sd[0] + sd[1] * sd[1] + sd[2] * sd[2]);
  greyPhoto_ = std::hypot(mean[1], mean[2]) < 2 && std::hypot(sd[1], sd[2]) < 2;
  if (edgeShare < 0.003 || colourSpread < 3) {
    char buffer[200];
    std::snprintf(buffer, sizeof buffer,
                  "too flat: edges on %.2f%% of the picture (at least 0.3%% needed) and a colour spread of %.1f "
                  "Delta E (at least 3): nothing to change that a player could find fairly",
                  edgeShare * 100, colourSpread);
    error = buffer;
    return false;
  }

  SaliencyOf(a_, px_.perMm, saliency_, salSorted_);

  FindRegions();
  return true;
}

void Maker::FindRegions() {
  const double perMm2 = px_.perMm * px_.perMm;
  // A finer look takes smaller regions too (3 mm2, still twice the changed area a place
  // needs with its margin) and a fifth, finer scale.
  const int minArea = static_cast<int>((fine_ ? 3.0 : 4.0) * perMm2);
  const double maxSide = std::sqrt(kMaxPlaceShare * w_ * h_) - 2 * px_.padding;
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5));
  const int ring = std::max(3, static_cast<int>(std::lround(px_.perMm)));
  std::vector<cv::Rect> seen;

  // Four scales (five in a finer look), from small parts to whole things, segmented side by
  // side (each on its own thread; the regions are taken in scale order, so the result does
  // not depend on timing).
  const std::vector<float> scales =
      fine_ ? std::vector<float>{20.0f, 50.0f, 120.0f, 300.0f, 800.0f} : std::vector<float>{50.0f, 120.0f, 300.0f, 800.0f};
  std::vector<cv::Mat> segmented(scales.size());
  {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < scales.size(); ++i) {
      threads.emplace_back([&, i] {
        auto seg = cv::ximgproc::segmentation::createGraphSegmentation(0.8, scales[i], std::max(30, minArea / 8));
        seg->processImage(a_, segmented[i]);
      });
    }
    for (std::thread& t : threads) t.join();
  }
  for (const cv::Mat& labels : segmented) {
    double maxLabel = 0;
    cv::minMaxLoc(labels, nullptr, &maxLabel);
    const int n = static_cast<int>(maxLabel) + 1;
    std::vector<cv::Rect> boxes(static_cast<size_t>(n));
    std::vector<int> areas(static_cast<size_t>(n), 0);
    for (int y = 0; y < h_; ++y) {
      const int* row = labels.ptr<int>(y);
      for (int x = 0; x < w_; ++x) {
        const size_t l = static_cast<size_t>(row[x]);
        if (areas[l]++ == 0) {
          boxes[l] = cv::Rect(x, y, 1, 1);
        } else {
          boxes[l] |= cv::Rect(x, y, 1, 1);
        }
      }
    }
    for (int l = 0; l < n; ++l) {
      const cv::Rect box = boxes[static_cast<size_t>(l)];
      const int area = areas[static_cast<size_t>(l)];
      if (area < minArea) continue;
      if (box.width > maxSide || box.height > maxSide) continue;
      const bool border = box.x <= 2 || box.y <= 2 || box.br().x >= w_ - 2 || box.br().y >= h_ - 2;
      const double compact = area / static_cast<double>(box.area());
      if (compact < 0.25) continue;
      bool duplicate = false;
      for (const cv::Rect& s : seen) {
        const double inter = (s & box).area();
        if (inter > 0.7 * std::max(s.area(), box.area())) duplicate = true;
      }
      if (duplicate) continue;
      seen.push_back(box);

      Region r;
      r.box = box;
      r.border = border;
      cv::compare(labels(box), l, r.mask, cv::CMP_EQ);
      cv::morphologyEx(r.mask, r.mask, cv::MORPH_CLOSE, kernel);
      r.area = cv::countNonZero(r.mask);
      r.compact = compact;
      r.lab = MeanLab(lab_(box), r.mask);
      r.chroma = std::hypot(r.lab[1], r.lab[2]);
      cv::Scalar m, sd;
      cv::meanStdDev(lab_(box), m, sd, r.mask);
      r.spread = sd[0];
      // The ring around it, in a window grown by the ring's width.
      const cv::Rect grown =
          cv::Rect(box.x - ring, box.y - ring, box.width + 2 * ring, box.height + 2 * ring) & cv::Rect(0, 0, w_, h_);
      cv::Mat inner = cv::Mat::zeros(grown.size(), CV_8U);
      r.mask.copyTo(inner(cv::Rect(box.x - grown.x, box.y - grown.y, box.width, box.height)));
      cv::Mat outer = Dilated(inner, ring);
      cv::Mat ringMask = outer & ~inner;
      if (cv::countNonZero(ringMask) == 0) continue;
      r.around = MeanLab(lab_(grown), ringMask);
      r.distinct = Dist(r.lab, r.around);
      // A piece of an even texture (fur, grass, sky) is not a thing; changing it makes a blob.
      if (r.distinct < 5) continue;
      r.clutter = cv::countNonZero(edges_(grown) & ringMask) / static_cast<double>(cv::countNonZero(ringMask));
      r.saliency = Percentile(salSorted_, cv::mean(saliency_(box), r.mask)[0]);
      r.sign = r.chroma > 25 && sd[0] < 9 && std::hypot(sd[1], sd[2]) < 8 && compact > 0.5 && r.distinct > 20;
      PlaceDifficulty d;
      d.sizeMm = std::sqrt(r.area / perMm2);
      d.contrast = std::max(15.0, r.distinct);
      d.saliency = r.saliency;
      d.clutter = r.clutter;
      r.guess = EstimateDifficulty(d);
      regions_.push_back(std::move(r));
    }
  }
}

// A rough place for a region's box, before any edit: the box padded and grown to the
// smallest side, as a square around its centre.
cv::Rect PredictedBox(const cv::Rect& box, const RulePixels& px) {
  const double side = std::max(px.minSide, std::max(box.width, box.height) + 2 * px.padding);
  const double cx = box.x + box.width / 2.0, cy = box.y + box.height / 2.0;
  return cv::Rect(static_cast<int>(cx - side / 2), static_cast<int>(cy - side / 2), static_cast<int>(side),
                  static_cast<int>(side));
}

bool Maker::PredictedFree(const cv::Rect& box) const {
  const double gap = std::max(1.0, 2 * rule_.gapMm) * px_.perMm;
  for (const Made& m : made_) {
    const PlaceBox pb = BoxOf(m.place, w_, h_);
    const PlaceBox qb{static_cast<float>(box.x), static_cast<float>(box.y), static_cast<float>(box.br().x),
                      static_cast<float>(box.br().y)};
    if (!Apart(pb, qb, static_cast<float>(gap))) return false;
  }
  return true;
}

bool Maker::Fits(const Place& p) const {
  const PlaceBox box = BoxOf(p, w_, h_);
  if (box.x0 < 0 || box.y0 < 0 || box.x1 > w_ || box.y1 > h_) return false;
  double area = 0;
  const double sx = p.sizeX * w_;
  switch (p.type) {
    case PlaceType::Circle: area = 3.14159265 * sx * sx / 4; break;
    case PlaceType::Square: area = sx * sx; break;
    case PlaceType::Rectangle: area = sx * p.sizeY * h_; break;
  }
  if (area > kMaxPlaceShare * w_ * h_) return false;
  const float gap = static_cast<float>(std::max(1.0, 2 * rule_.gapMm) * px_.perMm);
  for (const Made& m : made_) {
    if (Touch(m.place, p, w_, h_, gap)) return false;
  }
  return true;
}

// The edit on a copy of a window of picture b; `window` says where it goes.
bool Maker::Apply(const Region& r, Edit e, cv::Mat& patch, cv::Rect& window) {
  const int margin = std::max(12, static_cast<int>(0.35 * std::max(r.box.width, r.box.height)) + 6);
  window = cv::Rect(r.box.x - margin, r.box.y - margin, r.box.width + 2 * margin, r.box.height + 2 * margin) &
           cv::Rect(0, 0, w_, h_);
  patch = b_(window).clone();
  const cv::Rect local(r.box.x - window.x, r.box.y - window.y, r.box.width, r.box.height);
  cv::Mat mask = cv::Mat::zeros(window.size(), CV_8U);
  r.mask.copyTo(mask(local));
  const double hard = Clamp01(options_.difficulty);

  // The hole is filled by frequency-selective reconstruction (xphoto's FSR, fast mode),
  // which carries the texture around a hole into it. Not the shift map: OpenCV 4.6's shift
  // map reads past the end of its own buffer on a small window (fewer dominant shifts than it
  // takes), so its result, and the level with it, changed with whatever memory lay there.
  // Diffusion (Telea) is the fallback, smooth but blurred on texture.
  // The filling is the slow step, and the same hole serves removing, shrinking and
  // mirroring the region, so it is kept until picture b changes.
  auto inpainted = [&]() {
    if (filledFor_ == &r && filled_.size() == patch.size()) return filled_.clone();
    const cv::Mat hole = Dilated(mask, 2);
    cv::Mat bgr, filled, out = patch.clone();
    // The fill looks at a band of kFillContext pixels around the hole, not the whole window.
    constexpr int kFillContext = 24;
    const cv::Rect near = cv::Rect(cv::boundingRect(hole) - cv::Point(kFillContext, kFillContext) +
                                   cv::Size(2 * kFillContext, 2 * kFillContext)) &
                          cv::Rect(0, 0, patch.cols, patch.rows);
    cv::cvtColor(patch(near), bgr, cv::COLOR_RGB2BGR);
    try {
      cv::xphoto::inpaint(bgr, ~hole(near), filled, cv::xphoto::INPAINT_FSR_FAST);
      cv::Mat rgb;
      cv::cvtColor(filled, rgb, cv::COLOR_BGR2RGB);
      rgb.copyTo(out(near), hole(near));
    } catch (const cv::Exception&) {
      cv::inpaint(patch, hole, out, 5, cv::INPAINT_TELEA);
    }
    filledFor_ = &r;
    filled_ = out.clone();
    return out;
  };

  switch (e) {
    case Edit::Remove: patch = inpainted(); return true;
    case Edit::Recolour:
    case Edit::SignColour: {
      cv::Mat lab = ToLabF(patch);
      const cv::Mat alpha = SoftAlpha(Dilated(mask, 1));
      const bool grey = r.chroma < 12 || greyPhoto_;
      const double turn = (e == Edit::SignColour ? 180.0 : 150.0 - 60.0 * hard) * (rng_.Chance(0.5) ? 1 : -1);
      const double c = std::cos(turn * CV_PI / 180), s = std::sin(turn * CV_PI / 180);
      const double phi = rng_.Range(0, 2 * static_cast<float>(CV_PI));
      const double push = 40 - 15 * hard;
      const double lift = r.lab[0] > 55 ? -(32 - 8 * hard) : (32 - 8 * hard);
      for (int y = 0; y < lab.rows; ++y) {
        for (int x = 0; x < lab.cols; ++x) {
          const float t = alpha.at<float>(y, x);
          if (t <= 0) continue;
          cv::Vec3f& v = lab.at<cv::Vec3f>(y, x);
          cv::Vec3f n = v;
          if (grey) {
            // A grey thing painted another grey, with a touch of colour, looks natural;
            // a strong hue on it does not.
            n[0] = static_cast<float>(v[0] + lift);
            // (none at all in a black-and-white photograph)
            const double tint = greyPhoto_ ? 0.0 : 0.3 * push;
            n[1] = static_cast<float>(v[1] + tint * std::cos(phi));
            n[2] = static_cast<float>(v[2] + tint * std::sin(phi));
          } else {
            n[1] = static_cast<float>(v[1] * c - v[2] * s);
            n[2] = static_cast<float>(v[1] * s + v[2] * c);
          }
          v = v + t * (n - v);
        }
      }
      patch = FromLabF(lab);
      return true;
    }
    case Edit::Copy: {
      // Somewhere else of the same size, free of other places, on ground like its own (so
      // the copy looks set down there, not pasted) that the object stands out from.
      const cv::Mat src = b_.clone();
      cv::Mat full = cv::Mat::zeros(b_.size(), CV_8U);
      r.mask.copyTo(full(r.box));
      full = Dilated(full, 2);
      const cv::Rect mb = cv::boundingRect(full);
      for (int attempt = 0; attempt < 80; ++attempt) {
        const int x = rng_.Int(3, std::max(3, w_ - mb.width - 4));
        const int y = rng_.Int(3, std::max(3, h_ - mb.height - 4));
        const cv::Rect dst(x, y, mb.width, mb.height);
        if ((dst & cv::Rect(0, 0, w_, h_)) != dst) continue;
        const cv::Rect predicted = PredictedBox(dst, px_);
        if ((predicted & PredictedBox(r.box, px_)).area() > 0) continue;
        if (!PredictedFree(predicted)) continue;
        if ((predicted & cv::Rect(0, 0, w_, h_)) != predicted) continue;
        const cv::Mat shiftedMask = full(mb);
        const cv::Vec3f ground = MeanLab(lab_(dst), shiftedMask);
        if (Dist(r.around, ground) > 10 || Dist(r.lab, ground) < kDistinct) continue;
        cv::Mat out;
        try {
          cv::seamlessClone(src, b_, full, cv::Point(x + mb.width / 2, y + mb.height / 2), out, cv::NORMAL_CLONE);
        } catch (const cv::Exception&) {
          continue;
        }
        const int m2 = 6;
        window = cv::Rect(x - m2, y - m2, mb.width + 2 * m2, mb.height + 2 * m2) & cv::Rect(0, 0, w_, h_);
        patch = out(window).clone();
        return true;
      }
      return false;
    }
    case Edit::Enlarge:
    case Edit::Shrink: {
      const double f = e == Edit::Enlarge ? 1.4 - 0.1 * hard : 0.62 + 0.1 * hard;
      cv::Mat base = e == Edit::Shrink ? inpainted() : patch.clone();
      cv::Mat obj, objMask;
      cv::resize(patch(local), obj, cv::Size(), f, f, cv::INTER_LINEAR);
      cv::resize(r.mask, objMask, obj.size(), 0, 0, cv::INTER_LINEAR);
      cv::threshold(objMask, objMask, 127, 255, cv::THRESH_BINARY);
      const cv::Point at(local.x + local.width / 2 - obj.cols / 2, local.y + local.height / 2 - obj.rows / 2);
      Composite(base, obj, SoftAlpha(objMask), at);
      patch = base;
      return true;
    }
    case Edit::Mirror: {
      cv::Mat obj, objMask;
      cv::flip(patch(local), obj, 1);
      cv::flip(r.mask, objMask, 1);
      // Measure the symmetry first, on the mirror image over the thing itself: a nearly
      // symmetric thing mirrored shows too little.
      cv::Mat over = patch.clone();
      Composite(over, obj, SoftAlpha(objMask), local.tl());
      cv::Mat both = mask.clone();
      both(local) |= objMask;
      const cv::Mat before = ToLabF(patch), after = ToLabF(over);
      int changed = 0, total = 0;
      for (int y = 0; y < both.rows; ++y) {
        for (int x = 0; x < both.cols; ++x) {
          if (!both.at<uint8_t>(y, x)) continue;
          ++total;
          if (Dist(before.at<cv::Vec3f>(y, x), after.at<cv::Vec3f>(y, x)) >= rule_.clearDeltaE) ++changed;
        }
      }
      if (total == 0 || changed < rule_.minMirrorChange * total) return false;
      cv::Mat base = inpainted();
      Composite(base, obj, SoftAlpha(objMask), local.tl());
      patch = base;
      return true;
    }
    case Edit::SignShape: {
      cv::Mat base = inpainted();
      std::vector<std::vector<cv::Point>> contours;
      cv::findContours(r.mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
      if (contours.empty()) return false;
      const auto& biggest = *std::max_element(contours.begin(), contours.end(), [](const auto& x, const auto& y) {
        return cv::contourArea(x) < cv::contourArea(y);
      });
      const cv::RotatedRect rr = cv::minAreaRect(biggest);
      const cv::Scalar colour = cv::mean(patch(local), r.mask);
      cv::Mat shape = cv::Mat::zeros(r.box.size(), CV_8UC3);
      cv::Mat shapeMask = cv::Mat::zeros(r.box.size(), CV_8U);
      const bool boxy = r.area > 0.85 * rr.size.area();
      if (boxy) {
        cv::ellipse(shapeMask, rr, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
      } else {
        cv::Point2f corners[4];
        rr.points(corners);
        std::vector<cv::Point> poly(corners, corners + 4);
        cv::fillConvexPoly(shapeMask, poly, cv::Scalar(255), cv::LINE_AA);
      }
      shape.setTo(colour);
      cv::Mat alpha;
      shapeMask.convertTo(alpha, CV_32F, 1.0 / 255);
      Composite(base, shape, alpha, local.tl());
      patch = base;
      return true;
    }
  }
  return false;
}

// Enough clearly changed pixels inside the place, strong enough, with a margin over the
// rule (the encoded pictures are measured again later).
bool Maker::ClearEnough(const Place& p, const cv::Mat& before, const cv::Mat& after) const {
  const PlaceBox box = BoxOf(p, w_, h_);
  const cv::Rect r = cv::Rect(static_cast<int>(box.x0), static_cast<int>(box.y0), static_cast<int>(box.x1 - box.x0) + 1,
                              static_cast<int>(box.y1 - box.y0) + 1) &
                     cv::Rect(0, 0, w_, h_);
  const cv::Mat la = ToLabF(before(r)), lb = ToLabF(after(r));
  size_t n = 0;
  double sum = 0;
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      const double d = Dist(la.at<cv::Vec3f>(y, x), lb.at<cv::Vec3f>(y, x));
      if (d >= rule_.clearDeltaE + 2) {
        ++n;
        sum += d;
      }
    }
  }
  return n >= 1.6 * px_.minChanged && sum / std::max<size_t>(1, n) >= rule_.minContrast + 6;
}

bool Maker::TryEdit(Region& r, int index, Edit e, Made& made) {
  cv::Mat patch;
  cv::Rect window;
  if (!Apply(r, e, patch, window)) return false;
  // What changed: pixels that moved more than a faint amount.
  const cv::Mat old = b_(window);
  cv::Mat diff;
  cv::absdiff(patch, old, diff);
  std::vector<cv::Mat> ch;
  cv::split(diff, ch);
  cv::Mat most = cv::max(cv::max(ch[0], ch[1]), ch[2]);
  cv::Mat changed = most > 6;
  std::vector<int> pixels;
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      if (changed.at<uint8_t>(y, x)) pixels.push_back((window.y + y) * w_ + window.x + x);
    }
  }
  if (pixels.size() < px_.minChanged) return false;
  FitRule fit;
  fit.padding = static_cast<float>(px_.padding);
  fit.minSide = static_cast<float>(px_.minSide + 1);
  const Place place = FitPlace(pixels, w_, h_, PrincipalAngle(pixels, w_, h_), fit);
  if (!Fits(place)) return false;
  // Confine the edit to its place: whatever lies outside is put back.
  cv::Mat after = b_.clone();
  cv::Mat footprint = cv::Mat::zeros(b_.size(), CV_8U);
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      if (Contains(place, window.x + x, window.y + y, w_, h_)) {
        after.at<cv::Vec3b>(window.y + y, window.x + x) = patch.at<cv::Vec3b>(y, x);
        footprint.at<uint8_t>(window.y + y, window.x + x) = 255;
      }
    }
  }
  if (!ClearEnough(place, b_, after)) return false;
  b_ = after;
  filledFor_ = nullptr;
  made = Made{place, e, index, footprint};
  return true;
}

void Maker::Undo(const Made& m) {
  a_.copyTo(b_, m.footprint);
  filledFor_ = nullptr;
}

PlaceDifficulty Maker::Estimate(const Made& m, const PlaceMeasure& pm) const {
  PlaceDifficulty d;
  d.placeMm = pm.sizeMm;
  d.changedMm2 = pm.changedMm2;
  d.sizeMm = std::sqrt(pm.changedMm2);
  d.contrast = pm.contrast;
  // Saliency and clutter where the change is: the place's pixels that changed, and a ring
  // of one place size around it.
  const PlaceBox box = BoxOf(m.place, w_, h_);
  const cv::Rect r = cv::Rect(static_cast<int>(box.x0), static_cast<int>(box.y0), static_cast<int>(box.x1 - box.x0) + 1,
                              static_cast<int>(box.y1 - box.y0) + 1) &
                     cv::Rect(0, 0, w_, h_);
  // The player looks for the change in both pictures: a thing removed stands out in the
  // first, one added or recoloured may stand out more in the second, so the more salient.
  d.saliency = std::max(Percentile(salSorted_, cv::mean(saliency_(r), m.footprint(r))[0]),
                        Percentile(salSortedB_, cv::mean(saliencyB_(r), m.footprint(r))[0]));
  d.clutter = RingClutter(edges_, r);
  d.difficulty = EstimateDifficulty(d);
  return d;
}

bool Maker::Make(PhotoLevel& out, std::string& error) {
  const int want = options_.places;
  if (static_cast<int>(regions_.size()) < want) {
    error = "too few regions: " + std::to_string(regions_.size()) + " usable objects or regions found, " +
            std::to_string(want) + " needed (a photograph of a few large flat areas has too little to change)";
    return false;
  }
  // Regions in order of preference: near the difficulty asked for, with a seeded jitter so
  // another seed picks other regions.
  // The difficulty asked for is a rank among this photograph's regions (0 the easiest of
  // them, 1 the hardest), so that it spreads the levels of any photograph.
  std::vector<float> guesses;
  for (const Region& r : regions_) guesses.push_back(static_cast<float>(r.guess));
  std::sort(guesses.begin(), guesses.end());
  std::vector<std::pair<double, int>> order;
  for (size_t i = 0; i < regions_.size(); ++i) {
    const Region& r = regions_[i];
    const double rank = Percentile(guesses, r.guess);
    const double fit = -1.5 * std::abs(rank - options_.difficulty) + 0.2 * r.compact + rng_.Range(0, 0.2f);
    order.push_back({-fit, static_cast<int>(i)});
  }
  std::sort(order.begin(), order.end());

  // Mirrors are the trick players tire of first: one level in five may have one.
  // The draw is taken either way, so that a level without mirrors keeps the same choices.
  mirrorAllowed_ = rng_.Chance(0.2);
  if (!options_.allowMirror) mirrorAllowed_ = false;
  size_t next = 0;
  const int maxRounds = 6;
  for (int round = 1; round <= maxRounds; ++round) {
    out.rounds = round;
    while (static_cast<int>(made_.size()) < want && next < order.size()) {
      const int index = order[next++].second;
      Region& r = regions_[static_cast<size_t>(index)];
      if (!PredictedFree(PredictedBox(r.box, px_))) continue;
      // Kinds less used in this level first; moving and resizing need a region that stands
      // out from its surroundings; a mirror at most once a level.
      std::vector<Edit> kinds{Edit::Recolour};
      if (r.distinct >= kDistinct && !r.border) {
        for (Edit e : {Edit::Remove, Edit::Copy, Edit::Enlarge, Edit::Shrink}) kinds.push_back(e);
        if (mirrorAllowed_ && uses_[Edit::Mirror] == 0 && r.compact < 0.9) kinds.push_back(Edit::Mirror);
      }
      if (r.sign) {
        kinds.push_back(Edit::SignColour);
        kinds.push_back(Edit::SignShape);
      }
      rng_.Shuffle(kinds);
      // A new colour is the easiest edit to make fairly; on a tie the others go first.
      const auto weight = [&](Edit e) { return 2 * uses_[e] + (e == Edit::Recolour ? 1 : 0); };
      std::stable_sort(kinds.begin(), kinds.end(), [&](Edit x, Edit y) { return weight(x) < weight(y); });
      for (Edit e : kinds) {
        Made m;
        if (TryEdit(r, index, e, m)) {
          made_.push_back(m);
          ++uses_[e];
          r.used = true;
          break;
        }
      }
    }
    // The audit on the encoded pair.
    std::string err;
    out.a = Picture{w_, h_, std::vector<uint8_t>(a_.data, a_.data + a_.total() * 3)};
    out.b = Picture{w_, h_, std::vector<uint8_t>(b_.data, b_.data + b_.total() * 3)};
    out.jpegA = EncodeJpeg(out.a.rgb, w_, h_, kJpegQuality, err);
    out.jpegB = EncodeJpeg(out.b.rgb, w_, h_, kJpegQuality, err);
    Picture da = DecodePicture(out.jpegA, err), db = DecodePicture(out.jpegB, err);
    ChangeMap change;
    if (da.Empty() || db.Empty() || !MeasureChange(da, db, change, err)) {
      error = "cannot measure the pictures: " + err;
      return false;
    }
    std::vector<Place> places;
    for (const Made& m : made_) places.push_back(m.place);
    const LevelMeasure measure = MeasureLevel(places, change, rule_);
    std::vector<bool> bad(made_.size(), false);
    for (size_t i = 0; i < made_.size(); ++i) bad[i] = !measure.places[i].faults.empty();
    if (!measure.faults.empty()) {
      // A change outside every place: blame the place nearest to each stray piece.
      const std::vector<int> labels = PlaceLabels(places, w_, h_);
      Mask stray(labels.size(), 0);
      for (size_t i = 0; i < labels.size(); ++i) stray[i] = change.delta[i] >= rule_.clearDeltaE && labels[i] == -1;
      for (const std::vector<int>& piece : Components(stray, w_, h_)) {
        if (static_cast<double>(piece.size()) < px_.speck) continue;
        const int px = piece[0] % w_, py = piece[0] / w_;
        double best = 1e18;
        size_t nearest = 0;
        for (size_t i = 0; i < made_.size(); ++i) {
          const PlaceBox pb = BoxOf(made_[i].place, w_, h_);
          const double dx = (pb.x0 + pb.x1) / 2 - px, dy = (pb.y0 + pb.y1) / 2 - py;
          if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = i;
          }
        }
        if (!made_.empty()) bad[nearest] = true;
      }
    }
    const bool anyBad = std::find(bad.begin(), bad.end(), true) != bad.end();
    if (!anyBad && made_.size() >= 5 && (static_cast<int>(made_.size()) >= want || next >= order.size()))
      SaliencyOf(b_, px_.perMm, saliencyB_, salSortedB_);
    if (!anyBad && static_cast<int>(made_.size()) >= want) {
      for (size_t i = 0; i < made_.size(); ++i)
        out.places.push_back({made_[i].place, EditName(made_[i].edit), Estimate(made_[i], measure.places[i])});
      break;
    }
    if (!anyBad && next >= order.size()) {
      // Every region tried: keep what is fair when it is enough for a level.
      if (made_.size() >= 5) {
        out.notes.push_back("only " + std::to_string(made_.size()) + " of " + std::to_string(want) +
                            " places could be made");
        for (size_t i = 0; i < made_.size(); ++i)
          out.places.push_back({made_[i].place, EditName(made_[i].edit), Estimate(made_[i], measure.places[i])});
        break;
      }
      error = "too few regions: only " + std::to_string(made_.size()) + " of " + std::to_string(want) +
              " places could be changed fairly among " + std::to_string(regions_.size()) + " regions";
      return false;
    }
    // Undo the failed places (newest first, so each puts back what it found) and go on.
    for (size_t i = made_.size(); i-- > 0;) {
      if (!bad[i]) continue;
      Undo(made_[i]);
      --uses_[made_[i].edit];
      made_.erase(made_.begin() + static_cast<std::ptrdiff_t>(i));
      ++out.replaced;
    }
    if (round == maxRounds) {
      error = "too few regions: no fair level after " + std::to_string(maxRounds) + " audits";
      return false;
    }
  }
  double sum = 0;
  for (const PhotoPlace& p : out.places) {
    sum += p.estimate.difficulty;
    out.hardest = std::max(out.hardest, p.estimate.difficulty);
  }
  out.difficulty = out.places.empty() ? 0 : sum / static_cast<double>(out.places.size());
  out.regions = static_cast<int>(regions_.size());
  return true;
}

}  // namespace

double RingClutter(const cv::Mat& edges, const cv::Rect& r) {
  const int grow = std::max(r.width, r.height) / 2;
  const cv::Rect around = cv::Rect(r.x - grow, r.y - grow, r.width + 2 * grow, r.height + 2 * grow) &
                          cv::Rect(0, 0, edges.cols, edges.rows);
  cv::Mat ring = cv::Mat(around.size(), CV_8U, cv::Scalar(255));
  ring(cv::Rect(r.x - around.x, r.y - around.y, r.width, r.height)).setTo(0);
  const int ringPixels = std::max(1, cv::countNonZero(ring));
  return cv::countNonZero(edges(around) & ring) / static_cast<double>(ringPixels);
}

double EstimateDifficulty(const PlaceDifficulty& d) {
  // Small, faint, plain and busy-surrounded changes are the hard ones. Each term is 0 (easy)
  // to 1 (hard) over the range the fairness rule leaves.
  const double size = Clamp01((8.0 - d.sizeMm) / (8.0 - 1.4));
  const double contrast = Clamp01((60.0 - d.contrast) / (60.0 - 15.0));
  const double plain = 1.0 - Clamp01(d.saliency);
  const double busy = Clamp01(d.clutter / 0.25);
  return 0.35 * size + 0.30 * contrast + 0.20 * plain + 0.15 * busy;
}

bool MakePhotoLevel(const Picture& photo, const PhotoOptions& options, PhotoLevel& out, std::string& error) {
  out = PhotoLevel{};
  if (photo.width < kMinWidth || photo.height < kMinHeight) {
    error = "too small: " + std::to_string(photo.width) + " x " + std::to_string(photo.height) +
            " pixels; a photograph needs at least " + std::to_string(kMinWidth) + " x " + std::to_string(kMinHeight);
    return false;
  }
  const cv::Mat src(photo.height, photo.width, CV_8UC3, const_cast<uint8_t*>(photo.rgb.data()));
  const double scale = std::min({1.0, options.maxWidth / static_cast<double>(photo.width),
                                 options.maxHeight / static_cast<double>(photo.height)});
  cv::Mat a;
  if (scale < 1.0) {
    const int w = std::max(1, static_cast<int>(std::lround(photo.width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(photo.height * scale)));
    if (w < kMinWidth || h < kMinHeight) {
      error = "too small: " + std::to_string(w) + " x " + std::to_string(h) + " once fitted into " +
              std::to_string(options.maxWidth) + " x " + std::to_string(options.maxHeight) +
              " (too long and thin); at least " + std::to_string(kMinWidth) + " x " + std::to_string(kMinHeight) +
              " is needed";
      return false;
    }
    // Big photographs go down in halves first (quick), then by area to the size.
    cv::Mat half = src;
    while (half.cols / 2 >= w * 2 && half.rows / 2 >= h * 2) cv::pyrDown(half, half);
    cv::resize(half, a, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  } else {
    a = src.clone();
  }
  Maker maker(a, options, false);
  const bool made = maker.Analyse(error) && maker.Make(out, error);
  if (made && static_cast<int>(out.places.size()) >= options.places) return true;
  // Too few distinct things at the usual scales (fewer places than asked, or none): look
  // again at smaller regions, and keep whichever level has more places. Nothing else is
  // looked at again: a photograph refused as too flat stays refused.
  if (!made && error.rfind("too few regions", 0) != 0) return false;
  Maker finer(a, options, true);
  PhotoLevel second;
  std::string why;
  if (finer.Analyse(why) && finer.Make(second, why) && (!made || second.places.size() > out.places.size())) {
    out = std::move(second);
    out.notes.push_back("made from finer regions: the usual ones gave too few places");
    return true;
  }
  return made;
}

}  // namespace levelgen
