// Making a level: choose objects to change, fit a place around each change, draw both
// pictures, and keep only changes that show clearly on the encoded pictures and stay inside
// their places.
#include "level.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "audit.h"
#include "canvas.h"
#include "change.h"
#include "data/content_limits.h"
#include "judge.h"
#include "picture.h"
#include "random.h"
#include "scene.h"

namespace levelgen {

namespace {

constexpr int kQuality = 90;
constexpr int kMinDifferences = 5;
constexpr int kMaxDifferences = 9;
static_assert(kMaxDifferences <= static_cast<int>(content_limits::kMaxPlaces), "more places than the game takes");
static_assert(kMinDifferences >= kFewestPlaces && kMaxDifferences <= kMostPlaces,
              "every generated level holds as many places as the audit asks");
constexpr int kMinKinds = 4;
constexpr int kAttempts = 40;
// A new colour must be at least this far (Delta E) from the old one.
constexpr float kRecolourDeltaE = 30;

const Change kAllChanges[] = {Change::Removed, Change::Added, Change::Recoloured, Change::Resized, Change::Mirrored};

struct Active {
  Change change;
  int id;         // the changed object
  Object before;  // its second-picture state before the change
  Place place;
  PlaceBox box;
  size_t footprint;  // pixels the object covers in either picture
  bool live;
  PlaceBox drawn;  // box of those pixels
};

// Two changes closer than this on the phone look like one (the change finder joins them).
constexpr double kApartMm = 3.0;

PlaceBox BoxOfPixels(const std::vector<int>& pixels, int width) {
  PlaceBox b{1e9f, 1e9f, -1e9f, -1e9f};
  for (int i : pixels) {
    const float x = static_cast<float>(i % width), y = static_cast<float>(i / width);
    b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x + 1), std::max(b.y1, y + 1)};
  }
  return b;
}

class LevelMaker {
 public:
  LevelMaker(const Theme& theme, int width, int height, Random& random, const KindUsage& usage, bool allowMirror)
      : allowMirror(allowMirror),
        theme(theme),
        width(width),
        height(height),
        random(random),
        usage(usage),
        rulePx(InPixels(rule, width, height)) {
    const float unit = std::min(static_cast<float>(width) / 1024.0f, static_cast<float>(height) / 768.0f);
    a = BuildScene(theme, width, height, unit, random);
    for (size_t i = 0; i < a.objects.size(); ++i) a.objects[i].id = static_cast<int>(i);
    nextId = static_cast<int>(a.objects.size());
    b = a;
    used.assign(a.objects.size(), false);
  }

  bool Make(Level& out, std::string& error) {
    const int target = random.Int(kMinDifferences, kMaxDifferences);
    for (int round = 0; round < 4; ++round) {
      for (int tries = 0; LiveCount() < target && tries < 40; ++tries) TryChange(NextChange());
      std::vector<uint8_t> jpegA, jpegB;
      if (!Draw(jpegA, jpegB, error)) return false;
      int reverted = 0;
      if (!Verify(jpegA, jpegB, reverted, error)) return false;
      if (reverted == 0) {
        if (LiveCount() < kMinDifferences || KindCount() < kMinKinds) {
          error = "not enough differences fit the scene";
          return false;
        }
        out.jpegA = std::move(jpegA);
        out.jpegB = std::move(jpegB);
        out.differences.clear();
        for (const Active& d : diffs) {
          if (d.live) out.differences.push_back({d.change, d.place, FindObject(d.id).kind->name});
        }
        return true;
      }
    }
    error = "differences kept fading out";
    return false;
  }

 private:
  int LiveCount() const {
    return static_cast<int>(std::count_if(diffs.begin(), diffs.end(), [](const Active& d) { return d.live; }));
  }

  bool HasKind(Change c) const {
    return std::any_of(diffs.begin(), diffs.end(), [&](const Active& d) { return d.live && d.change == c; });
  }

  int KindCount() const {
    return static_cast<int>(
        std::count_if(std::begin(kAllChanges), std::end(kAllChanges), [&](Change c) { return HasKind(c); }));
  }

  // The kinds this level may use: a mirror only where allowed, and once.
  std::vector<Change> Usable() const {
    std::vector<Change> usable;
    for (Change c : kAllChanges) {
      if (c != Change::Mirrored || (allowMirror && !HasKind(c))) usable.push_back(c);
    }
    return usable;
  }

  // Kinds not used yet come first, so a level mixes them.
  Change NextChange() {
    const std::vector<Change> usable = Usable();
    std::vector<Change> missing;
    for (Change c : usable) {
      if (!HasKind(c)) missing.push_back(c);
    }
    if (!missing.empty()) return random.Pick(missing);
    return random.Pick(usable);
  }

  // The changed object, from whichever picture shows it.
  const Object& FindObject(int id) const {
    const size_t i = IndexOf(a, id);
    return i < a.objects.size() && a.objects[i].shown ? a.objects[i] : b.objects[IndexOf(b, id)];
  }

  size_t IndexOf(const Scene& scene, int id) const {
    for (size_t i = 0; i < scene.objects.size(); ++i) {
      if (scene.objects[i].id == id) return i;
    }
    return scene.objects.size();
  }

  // Fits the place for an object shown as `inA` and `inB`; false when it is too big, too
  // small, off the picture or too near another difference.
  bool Fit(const Object& inA, const Object& inB, Place& place, PlaceBox& box, size_t& footprint,
           PlaceBox& drawn) const {
    std::vector<int> pa, pb, both;
    if (inA.shown) pa = Footprint(BuildObject(inA), inA.placement, width, height);
    if (inB.shown) pb = Footprint(BuildObject(inB), inB.placement, width, height);
    std::set_union(pa.begin(), pa.end(), pb.begin(), pb.end(), std::back_inserter(both));
    const float unit = std::min(static_cast<float>(width) / 1024.0f, static_cast<float>(height) / 768.0f);
    if (static_cast<float>(both.size()) < 300.0f * unit * unit) return false;
    const FitRule fit{static_cast<float>(rulePx.padding), static_cast<float>(rulePx.minSide)};
    place = FitPlace(both, width, height, inA.placement.tiltDeg, fit);
    box = BoxOf(place, width, height);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    if (box.x0 < 0 || box.y0 < 0 || box.x1 > w || box.y1 > h) return false;
    if (box.x1 - box.x0 > 0.3f * w || box.y1 - box.y0 > 0.45f * h) return false;
    drawn = BoxOfPixels(both, width);
    const float apart = static_cast<float>(kApartMm * rulePx.perMm);
    for (const Active& d : diffs) {
      if (!d.live) continue;
      if (Touch(d.place, place, width, height, static_cast<float>(rulePx.gap))) return false;
      if (!Apart(d.drawn, drawn, apart)) return false;
    }
    footprint = both.size();
    return true;
  }

  bool TryChange(Change change) {
    if (change == Change::Added) return TryAdd();
    std::vector<size_t> candidates;
    for (size_t i = 0; i < a.objects.size(); ++i) {
      const Object& o = a.objects[i];
      if (!o.eligible || !o.shown || used[static_cast<size_t>(o.id)]) continue;
      if (change == Change::Mirrored && !o.kind->asymmetric) continue;
      if (change == Change::Recoloured && o.kind->bodyColors.size() < 2) continue;
      candidates.push_back(i);
    }
    random.Shuffle(candidates);
    // Kinds that carried fewer differences in the levels made so far come first, so the
    // same thing does not change in every level.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](size_t x, size_t y) { return Uses(a.objects[x].kind) < Uses(a.objects[y].kind); });
    if (candidates.size() > 25) candidates.resize(25);
    for (size_t i : candidates) {
      const Object& original = b.objects[i];
      Object changed = original;
      switch (change) {
        case Change::Removed: changed.shown = false; break;
        case Change::Recoloured: {
          std::vector<Color> far;
          for (Color c : original.kind->bodyColors) {
            if (ColourDeltaE(c, original.colors[0]) >= kRecolourDeltaE) far.push_back(c);
          }
          if (far.empty()) continue;
          changed.colors[0] = random.Pick(far);
          break;
        }
        case Change::Resized:
          changed.placement.scale *= random.Chance(0.5) ? random.Range(1.3f, 1.45f) : random.Range(0.62f, 0.72f);
          break;
        case Change::Mirrored:
          // A near-symmetric thing looks the same mirrored: measure it first.
          if (MirrorChange(original, rule.clearDeltaE) < rule.minMirrorChange) continue;
          changed.placement.mirrored = !changed.placement.mirrored;
          break;
        case Change::Added: break;
      }
      // Half hidden behind nearer things, a change is a guess: both states must show.
      if (VisibleShare(a, i) < rule.minVisible) continue;
      if (change != Change::Removed) {
        Scene trial = b;
        trial.objects[i] = changed;
        if (VisibleShare(trial, i) < rule.minVisible) continue;
      }
      Active d{change, original.id, original, {}, {}, 0, true, {}};
      if (!Fit(a.objects[i], changed, d.place, d.box, d.footprint, d.drawn)) continue;
      b.objects[i] = changed;
      used[static_cast<size_t>(original.id)] = true;
      diffs.push_back(d);
      return true;
    }
    return false;
  }

  bool TryAdd() {
    std::vector<int> zones;
    for (size_t z = 0; z < theme.zones.size(); ++z) {
      // A zone of at most one thing (the sun) gets no second one.
      if (theme.zones[z].eligible && theme.zones[z].maxCount > 1) zones.push_back(static_cast<int>(z));
    }
    if (zones.empty()) return false;
    for (int attempt = 0; attempt < 10; ++attempt) {
      Object added;
      if (!NewObject(theme, random.Pick(zones), b, random, added)) continue;
      // A kind that was added or changed often already is passed over in the first tries.
      if (attempt < 6 && Uses(added.kind) > LeastUses() + 1) continue;
      added.id = nextId;
      Object hidden = added;
      hidden.shown = false;
      Active d{Change::Added, added.id, hidden, {}, {}, 0, true, {}};
      if (!Fit(hidden, added, d.place, d.box, d.footprint, d.drawn)) continue;
      {
        Scene trial = b;
        if (VisibleShare(trial, Insert(trial, added)) < rule.minVisible) continue;
      }
      ++nextId;
      Insert(a, hidden);
      Insert(b, added);
      used.push_back(true);
      diffs.push_back(d);
      return true;
    }
    return false;
  }

  bool Draw(std::vector<uint8_t>& jpegA, std::vector<uint8_t>& jpegB, std::string& error) const {
    jpegA = EncodeJpeg(Render(theme, a).Bytes(), width, height, kQuality, error);
    if (jpegA.empty()) return false;
    jpegB = EncodeJpeg(Render(theme, b).Bytes(), width, height, kQuality, error);
    return !jpegB.empty();
  }

  // Decodes both pictures as the game will and measures every place with the fairness
  // rule. Differences that show too little are undone (the caller draws again); a change
  // outside every place fails the try.
  bool Verify(const std::vector<uint8_t>& jpegA, const std::vector<uint8_t>& jpegB, int& reverted, std::string& error) {
    Picture pa, pb;
    pa.rgb = DecodeJpeg(jpegA, pa.width, pa.height, error);
    pb.rgb = DecodeJpeg(jpegB, pb.width, pb.height, error);
    if (pa.Empty() || pb.Empty()) return false;
    ChangeMap change;
    if (!MeasureChange(pa, pb, change, error)) return false;
    std::vector<Place> places;
    std::vector<size_t> which;
    for (size_t k = 0; k < diffs.size(); ++k) {
      if (!diffs[k].live) continue;
      places.push_back(diffs[k].place);
      which.push_back(k);
    }
    const LevelMeasure measure = MeasureLevel(places, change, strict);
    if (!measure.faults.empty()) {
      error = "a change leaked outside its place";
      return false;
    }
    reverted = 0;
    for (size_t p = 0; p < which.size(); ++p) {
      // A mirror's only tell is often a thin stripe of colour: it must show twice the area
      // of other changes, so that it is not the one unfair find of its level.
      const bool thinMirror = diffs[which[p]].change == Change::Mirrored &&
                              measure.places[p].changedMm2 < 2 * strict.minChangedMm2;
      if (measure.places[p].faults.empty() && !thinMirror) continue;
      // Too faint to find: put the object back as it was in the first picture.
      Active& d = diffs[which[p]];
      const size_t i = IndexOf(b, d.id);
      b.objects[i] = d.before;
      d.live = false;
      ++reverted;
    }
    return true;
  }

  int Uses(const Kind* kind) const {
    const auto it = usage.find(kind->name);
    return it == usage.end() ? 0 : it->second;
  }

  int LeastUses() const {
    int least = 1 << 30;
    for (const Zone& zone : theme.zones) {
      if (!zone.eligible) continue;
      for (const KindChoice& choice : zone.kinds) least = std::min(least, Uses(FindKind(choice.kind)));
    }
    return least;
  }

  bool allowMirror;
  const Theme& theme;
  int width;
  int height;
  Random& random;
  const KindUsage& usage;
  const FairnessRule rule;
  // Generated changes keep a margin over the rule, so that they stay fair through another
  // encoding on the way to the player and are found again by the change finder.
  const FairnessRule strict = [] {
    FairnessRule r;
    r.minChangedMm2 *= 1.5;
    r.minContrast += 5;
    return r;
  }();
  const RulePixels rulePx;
  Scene a;
  Scene b;
  std::vector<bool> used;  // by object id: already changed once
  std::vector<Active> diffs;
  int nextId = 0;
};

}  // namespace

const char* ChangeName(Change change) {
  switch (change) {
    case Change::Removed: return "removed";
    case Change::Added: return "added";
    case Change::Recoloured: return "recoloured";
    case Change::Resized: return "resized";
    case Change::Mirrored: return "mirrored";
  }
  return "?";
}

bool MakeLevel(const Theme& theme, uint64_t seed, int width, int height, KindUsage& usage, Level& out,
               std::string& error, bool allowMirror) {
  std::string last;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Random random(MixSeed(seed, static_cast<uint64_t>(attempt)));
    LevelMaker maker(theme, width, height, random, usage, allowMirror);
    if (maker.Make(out, last)) {
      for (const Difference& d : out.differences) ++usage[d.kind];
      return true;
    }
  }
  error = "no layout worked in " + std::to_string(kAttempts) + " tries (last: " + last + ")";
  return false;
}

bool MakeBanner(const Theme& theme, uint64_t seed, int width, int height, std::vector<uint8_t>& jpeg,
                std::string& error) {
  Random random(seed);
  // Banners are short and wide: draw things a little larger than in a level picture.
  const float unit = static_cast<float>(height) / 768.0f * 1.6f;
  const Scene scene = BuildScene(theme, width, height, unit, random);
  jpeg = EncodeJpeg(Render(theme, scene).Bytes(), width, height, kQuality, error);
  return !jpeg.empty();
}

}  // namespace levelgen
