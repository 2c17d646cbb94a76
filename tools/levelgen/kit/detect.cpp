// The change finder:
// 1. a change map (Delta E of lightly smoothed Lab, global colour shift removed);
// 2. thresholds from the map's own noise: its median and spread (MAD), never below the
//    rule's "clearly changed" level scaled by the sensitivity;
// 3. hysteresis: strong pixels seed, weaker neighbours join;
// 4. an opening removes specks and thin compression edges;
// 5. pieces within about a millimetre of each other are one change;
// 6. each change gets its place; places that would touch are merged and fitted again.
#include "detect.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <utility>

#include "data/content_limits.h"
#include "mask.h"

namespace levelgen {

namespace {

struct Piece {
  std::vector<int> pixels;  // ascending indices
  Place place;
  bool live = true;
};

float Quantile(std::vector<float> values, double q) {
  if (values.empty()) return 0;
  auto at = values.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

}  // namespace

std::vector<Place> PlacesOf(const DetectResult& result) {
  std::vector<Place> places;
  for (const DetectedChange& c : result.changes) places.push_back(c.place);
  return places;
}

bool Detect(const Picture& a, const Picture& b, const DetectOptions& options, DetectResult& out, std::string& error) {
  ChangeMap change;
  if (!MeasureChange(a, b, change, error)) return false;
  const int w = change.width, h = change.height;
  const size_t n = change.delta.size();
  const RulePixels px = InPixels(options.rule, w, h);
  const float s = std::clamp(options.sensitivity, 0.0f, 1.0f);
  out = {};

  // The noise of these two pictures: most pixels did not change, so the median and the
  // spread of the map describe compression and resampling noise.
  std::vector<float> sample;
  sample.reserve(n / 5 + 1);
  for (size_t i = 0; i < n; i += 5) sample.push_back(change.delta[i]);
  const float median = Quantile(sample, 0.5);
  std::vector<float> deviation;
  deviation.reserve(sample.size());
  for (float v : sample) deviation.push_back(std::fabs(v - median));
  const float spread = 1.4826f * Quantile(std::move(deviation), 0.5);
  out.noise = median + spread;

  const float floor = options.rule.clearDeltaE * (1.6f - 1.2f * s);  // 16 at 0, 10 at 0.5, 4 at 1
  const float k = 14.0f - 12.0f * s;                                 // 14, 8, 2 spreads
  const float high = std::max(floor, median + k * spread);
  const float low = std::max(high * 0.5f, median + 3 * spread);
  out.threshold = high;

  // Hysteresis: seeds above `high`, grown through neighbours above `low`.
  Mask mask(n, 0);
  std::vector<int> stack;
  for (size_t i = 0; i < n; ++i) {
    if (change.delta[i] >= high && !mask[i]) {
      mask[i] = 1;
      stack.push_back(static_cast<int>(i));
      while (!stack.empty()) {
        const int p = stack.back();
        stack.pop_back();
        const int x = p % w, y = p / w;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const size_t q = static_cast<size_t>(ny) * w + nx;
            if (!mask[q] && change.delta[q] >= low) {
              mask[q] = 1;
              stack.push_back(static_cast<int>(q));
            }
          }
        }
      }
    }
  }

  // Opening: thin lines and specks of noise go, solid changes keep their shape.
  const int open = change.smoothing;
  mask = Dilate(Erode(mask, w, h, open), w, h, open);

  // Pieces closer than about 2.5 mm on the phone are one change: the parts of a thing that
  // moved or grew are rarely further apart, and two changes that close would not get two
  // finger-sized places anyway.
  const int reach = std::max(2, static_cast<int>(std::lround(px.perMm * 1.25))) + change.smoothing;
  const Mask joined = Dilate(mask, w, h, reach);
  const double minArea = options.minAreaMm2 * px.perMm * px.perMm;
  std::vector<Piece> pieces;
  for (std::vector<int>& group : Components(joined, w, h)) {
    Piece piece;
    for (int i : group) {
      if (mask[static_cast<size_t>(i)]) piece.pixels.push_back(i);
    }
    size_t clear = 0;
    for (int i : piece.pixels) clear += change.delta[static_cast<size_t>(i)] >= options.rule.clearDeltaE;
    if (piece.pixels.empty()) continue;
    // Its size is its clearly changed area; at a high sensitivity a faint change has few
    // such pixels, so half of all its pixels count too.
    if (static_cast<double>(std::max(clear, piece.pixels.size() / 2)) < minArea) {
      ++out.specks;
      continue;
    }
    pieces.push_back(std::move(piece));
  }

  const FitRule fit{static_cast<float>(px.padding), static_cast<float>(px.minSide)};
  auto refit = [&](Piece& p) { p.place = FitPlace(p.pixels, w, h, PrincipalAngle(p.pixels, w, h), fit); };
  for (Piece& p : pieces) refit(p);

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
  // A pair is pulled apart once; if it touches again (moving one place pushed it into
  // another), it is merged, so the loop ends.
  std::set<std::pair<size_t, size_t>> pulled;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < pieces.size() && !changed; ++i) {
      if (!pieces[i].live) continue;
      for (size_t j = i + 1; j < pieces.size() && !changed; ++j) {
        if (!pieces[j].live || !Touch(pieces[i].place, pieces[j].place, w, h, gap)) continue;
        changed = true;
        if (pulled.insert({i, j}).second && separate(pieces[i], pieces[j])) continue;
        std::vector<int> both;
        std::set_union(pieces[i].pixels.begin(), pieces[i].pixels.end(), pieces[j].pixels.begin(),
                       pieces[j].pixels.end(), std::back_inserter(both));
        pieces[i].pixels = std::move(both);
        pieces[j].live = false;
        refit(pieces[i]);
      }
    }
  }

  std::vector<DetectedChange> changes;
  for (const Piece& p : pieces) {
    if (!p.live) continue;
    DetectedChange c;
    c.place = p.place;
    c.pixels = p.pixels.size();
    double sum = 0;
    for (int i : p.pixels) sum += change.delta[static_cast<size_t>(i)];
    c.contrast = static_cast<float>(sum / static_cast<double>(p.pixels.size()));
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
