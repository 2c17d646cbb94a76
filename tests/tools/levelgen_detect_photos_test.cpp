// The change finder on ten real photographs at default settings, edited as a designer
// edits (a thing removed by inpainting, recoloured, copied, mirrored, enlarged or shrunk, a
// faint patch of about Delta E 15 over 7 mm), then saved as two JPEGs of different quality,
// some also 3% brighter or with a 3% gamma shift, plus each photo saved twice with no edit.
// The photos come from Debian's python3-skimage (scripts/photos.sh, run by
// scripts/install-deps.sh; sources and licences in tests/tools/photos/SOURCES.md).
//
// An edit is fair when it passes the fairness rule on the exact pictures (clearly changed
// area and contrast); it is found when one place holds 90% of its clearly changed pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "change.h"
#include "detect.h"
#include "fairness.h"
#include "picture.h"
#include "places.h"

namespace {

namespace fs = std::filesystem;
using namespace levelgen;

fs::path PhotoFolder() {
  if (const char* dir = std::getenv("TAVRIN_PHOTOS")) return dir;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/root") / ".cache/tavrin/photos";
}

enum class Kind { Remove, Recolour, Copy, Mirror, Enlarge, Shrink, Faint };
const char* Name(Kind k) {
  switch (k) {
    case Kind::Remove: return "remove";
    case Kind::Recolour: return "recolour";
    case Kind::Copy: return "copy";
    case Kind::Mirror: return "mirror";
    case Kind::Enlarge: return "enlarge";
    case Kind::Shrink: return "shrink";
    case Kind::Faint: return "faint";
  }
  return "";
}

enum class Exposure { None, Brighter, Gamma };

struct PhotoCase {
  const char* file;
  int qualityA, qualityB;
  Exposure exposure;
  bool closePair;  // two small edits 2.5 mm apart
};

const std::vector<PhotoCase> kCases = {
    {"astronaut.png", 95, 75, Exposure::None, true},
    {"camera.png", 92, 80, Exposure::Brighter, false},
    {"chelsea.png", 90, 70, Exposure::None, false},
    {"coffee.png", 95, 85, Exposure::Gamma, true},
    {"coins.png", 93, 72, Exposure::None, false},
    {"grass.png", 95, 80, Exposure::Brighter, false},
    {"hubble_deep_field.jpg", 95, 80, Exposure::None, false},
    {"ihc.png", 90, 75, Exposure::Gamma, true},
    {"retina.jpg", 92, 78, Exposure::None, false},
    {"rocket.jpg", 95, 70, Exposure::Brighter, false},
};

struct Edit {
  Kind kind;
  cv::Point centre;
  int radius;    // pixels
  cv::Mat mask;  // where it was applied, CV_8U over the picture
};

cv::Mat Wrap(Picture& p) { return cv::Mat(p.height, p.width, CV_8UC3, p.rgb.data()); }

cv::Mat Disc(cv::Size size, cv::Point c, int r) {
  cv::Mat m = cv::Mat::zeros(size, CV_8U);
  cv::circle(m, c, r, cv::Scalar(255), cv::FILLED);
  return m;
}

// Applies one edit of `kind` to `img` (RGB) in place; the original is `from`.
void Apply(const cv::Mat& from, cv::Mat& img, Edit& e, std::mt19937& random) {
  const cv::Size size = img.size();
  const cv::Point c = e.centre;
  const int r = e.radius;
  e.mask = Disc(size, c, r);
  switch (e.kind) {
    case Kind::Remove: {
      cv::Mat filled;
      cv::inpaint(img, e.mask, filled, 5, cv::INPAINT_TELEA);
      filled.copyTo(img, e.mask);
      break;
    }
    case Kind::Recolour: {
      cv::Mat hsv;
      cv::cvtColor(img, hsv, cv::COLOR_RGB2HSV);
      for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
          if (!e.mask.at<uint8_t>(y, x)) continue;
          cv::Vec3b& p = hsv.at<cv::Vec3b>(y, x);
          p[0] = static_cast<uint8_t>((p[0] + 60) % 180);
          p[1] = std::max<uint8_t>(p[1], 140);
          p[2] = std::max<uint8_t>(p[2], 90);
        }
      }
      cv::Mat back;
      cv::cvtColor(hsv, back, cv::COLOR_HSV2RGB);
      back.copyTo(img, e.mask);
      break;
    }
    case Kind::Copy: {
      // Something from elsewhere in the photo, at least four radii away.
      cv::Point src;
      std::uniform_int_distribution<int> ux(r, size.width - r - 1), uy(r, size.height - r - 1);
      do {
        src = {ux(random), uy(random)};
      } while (std::hypot(src.x - c.x, src.y - c.y) < 4 * r);
      cv::Mat shifted;
      const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, c.x - src.x, 0, 1, c.y - src.y);
      cv::warpAffine(from, shifted, move, size, cv::INTER_NEAREST, cv::BORDER_REFLECT);
      shifted.copyTo(img, e.mask);
      break;
    }
    case Kind::Mirror: {
      const cv::Rect box(c.x - r, c.y - r, 2 * r, 2 * r);
      cv::Mat flipped;
      cv::flip(img(box), flipped, 1);
      flipped.copyTo(img(box), e.mask(box));
      break;
    }
    case Kind::Enlarge:
    case Kind::Shrink: {
      const double scale = e.kind == Kind::Enlarge ? 1.4 : 0.65;
      const cv::Mat zoom =
          cv::getRotationMatrix2D(cv::Point2f(static_cast<float>(c.x), static_cast<float>(c.y)), 0, scale);
      cv::Mat scaled;
      cv::warpAffine(from, scaled, zoom, size, cv::INTER_LINEAR, cv::BORDER_REFLECT);
      scaled.copyTo(img, e.mask);
      break;
    }
    case Kind::Faint: {
      // About Delta E 15 in colour: a tint a designer uses for a hard-to-spot change.
      cv::Mat f, lab;
      img.convertTo(f, CV_32FC3, 1.0 / 255);
      cv::cvtColor(f, lab, cv::COLOR_RGB2Lab);
      cv::add(lab, cv::Scalar(0, 10.6, -10.6), lab, e.mask);
      cv::Mat rgb;
      cv::cvtColor(lab, rgb, cv::COLOR_Lab2RGB);
      rgb.convertTo(f, CV_8UC3, 255);
      f.copyTo(img, e.mask);
      break;
    }
  }
}

Picture Exposed(Picture p, Exposure e) {
  if (e == Exposure::None) return p;
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) {
    const double t = v / 255.0;
    const double out = e == Exposure::Brighter ? t * 1.03 : std::pow(t, 1 / 1.03);
    table[v] = static_cast<uint8_t>(std::clamp(std::lround(out * 255), 0L, 255L));
  }
  for (uint8_t& v : p.rgb) v = table[v];
  return p;
}

Picture Jpeg(const Picture& p, int quality) {
  std::string error;
  const std::vector<uint8_t> bytes = EncodeJpeg(p.rgb, p.width, p.height, quality, error);
  EXPECT_FALSE(bytes.empty()) << error;
  return DecodePicture(bytes, error);
}

double AreaShare(const Place& p, int w, int h) {
  const double side = p.sizeX * static_cast<double>(w);
  switch (p.type) {
    case PlaceType::Circle: return 3.14159265 * side * side / 4 / (static_cast<double>(w) * h);
    case PlaceType::Square: return side * side / (static_cast<double>(w) * h);
    case PlaceType::Rectangle: return p.sizeX * static_cast<double>(p.sizeY);
  }
  return 0;
}

struct Tally {
  int edits = 0, fair = 0, fairFound = 0, found = 0;
  int falsePlaces = 0, sharedPlaces = 0, largePlaces = 0, placesOnUnedited = 0;
  std::vector<std::string> missed;
};

// Edits at default settings: a grid of cells over the photo, one edit in each of 7 of them
// (a close pair in one when asked), kinds in turn.
std::vector<Edit> PlanEdits(const PhotoCase& c, int w, int h, std::mt19937& random) {
  const double perMm = PicturePixelsPerMm(w, h);
  std::vector<Edit> edits;
  std::vector<int> cells(9);
  for (int i = 0; i < 9; ++i) cells[static_cast<size_t>(i)] = i;
  std::shuffle(cells.begin(), cells.end(), random);
  const Kind kinds[] = {Kind::Remove,  Kind::Recolour, Kind::Copy, Kind::Mirror,
                        Kind::Enlarge, Kind::Shrink,   Kind::Faint};
  std::uniform_real_distribution<double> jitter(-0.15, 0.15), size(3.0, 4.5);
  const double cw = w * 0.9 / 3, ch = h * 0.9 / 3;
  for (int k = 0; k < 7; ++k) {
    const int cell = cells[static_cast<size_t>(k)];
    const double cx = w * 0.05 + (cell % 3 + 0.5 + jitter(random)) * cw;
    const double cy = h * 0.05 + (cell / 3 + 0.5 + jitter(random)) * ch;
    const Kind kind = kinds[(static_cast<size_t>(k) + std::hash<std::string>{}(c.file)) % 7];
    // The faint patch is 7 mm across; the others 6 to 9 mm.
    const double radius = (kind == Kind::Faint ? 3.5 : size(random)) * perMm;
    if (c.closePair && k == 6) {
      // A shrunk thing above a recoloured one, 2.5 mm between their edges.
      const int r = static_cast<int>(2.2 * perMm);
      const int gap = static_cast<int>(2.5 * perMm);
      edits.push_back({Kind::Shrink, cv::Point(static_cast<int>(cx), static_cast<int>(cy) - r - gap / 2), r, {}});
      edits.push_back({Kind::Recolour, cv::Point(static_cast<int>(cx), static_cast<int>(cy) + r + gap / 2), r, {}});
      continue;
    }
    edits.push_back({kind, cv::Point(static_cast<int>(cx), static_cast<int>(cy)), static_cast<int>(radius), {}});
  }
  return edits;
}

void Score(const PhotoCase& c, float sensitivity, Tally& t, bool print) {
  std::string error;
  Picture photo = LoadPicture(PhotoFolder() / c.file, error);
  ASSERT_FALSE(photo.Empty()) << error;
  const int w = photo.width, h = photo.height;
  std::mt19937 random(static_cast<uint32_t>(std::hash<std::string>{}(c.file)));
  std::vector<Edit> edits = PlanEdits(c, w, h, random);
  Picture edited = photo;
  const cv::Mat original = Wrap(photo).clone();
  cv::Mat img = Wrap(edited);
  for (Edit& e : edits) Apply(original, img, e, random);

  // What each edit changed, on the exact pictures, by the fairness rule.
  const FairnessRule rule;
  const RulePixels px = InPixels(rule, w, h);
  ChangeMap truth;
  ASSERT_TRUE(MeasureChange(photo, edited, truth, error)) << error;
  std::vector<std::vector<int>> clear(edits.size());
  std::vector<bool> fair(edits.size());
  for (size_t e = 0; e < edits.size(); ++e) {
    cv::Mat near;
    cv::dilate(edits[e].mask, near, cv::Mat(), cv::Point(-1, -1), 3);
    double sum = 0;
    for (int i = 0; i < w * h; ++i) {
      if (near.data[i] && truth.delta[static_cast<size_t>(i)] >= rule.clearDeltaE) {
        clear[e].push_back(i);
        sum += truth.delta[static_cast<size_t>(i)];
      }
    }
    const double mm2 = static_cast<double>(clear[e].size()) / (px.perMm * px.perMm);
    fair[e] = mm2 >= rule.minChangedMm2 && !clear[e].empty() &&
              sum / static_cast<double>(clear[e].size()) >= rule.minContrast;
  }

  DetectOptions options;
  options.sensitivity = sensitivity;
  const Picture a = Jpeg(photo, c.qualityA);
  const Picture b = Jpeg(Exposed(edited, c.exposure), c.qualityB);
  // KEEP_REVIEW=DIR keeps the pairs for a person to look at (tavrin-levelgen detect --pairs).
  if (const char* keep = std::getenv("KEEP_REVIEW")) {
    fs::create_directories(keep);
    const std::string stem = fs::path(keep) / fs::path(c.file).stem().string();
    ASSERT_TRUE(SavePicture(stem + "_a.png", a, error) && SavePicture(stem + "_b.png", b, error)) << error;
  }
  DetectResult result;
  ASSERT_TRUE(Detect(a, b, options, result, error)) << error;
  const std::vector<Place> places = PlacesOf(result);
  const std::vector<int> labels = PlaceLabels(places, w, h);
  // held[e][p]: the share of edit e's clearly changed pixels inside place p.
  std::vector<std::vector<double>> held(edits.size(), std::vector<double>(places.size(), 0));
  for (size_t e = 0; e < edits.size(); ++e) {
    for (int i : clear[e]) {
      for (size_t p = 0; p < places.size(); ++p) {
        if (Contains(places[p], i % w, i / w, w, h)) held[e][p] += 1.0 / static_cast<double>(clear[e].size());
      }
    }
  }
  for (size_t e = 0; e < edits.size(); ++e) {
    const bool found = !held[e].empty() && *std::max_element(held[e].begin(), held[e].end()) >= 0.9;
    ++t.edits;
    t.found += found;
    if (fair[e]) {
      ++t.fair;
      t.fairFound += found;
      if (!found) {
        int touching = 0;
        for (double share : held[e]) touching += share > 0.05;
        char note[160];
        std::snprintf(note, sizeof note, "%s %s (%d places hold part of it, the most %.0f%%)", c.file,
                      Name(edits[e].kind), touching,
                      held[e].empty() ? 0.0 : 100 * *std::max_element(held[e].begin(), held[e].end()));
        t.missed.push_back(note);
      }
    }
  }
  for (size_t p = 0; p < places.size(); ++p) {
    int holds = 0;
    bool touches = false;
    for (size_t e = 0; e < edits.size(); ++e) {
      holds += held[e][p] >= 0.5;
      touches = touches || held[e][p] > 0.05;
    }
    // A place on an edit whose change the rule does not count (a mirror of something nearly
    // symmetric) is on an edit all the same.
    if (!touches) {
      const Place& q = places[p];
      const int x = static_cast<int>((q.posX + 0.5f) * static_cast<float>(w));
      const int y = static_cast<int>((0.5f - q.posY) * static_cast<float>(h));
      for (const Edit& e : edits) touches = touches || std::hypot(x - e.centre.x, y - e.centre.y) < e.radius * 1.5;
    }
    t.falsePlaces += !touches;
    t.sharedPlaces += holds >= 2;
    t.largePlaces += AreaShare(places[p], w, h) > 0.1;
  }

  // The same photo saved twice, with the same exposure shift and no edit.
  const Picture same = Jpeg(Exposed(photo, c.exposure), c.qualityB);
  DetectResult unedited;
  ASSERT_TRUE(Detect(a, same, options, unedited, error)) << error;
  t.placesOnUnedited += static_cast<int>(unedited.changes.size());
  if (print) {
    std::printf("  %-22s %zu edits, %zu places, noise %.1f, unedited %zu places (noise %.1f)\n", c.file, edits.size(),
                places.size(), result.noise, unedited.changes.size(), unedited.noise);
  }
}

Tally RunAll(float sensitivity) {
  Tally t;
  const bool print = std::getenv("SHOW_DETECT") != nullptr;
  for (const PhotoCase& c : kCases) Score(c, sensitivity, t, print);
  std::printf(
      "sensitivity %.2f: fair edits found %d of %d, all edits found %d of %d, false places %d, places holding two "
      "edits %d, places over a tenth %d, places on unedited pairs %d\n",
      sensitivity, t.fairFound, t.fair, t.found, t.edits, t.falsePlaces, t.sharedPlaces, t.largePlaces,
      t.placesOnUnedited);
  for (const std::string& m : t.missed) std::printf("  missed: %s\n", m.c_str());
  return t;
}

TEST(LevelgenDetectPhotos, DesignerEditsOnTenPhotographsAreFoundAtDefaultSettings) {
  for (const PhotoCase& c : kCases) {
    ASSERT_TRUE(fs::is_regular_file(PhotoFolder() / c.file))
        << (PhotoFolder() / c.file) << " is missing: run scripts/install-deps.sh (it runs scripts/photos.sh)";
  }
  const Tally t = RunAll(DetectOptions{}.sensitivity);
  EXPECT_GE(t.fair, 50);  // the edits are mostly fair, or the test tells little
  EXPECT_GE(t.fairFound * 100, t.fair * 96);
  EXPECT_LE(t.falsePlaces, 1);
  EXPECT_EQ(t.placesOnUnedited, 0);
  EXPECT_EQ(t.largePlaces, 0);
  EXPECT_LE(t.sharedPlaces, 1);
}

// Asking for fainter changes finds at least as much, and noise never becomes places nor
// grows them past a tenth of the picture.
TEST(LevelgenDetectPhotos, HigherSensitivityFindsMoreAndNoiseStaysOut) {
  const Tally low = RunAll(0.25f), high = RunAll(1.0f);
  EXPECT_GE(high.found, low.found);
  EXPECT_EQ(high.placesOnUnedited, 0);
  EXPECT_EQ(high.largePlaces, 0);
  EXPECT_LE(high.falsePlaces, 1);
}

// Pictures of any shape are searched: a speck, strips, a wide thin one (whose reduction is
// limited by its height); the same picture twice has no place, and a solid square on a flat
// one gets one.
TEST(LevelgenDetectPhotos, PicturesOfAnyShapeAreSearched) {
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {7, 3}, {3, 40}, {5000, 6}, {2048, 1536}}) {
    Picture flat;
    flat.width = w;
    flat.height = h;
    flat.rgb.assign(static_cast<size_t>(w) * h * 3, 120);
    DetectResult result;
    std::string error;
    ASSERT_TRUE(Detect(flat, flat, DetectOptions{}, result, error)) << w << " x " << h << ": " << error;
    EXPECT_TRUE(result.changes.empty()) << w << " x " << h;
    if (w < 64 || h < 64) continue;
    Picture marked = flat;
    for (int y = h / 2; y < h / 2 + h / 10; ++y) {
      for (int x = w / 2; x < w / 2 + h / 10; ++x) marked.At(x, y)[0] = 250;
    }
    ASSERT_TRUE(Detect(flat, marked, DetectOptions{}, result, error)) << error;
    ASSERT_EQ(result.changes.size(), 1u) << w << " x " << h;
    const Place& p = result.changes[0].place;
    EXPECT_TRUE(Contains(p, w / 2 + h / 20, h / 2 + h / 20, w, h));
  }
}

}  // namespace
