// The change finder (docs/levelgen.md has the numbers). The search runs on a reduced copy
// of both pictures (about 8-16 pixels a millimetre on the phone, whatever their size), with
// OpenCV for the pixel work:
// 1. both pictures shrunk, to CIELAB, and the Delta E of the two;
// 2. the exposure of the pair taken out: the median Lab difference per lightness band of
//    picture a (a brightness or gamma shift between two shots moves dark and light apart);
// 3. the noise measured from the pair, by texture: compression leaves far more error on a
//    star field or shelving than on a wall, so pixels go in bands of how textured the
//    pictures are there and each band's median and spread (MAD) of Delta E say how far
//    noise goes in it. A pixel counts only beyond both that and the sensitivity's floor;
//    the noise bound does not move with the sensitivity, so asking for faint changes never
//    lets noise in;
// 4. hysteresis (strong pixels seed, weaker neighbours join) after an opening against thin
//    compression edges;
// 5. pieces about 2 mm apart or less are one change; a part too small to be fair alone
//    joins a change beside it, specks near a change join it, scattered specks that add up
//    are one change;
// 6. a change whose place would be over a tenth of the picture is looked at again,
//    stricter (noise that chained, or several changes joined);
// 7. each change gets its place at full size; places that would touch are pulled apart or
//    merged and fitted again.
#include "detect.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "data/content_limits.h"

namespace levelgen {

namespace {

struct Piece {
  std::vector<int> small;   // pixels of the reduced map, ascending
  std::vector<int> pixels;  // full-size pixels whose hull is the change's, ascending
  Place place;
  size_t fitted = 0;  // reduced pixels when the place was fitted
  bool live = true;
};

// Statistics of a sample from a histogram of fixed steps: a picture's worth of medians
// without sorting. Values beyond the range count in the end bins.
class Histogram {
 public:
  Histogram(float lowest, float step, int bins) : lowest_(lowest), step_(step), counts_(static_cast<size_t>(bins)) {}
  void Add(float v) {
    const int i = static_cast<int>((v - lowest_) / step_);
    ++counts_[static_cast<size_t>(std::clamp(i, 0, static_cast<int>(counts_.size()) - 1))];
    ++total_;
  }
  uint32_t Total() const { return total_; }
  // The value below which the share q of the sample lies (the middle of its bin).
  float Quantile(double q) const {
    if (total_ == 0) return 0;  // nothing seen: no shift, no noise
    const double want = q * static_cast<double>(total_);
    double seen = 0;
    for (size_t i = 0; i < counts_.size(); ++i) {
      seen += static_cast<double>(counts_[i]);
      if (seen > want) return Value(i);
    }
    return Value(counts_.size() - 1);
  }
  // The median and the spread (1.4826 x the median absolute deviation, a standard
  // deviation for normal noise).
  void MedianSpread(float& median, float& spread) const {
    median = Quantile(0.5);
    const int m = std::clamp(static_cast<int>((median - lowest_) / step_), 0, static_cast<int>(counts_.size()) - 1);
    uint32_t inside = counts_[static_cast<size_t>(m)];
    int r = 0;
    while (inside * 2 < total_ && (m - r > 0 || m + r + 1 < static_cast<int>(counts_.size()))) {
      ++r;
      if (m - r >= 0) inside += counts_[static_cast<size_t>(m - r)];
      if (m + r < static_cast<int>(counts_.size())) inside += counts_[static_cast<size_t>(m + r)];
    }
    spread = 1.4826f * static_cast<float>(r) * step_;
  }

 private:
  float Value(size_t i) const { return lowest_ + (static_cast<float>(i) + 0.5f) * step_; }
  float lowest_, step_;
  std::vector<uint32_t> counts_;
  uint32_t total_ = 0;
};

// The reduced map and what the noise allows at each of its pixels.
struct Search {
  int factor = 1;  // full-size pixels per reduced pixel, each way
  int width = 0, height = 0;
  double perMm = 1;              // reduced pixels per millimetre on the phone
  cv::Mat delta;                 // CV_32F, Delta E
  cv::Mat band;                  // CV_8U, the texture band of each pixel
  std::vector<float> high, low;  // per band: where a seed must reach, where its neighbours may join
};

constexpr int kToneBands = 10;     // lightness bands of 10 for the exposure of the pair
constexpr int kTextureBands = 12;  // equal shares of the pixels, least textured first
// Noise bounds in spreads above the band's median: where a seed must reach and where its
// neighbours may join. Fixed: the sensitivity moves only the floor.
constexpr float kSeedSpreads = 9;
constexpr float kJoinSpreads = 5;
constexpr int kStrip = 96;  // reduced rows per task

// A loop over [0, count) in ranges of at least `grain` on OpenCV's threads: the same pool
// as its own calls here, so the two never compete for the cores.
template <typename Work>
void Split(int count, int grain, const Work& work) {
  cv::parallel_for_(
      cv::Range(0, count), [&](const cv::Range& r) { work(r.start, r.end); },
      std::max(1.0, static_cast<double>(count) / grain));
}

// Rows [y0, y1) of the reduced picture: area averaging (the picture's last few rows or
// columns that do not fill a whole block are left out), then 8-bit Lab, which is exact
// enough here (a step of its channels is at most 0.4 Delta E, far below any threshold),
// and the texture of its lightness: the mean distance from a slightly blurred copy over
// about half a millimetre, summed over `window` x `window` pixels. Rows around the strip
// are made too, for the blurs, and dropped. A picture kept at its own size is smoothed
// 3 x 3 against single-pixel compression noise; area averaging does that on the others.
void ReduceRows(const Picture& p, const Search& s, int window, int y0, int y1, cv::Mat& lab, cv::Mat& texture) {
  const int halo = 2 + window / 2;
  const int from = std::max(0, y0 - halo), to = std::min(s.height, y1 + halo);
  const int f = s.factor;
  const cv::Mat full(p.height, p.width, CV_8UC3, const_cast<uint8_t*>(p.rgb.data()));
  cv::Mat small = full(cv::Rect(0, from * f, s.width * f, (to - from) * f));
  if (f >= 4) {
    // Each reduced pixel the mean of the 2 x 2 at the middle of its block: a quarter of the
    // reading, and still the noise of four pixels averaged (the thresholds come from the
    // noise measured here). Nothing a player could see is thinner than a block.
    cv::resize(small, small, cv::Size(s.width, to - from), 0, 0, cv::INTER_LINEAR);
  } else if (f > 1) {
    cv::resize(small, small, cv::Size(s.width, to - from), 0, 0, cv::INTER_AREA);
  }
  cv::Mat strip;
  cv::cvtColor(small, strip, cv::COLOR_RGB2Lab);
  if (f == 1) cv::blur(strip, strip, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE);
  strip.rowRange(y0 - from, y1 - from).copyTo(lab.rowRange(y0, y1));
  cv::Mat light, blurred, detail, summed;
  cv::extractChannel(strip, light, 0);
  cv::blur(light, blurred, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);
  cv::absdiff(light, blurred, detail);
  cv::boxFilter(detail, summed, CV_16U, cv::Size(window, window), cv::Point(-1, -1), false, cv::BORDER_REPLICATE);
  summed.rowRange(y0 - from, y1 - from).copyTo(texture.rowRange(y0, y1));
}

// Channel steps of OpenCV's 8-bit Lab in Lab units.
constexpr float kUnit[3] = {100.0f / 255.0f, 1, 1};

void MeasureSearch(const Picture& a, const Picture& b, const DetectOptions& options, Search& s, float& noise,
                   float& threshold) {
  const double perMm = PicturePixelsPerMm(a.width, a.height);
  // Never so far that a side would shrink to nothing (a strip of a picture).
  s.factor = std::clamp(static_cast<int>(perMm / 8), 1, std::min(a.width, a.height));
  s.width = a.width / s.factor;
  s.height = a.height / s.factor;
  s.perMm = perMm / s.factor;
  const int w = s.width, h = s.height;
  const int window = 2 * std::max(1, static_cast<int>(std::lround(s.perMm * 0.25))) + 1;
  cv::Mat labA(h, w, CV_8UC3), labB(h, w, CV_8UC3), texA(h, w, CV_16U), texB(h, w, CV_16U);
  const int strips = (h + kStrip - 1) / kStrip;
  Split(2 * strips, 1, [&](int begin, int end) {
    for (int t = begin; t < end; ++t) {
      const int k = t % strips, y0 = k * kStrip, y1 = std::min(h, y0 + kStrip);
      if (t < strips)
        ReduceRows(a, s, window, y0, y1, labA, texA);
      else
        ReduceRows(b, s, window, y0, y1, labB, texB);
    }
  });

  // Statistics from one pixel in every 3 x 3 (over 20,000 of them on any picture a level
  // uses).
  constexpr int kSampleStep = 3;
  auto sampled = [&](auto&& visit) {
    for (int y = std::min(1, h - 1); y < h; y += kSampleStep) {
      for (int x = std::min(1, w - 1); x < w; x += kSampleStep) visit(y, x);
    }
  };
  // The exposure of the pair: the median difference b - a of each channel per lightness
  // band of a, in the 8-bit steps, made a table over a's lightness.
  std::vector<Histogram> byBand(kToneBands * 3, Histogram(-255.5f, 1, 511));
  std::vector<Histogram> all(3, Histogram(-255.5f, 1, 511));
  // The texture: the smaller of the two pictures', so a thing removed from a busy
  // background (textured in a only) is judged as the smooth patch it left.
  constexpr int kTextureSteps = 4096;
  Histogram textures(0, 1, kTextureSteps);
  sampled([&](int y, int x) {
    const cv::Vec3b pa = labA.ptr<cv::Vec3b>(y)[x], pb = labB.ptr<cv::Vec3b>(y)[x];
    const int band = std::min(kToneBands - 1, pa[0] * kToneBands / 256);
    for (int c = 0; c < 3; ++c) {
      const float d = static_cast<float>(pb[c] - pa[c]);
      byBand[static_cast<size_t>(band * 3 + c)].Add(d);
      all[static_cast<size_t>(c)].Add(d);
    }
    textures.Add(std::min(texA.ptr<uint16_t>(y)[x], texB.ptr<uint16_t>(y)[x]));
  });
  // A band holding few pixels may be mostly an edit's; so a band counts only with 3% of the
  // pixels, and keeps within 3 units of the whole picture's shift (a gentle exposure change
  // moves no band further), so an edit can never make unchanged pixels look changed.
  float shift[kToneBands][3];
  for (int c = 0; c < 3; ++c) {
    const Histogram& whole = all[static_cast<size_t>(c)];
    const float overall = whole.Quantile(0.5) * kUnit[c];
    for (int k = 0; k < kToneBands; ++k) {
      const Histogram& hist = byBand[static_cast<size_t>(k * 3 + c)];
      const float own = hist.Total() * 33 >= whole.Total() ? hist.Quantile(0.5) * kUnit[c] : overall;
      shift[k][c] = std::clamp(own, overall - 3, overall + 3);
    }
  }
  float toneShift[256][3];
  for (int l = 0; l < 256; ++l) {
    const float pos = std::clamp((static_cast<float>(l) + 0.5f) * kToneBands / 256 - 0.5f, 0.0f, kToneBands - 1.0f);
    const int k = std::min(static_cast<int>(pos), kToneBands - 2);
    const float t = pos - static_cast<float>(k);
    for (int c = 0; c < 3; ++c) toneShift[l][c] = shift[k][c] + (shift[k + 1][c] - shift[k][c]) * t;
  }
  // The noise by texture: bands of equal shares of the pixels, least textured first.
  std::vector<int> edges;  // upper ends of the bands but the last
  for (int k = 1; k < kTextureBands; ++k)
    edges.push_back(static_cast<int>(textures.Quantile(static_cast<double>(k) / kTextureBands)));
  std::vector<uint8_t> bandTable(kTextureSteps);
  for (int t = 0; t < kTextureSteps; ++t)
    bandTable[static_cast<size_t>(t)] =
        static_cast<uint8_t>(std::upper_bound(edges.begin(), edges.end(), t) - edges.begin());

  s.delta.create(h, w, CV_32F);
  s.band.create(h, w, CV_8U);
  Split(h, kStrip, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const uint8_t* ra = labA.ptr<uint8_t>(y);
      const uint8_t* rb = labB.ptr<uint8_t>(y);
      const uint16_t* ta = texA.ptr<uint16_t>(y);
      const uint16_t* tb = texB.ptr<uint16_t>(y);
      float* out = s.delta.ptr<float>(y);
      uint8_t* band = s.band.ptr<uint8_t>(y);
      for (int x = 0; x < w; ++x) {
        const float* ts = toneShift[ra[3 * x]];
        float sum = 0;
        for (int c = 0; c < 3; ++c) {
          const float v = static_cast<float>(rb[3 * x + c] - ra[3 * x + c]) * kUnit[c] - ts[c];
          sum += v * v;
        }
        out[x] = std::sqrt(sum);
        band[x] = bandTable[std::min<int>(kTextureSteps - 1, std::min(ta[x], tb[x]))];
      }
    }
  });

  std::vector<Histogram> values(kTextureBands, Histogram(0, 1.0f / 16, 2048));
  Histogram whole(0, 1.0f / 16, 2048);
  sampled([&](int y, int x) {
    const float v = s.delta.ptr<float>(y)[x];
    values[s.band.ptr<uint8_t>(y)[x]].Add(v);
    whole.Add(v);
  });
  const float sens = std::clamp(options.sensitivity, 0.0f, 1.0f);
  const float floor = options.rule.clearDeltaE * (1.6f - 1.2f * sens);  // 16 at 0, 10 at 0.5, 4 at 1
  s.high.assign(kTextureBands, 0);
  s.low.assign(kTextureBands, 0);
  float seedBound = 0, joinBound = 0;
  for (size_t k = 0; k < kTextureBands; ++k) {
    // A band left (nearly) empty by many equal textures takes the one before.
    float median = 0, spread = 0;
    if (values[k].Total() >= 50) values[k].MedianSpread(median, spread);
    // More texture never means less noise.
    seedBound = std::max(seedBound, median + kSeedSpreads * spread);
    joinBound = std::max(joinBound, median + kJoinSpreads * spread);
    s.high[k] = std::max(floor, seedBound);
    // Neighbours join down to half the seed level, and never below half the clear level
    // however high the sensitivity (it finds fainter changes; it does not let them spread).
    s.low[k] = std::max(joinBound, std::min(s.high[k], 0.5f * std::max(s.high[k], options.rule.clearDeltaE)));
  }
  threshold = s.high[kTextureBands / 2];
  float median = 0, spread = 0;
  whole.MedianSpread(median, spread);
  noise = median + spread;
}

// The changes among the reduced pixels in `region` (all of them when empty) at thresholds
// scaled by `strictness`: hysteresis, an opening, then pieces within `reach` pixels joined.
std::vector<std::vector<int>> FindPieces(const Search& s, const std::vector<int>& region, float strictness, int reach) {
  const int w = s.width, h = s.height;
  cv::Mat low = cv::Mat::zeros(h, w, CV_8U), seed = cv::Mat::zeros(h, w, CV_8U);
  const float* delta = s.delta.ptr<float>();
  const uint8_t* band = s.band.ptr<uint8_t>();
  uint8_t* l = low.ptr<uint8_t>();
  uint8_t* sd = seed.ptr<uint8_t>();
  auto mark = [&](int i) {
    l[i] = delta[i] >= s.low[band[i]] * strictness;
    sd[i] = delta[i] >= s.high[band[i]] * strictness;
  };
  if (region.empty()) {
    Split(h, kStrip, [&](int begin, int end) {
      for (int i = begin * w; i < end * w; ++i) mark(i);
    });
  } else {
    for (int i : region) mark(i);
  }
  // Opening: thin lines and specks of noise go, solid changes keep their shape.
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  cv::morphologyEx(low, low, cv::MORPH_OPEN, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
  // ...but what reaches the seed threshold stays, however thin (a star that moved).
  cv::bitwise_or(low, seed, low);
  // Hysteresis: the opened pieces that hold a seed.
  cv::Mat labels;
  const int count = cv::connectedComponents(low, labels, 8, CV_32S);
  std::vector<uint8_t> seeded(static_cast<size_t>(count), 0);
  const int* lab = labels.ptr<int>();
  for (int i = 0; i < w * h; ++i) {
    if (l[i] && sd[i]) seeded[static_cast<size_t>(lab[i])] = 1;
  }
  cv::Mat kept = cv::Mat::zeros(h, w, CV_8U);
  uint8_t* k = kept.ptr<uint8_t>();
  for (int i = 0; i < w * h; ++i) k[i] = l[i] && seeded[static_cast<size_t>(lab[i])];
  // Pieces closer than the reach are one change.
  cv::Mat joined;
  cv::dilate(kept, joined, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * reach + 1, 2 * reach + 1)));
  const int groups = cv::connectedComponents(joined, labels, 8, CV_32S);
  std::vector<std::vector<int>> pieces(static_cast<size_t>(std::max(0, groups - 1)));
  lab = labels.ptr<int>();
  for (int i = 0; i < w * h; ++i) {
    if (k[i]) pieces[static_cast<size_t>(lab[i] - 1)].push_back(i);
  }
  pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [](const std::vector<int>& p) { return p.empty(); }),
               pieces.end());
  return pieces;
}

// The full-size pixels at the corners of each reduced pixel's block: a place holds the
// whole block exactly when it holds these, and the fitting looks only at extremes.
std::vector<int> FullPixels(const std::vector<int>& small, const Search& s, int width) {
  const int f = s.factor;
  if (f == 1) return small;
  // Row by row of the reduced map: its pixels' top corners, then their bottom ones, so the
  // list comes out ascending.
  std::vector<int> out;
  out.reserve(small.size() * 4);
  for (size_t begin = 0; begin < small.size();) {
    const int row = small[begin] / s.width;
    size_t end = begin;
    while (end < small.size() && small[end] / s.width == row) ++end;
    for (int yy : {row * f, row * f + f - 1}) {
      for (size_t k = begin; k < end; ++k) {
        const int x = small[k] % s.width * f;
        out.push_back(yy * width + x);
        out.push_back(yy * width + x + f - 1);
      }
    }
    begin = end;
  }
  return out;
}

// Moves each speck within `reach` reduced pixels of a piece into the nearest such piece;
// the specks left are those far from every piece. One distance transform of the pieces
// says, for every pixel, how far the nearest piece is and which it is.
void AbsorbSpecks(const Search& s, std::vector<std::vector<int>>& specks, std::vector<Piece>& pieces, float reach) {
  if (specks.empty() || pieces.empty()) return;
  cv::Mat free(s.height, s.width, CV_8U, cv::Scalar(1));
  uint8_t* f = free.ptr<uint8_t>();
  for (const Piece& p : pieces) {
    for (int i : p.small) f[i] = 0;
  }
  cv::Mat distance, labels;
  cv::distanceTransform(free, distance, labels, cv::DIST_L2, cv::DIST_MASK_5, cv::DIST_LABEL_PIXEL);
  const float* d = distance.ptr<float>();
  const int* label = labels.ptr<int>();
  int most = 0;
  for (const Piece& p : pieces) {
    for (int i : p.small) most = std::max(most, label[i]);
  }
  std::vector<int> owner(static_cast<size_t>(most) + 1, -1);
  for (size_t k = 0; k < pieces.size(); ++k) {
    for (int i : pieces[k].small) owner[static_cast<size_t>(label[i])] = static_cast<int>(k);
  }
  std::vector<std::vector<int>> left;
  std::vector<std::vector<int>> joining(pieces.size());
  for (std::vector<int>& speck : specks) {
    int nearest = speck.front();
    for (int i : speck) {
      if (d[i] < d[nearest]) nearest = i;
    }
    const int k = d[nearest] <= reach ? owner[static_cast<size_t>(label[nearest])] : -1;
    if (k < 0) {
      left.push_back(std::move(speck));
    } else {
      joining[static_cast<size_t>(k)].insert(joining[static_cast<size_t>(k)].end(), speck.begin(), speck.end());
    }
  }
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (joining[k].empty()) continue;
    std::vector<int>& small = pieces[k].small;
    small.insert(small.end(), joining[k].begin(), joining[k].end());
    std::sort(small.begin(), small.end());
  }
  specks = std::move(left);
}

// Takes the specks out in groups: specks within about `reach` reduced pixels of each other
// (through any chain of them; each is grown by half of it) are one group, its pixels
// ascending.
std::vector<std::vector<int>> GroupSpecks(const Search& s, std::vector<std::vector<int>>& specks, float reach) {
  std::vector<std::vector<int>> out;
  if (specks.empty()) return out;
  cv::Mat mask = cv::Mat::zeros(s.height, s.width, CV_8U);
  uint8_t* m = mask.ptr<uint8_t>();
  for (const std::vector<int>& speck : specks) {
    for (int i : speck) m[i] = 1;
  }
  const int r = std::max(1, static_cast<int>(std::lround(reach / 2)));
  cv::dilate(mask, mask, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1)));
  cv::Mat labels;
  const int count = cv::connectedComponents(mask, labels, 8, CV_32S);
  const int* label = labels.ptr<int>();
  std::vector<std::vector<int>> groups(static_cast<size_t>(count));
  for (const std::vector<int>& speck : specks) {
    std::vector<int>& g = groups[static_cast<size_t>(label[speck.front()])];
    g.insert(g.end(), speck.begin(), speck.end());
  }
  specks.clear();
  for (std::vector<int>& g : groups) {
    if (g.empty()) continue;
    std::sort(g.begin(), g.end());
    out.push_back(std::move(g));
  }
  return out;
}

double AreaShare(const Place& p, int w, int h) {
  const double fw = p.sizeX * static_cast<double>(w);
  switch (p.type) {
    case PlaceType::Circle: return 3.14159265 * fw * fw / 4 / (static_cast<double>(w) * h);
    case PlaceType::Square: return fw * fw / (static_cast<double>(w) * h);
    case PlaceType::Rectangle: return p.sizeX * static_cast<double>(p.sizeY);
  }
  return 0;
}

}  // namespace

std::vector<Place> PlacesOf(const DetectResult& result) {
  std::vector<Place> places;
  for (const DetectedChange& c : result.changes) places.push_back(c.place);
  return places;
}

bool Detect(const Picture& a, const Picture& b, const DetectOptions& options, DetectResult& out, std::string& error) {
  if (a.Empty() || b.Empty()) {
    error = "a picture is empty";
    return false;
  }
  if (a.width != b.width || a.height != b.height) {
    error = "the pictures differ in size (" + std::to_string(a.width) + " x " + std::to_string(a.height) + " and " +
            std::to_string(b.width) + " x " + std::to_string(b.height) + ")";
    return false;
  }
  out = {};
  const int w = a.width, h = a.height;
  const RulePixels px = InPixels(options.rule, w, h);
  Search s;
  MeasureSearch(a, b, options, s, out.noise, out.threshold);
  const float* delta = s.delta.ptr<float>();
  const double cell = static_cast<double>(s.factor) * s.factor;  // full-size pixels per reduced one

  // Pieces up to about 2 mm apart are one change: the parts of a thing that moved or grew
  // are rarely further apart, and things 2.5 mm apart are two changes a player sees as two.
  const int reach = std::max(1, static_cast<int>(std::lround(s.perMm * 1.1)));
  const double minArea = options.minAreaMm2 * s.perMm * s.perMm;
  const FitRule fit{static_cast<float>(px.padding), static_cast<float>(px.minSide)};
  auto refit = [&](Piece& p) {
    p.place = FitPlace(p.pixels, w, h, PrincipalAngle(p.pixels, w, h), fit);
    p.fitted = p.small.size();
  };
  // The opening takes a pixel off the rim of every change; the rim's pixels that pass the
  // join threshold are the change's all the same, and its place must hold them.
  std::vector<uint8_t> taken(static_cast<size_t>(s.width) * s.height, 0);
  auto withRim = [&](std::vector<int> small) {
    const uint8_t* band = s.band.ptr<uint8_t>();
    for (int i : small) taken[static_cast<size_t>(i)] = 1;
    std::vector<int> rim;
    for (int i : small) {
      const int x = i % s.width, y = i / s.width;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= s.width || ny >= s.height) continue;
          const int q = ny * s.width + nx;
          if (!taken[static_cast<size_t>(q)] && delta[q] >= s.low[band[q]]) {
            taken[static_cast<size_t>(q)] = 1;
            rim.push_back(q);
          }
        }
      }
    }
    for (int i : small) taken[static_cast<size_t>(i)] = 0;
    for (int i : rim) taken[static_cast<size_t>(i)] = 0;
    std::sort(rim.begin(), rim.end());
    const auto middle = static_cast<std::ptrdiff_t>(small.size());
    small.insert(small.end(), rim.begin(), rim.end());
    std::inplace_merge(small.begin(), small.begin() + middle, small.end());
    return small;
  };
  auto makePiece = [&](std::vector<int> small) {
    Piece piece;
    piece.small = withRim(std::move(small));
    piece.pixels = FullPixels(piece.small, s, w);
    refit(piece);
    return piece;
  };
  auto large = [&](const Piece& p) { return AreaShare(p.place, w, h) > 0.1; };

  std::vector<Piece> pieces;
  std::vector<std::vector<int>> specks;
  std::vector<std::pair<std::vector<int>, float>> todo;  // reduced pixels, strictness
  for (std::vector<int>& found : FindPieces(s, {}, 1.0f, reach)) todo.push_back({std::move(found), 1.0f});
  while (!todo.empty()) {
    auto [small, strictness] = std::move(todo.back());
    todo.pop_back();
    size_t clear = 0;
    for (int i : small) clear += delta[i] >= options.rule.clearDeltaE;
    // Its size is its clearly changed area; at a high sensitivity a faint change has few
    // such pixels, so half of all its pixels count too.
    if (static_cast<double>(std::max(clear, small.size() / 2)) < minArea) {
      specks.push_back(std::move(small));
      continue;
    }
    Piece piece = makePiece(std::move(small));
    // A place over a tenth of the picture is most often noise that chained or several
    // changes joined: looked at again, stricter and joining only pieces a millimetre
    // apart, it keeps only what stands out.
    if (large(piece) && strictness < 3) {
      for (std::vector<int>& part : FindPieces(s, piece.small, strictness * 1.5f, std::max(1, reach / 2)))
        todo.push_back({std::move(part), strictness * 1.5f});
      continue;
    }
    pieces.push_back(std::move(piece));
  }
  std::sort(pieces.begin(), pieces.end(), [](const Piece& x, const Piece& y) { return x.small < y.small; });
  // A speck within 2 mm of a change is part of it (the scattered bits of a star field that
  // grew); the others are left out.
  // A change too small to be fair alone, 2.5 mm or less from a larger one, is most often a
  // part of it (the string of a kite that moved, the far end of a thing that grew).
  {
    const double fairArea = options.rule.minChangedMm2 * s.perMm * s.perMm;
    std::vector<Piece> larger;
    std::vector<std::vector<int>> parts;
    for (Piece& p : pieces) {
      size_t clear = 0;
      for (int i : p.small) clear += delta[i] >= options.rule.clearDeltaE;
      if (static_cast<double>(clear) < fairArea) {
        parts.push_back(std::move(p.small));
      } else {
        larger.push_back(std::move(p));
      }
    }
    AbsorbSpecks(s, parts, larger, static_cast<float>(s.perMm * 2.5));
    for (std::vector<int>& part : parts) larger.push_back(makePiece(std::move(part)));
    pieces = std::move(larger);
    std::sort(pieces.begin(), pieces.end(), [](const Piece& x, const Piece& y) { return x.small < y.small; });
  }
  AbsorbSpecks(s, specks, pieces, static_cast<float>(s.perMm * 2.0));
  // Specks within 2 mm of each other that add up to a change are one: a thing of many small
  // bits (stars, a flower bed) that shrank or moved.
  for (std::vector<int>& group : GroupSpecks(s, specks, static_cast<float>(s.perMm * 2.0))) {
    size_t clear = 0;
    for (int i : group) clear += delta[i] >= options.rule.clearDeltaE;
    if (static_cast<double>(clear) >= 2 * minArea) {
      pieces.push_back(makePiece(std::move(group)));
    } else {
      specks.push_back(std::move(group));
    }
  }
  out.specks = static_cast<int>(specks.size());
  for (Piece& p : pieces) {
    if (p.fitted != p.small.size()) {
      p.pixels = FullPixels(p.small, s, w);
      refit(p);
    }
  }

  // Places that would touch are first pulled apart: less padding, then each slid away from
  // the other as far as it still holds its own change (a place grown to the minimum size
  // has room to move). Only changes that still touch become one place. Repeat until every
  // pair keeps the gap.
  const float gap = static_cast<float>(px.gap);
  const FitRule tight{std::max(1.0f, fit.padding * 0.3f), fit.minSide};
  auto holds = [&](const Place& place, const std::vector<int>& pixels) {
    return std::all_of(pixels.begin(), pixels.end(), [&](int i) { return Contains(place, i % w, i / w, w, h); });
  };
  auto slideAway = [&](Piece& p, const Place& other) {
    const float dx = (p.place.posX - other.posX) * static_cast<float>(w);
    const float dy = (p.place.posY - other.posY) * static_cast<float>(h);
    const float length = std::hypot(dx, dy);
    if (length <= 0) return;
    Place best = p.place;
    for (float step = 2; step <= px.minSide * 0.5; step += 2) {
      Place moved = p.place;
      moved.posX += dx / length * step / static_cast<float>(w);
      moved.posY += dy / length * step / static_cast<float>(h);
      if (!holds(moved, p.pixels)) break;
      best = moved;
      if (!Touch(best, other, w, h, gap)) break;
    }
    p.place = best;
  };
  auto separate = [&](Piece& x, Piece& y) {
    x.place = FitPlace(x.pixels, w, h, PrincipalAngle(x.pixels, w, h), tight);
    y.place = FitPlace(y.pixels, w, h, PrincipalAngle(y.pixels, w, h), tight);
    if (!Touch(x.place, y.place, w, h, gap)) return true;
    slideAway(x, y.place);
    if (!Touch(x.place, y.place, w, h, gap)) return true;
    slideAway(y, x.place);
    return !Touch(x.place, y.place, w, h, gap);
  };
  auto unite = [](const std::vector<int>& x, const std::vector<int>& y) {
    std::vector<int> both;
    std::set_union(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(both));
    return both;
  };
  // A pair is pulled apart once; if it touches again (moving one place pushed it into
  // another), it is merged, so the loop ends.
  std::set<std::pair<size_t, size_t>> pulled, apart;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < pieces.size() && !changed; ++i) {
      if (!pieces[i].live) continue;
      for (size_t j = i + 1; j < pieces.size() && !changed; ++j) {
        if (!pieces[j].live || apart.count({i, j}) || !Touch(pieces[i].place, pieces[j].place, w, h, gap)) continue;
        changed = true;
        if (pulled.insert({i, j}).second && separate(pieces[i], pieces[j])) continue;
        Piece both;
        both.small = unite(pieces[i].small, pieces[j].small);
        both.pixels = unite(pieces[i].pixels, pieces[j].pixels);
        refit(both);
        // Two changes whose one place would be over a tenth of the picture stay two (the
        // audit names the overlap): a place that size tells a player nothing.
        if (large(both)) {
          apart.insert({i, j});
          continue;
        }
        pieces[i] = std::move(both);
        pieces[j].live = false;
      }
    }
  }

  std::vector<DetectedChange> changes;
  for (const Piece& p : pieces) {
    if (!p.live) continue;
    DetectedChange c;
    c.place = p.place;
    c.pixels = static_cast<size_t>(static_cast<double>(p.small.size()) * cell);
    double sum = 0;
    for (int i : p.small) sum += delta[i];
    c.contrast = static_cast<float>(sum / static_cast<double>(p.small.size()));
    changes.push_back(c);
  }
  // The largest changes are kept when there are too many.
  const size_t most = options.maxPlaces < 0
                          ? content_limits::kMaxPlaces
                          : std::min(static_cast<size_t>(options.maxPlaces), content_limits::kMaxPlaces);
  if (changes.size() > most) {
    std::stable_sort(changes.begin(), changes.end(),
                     [](const DetectedChange& x, const DetectedChange& y) { return x.pixels > y.pixels; });
    out.leftOut = static_cast<int>(changes.size() - most);
    changes.resize(most);
  }
  // Reading order: bands of a tenth of the height from the top, left to right in each.
  auto band = [](const DetectedChange& c) { return static_cast<int>(std::floor((0.5f - c.place.posY) * 10)); };
  std::stable_sort(changes.begin(), changes.end(), [&](const DetectedChange& x, const DetectedChange& y) {
    if (band(x) != band(y)) return band(x) < band(y);
    return x.place.posX < y.place.posX;
  });
  out.changes = std::move(changes);
  return true;
}

}  // namespace levelgen
