// The change finder on real photographs: each photo is edited in known places, saved again
// as JPEG at another quality (one also slightly brighter all over), and `tavrin-levelgen
// detect` must give every edit exactly one place and no place where nothing was edited;
// the audit must then pass on what it wrote. Photos: tests/tools/photos/SOURCES.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "audit.h"
#include "catalogue.h"
#include "colour.h"
#include "data/content_limits.h"
#include "levelgen_run.h"
#include "picture.h"
#include "places.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace levelgen;

const fs::path kPhotos = fs::path(TAVRIN_SOURCE_DIR) / "tests/tools/photos";

// One edit, in fractions of the picture: a solid disc or bar in a colour that stands out
// from what is under it, a tint of a box, or a copy of another part of the photo (as an
// artist adds or hides a thing).
struct Edit {
  enum Kind { Disc, Bar, Tint, Clone } kind;
  double x0, y0, x1, y1;        // bounding box, fractions of width and height from the top left
  double fromX = 0, fromY = 0;  // Clone: top left corner of the copied box
};

struct PhotoCase {
  const char* file;
  int jpegQualityB;
  int brighten;  // added to every channel of the edited picture, a slight overall shift
  std::vector<Edit> edits;
  // Edits that are too close to tell apart: indices that must share one place.
  std::vector<std::pair<size_t, size_t>> together;
};

const std::vector<PhotoCase>& Cases() {
  static const std::vector<PhotoCase> cases = {
      {"chelsea.png",
       70,
       0,
       {{Edit::Disc, 0.10, 0.12, 0.18, 0.24},
        {Edit::Tint, 0.55, 0.45, 0.68, 0.60},
        {Edit::Bar, 0.30, 0.82, 0.42, 0.85},
        {Edit::Clone, 0.80, 0.30, 0.97, 0.52, 0.28, 0.26}},
       {}},
      {"coffee.jpg",
       75,
       0,
       {{Edit::Disc, 0.76, 0.10, 0.84, 0.22},
        {Edit::Tint, 0.18, 0.60, 0.30, 0.74},
        {Edit::Disc, 0.45, 0.80, 0.50, 0.88},
        {Edit::Disc, 0.507, 0.80, 0.557, 0.88}},
       {{2, 3}}},
      {"rocket.jpg",
       80,
       3,
       {{Edit::Disc, 0.15, 0.25, 0.22, 0.36},
        {Edit::Bar, 0.68, 0.70, 0.80, 0.73},
        {Edit::Tint, 0.40, 0.05, 0.50, 0.20},
        {Edit::Disc, 0.80, 0.15, 0.86, 0.24},
        {Edit::Clone, 0.55, 0.30, 0.63, 0.48, 0.0, 0.30}},
       {}},
  };
  return cases;
}

// Applies the edits; `touched` gets, per edit, the pixels it changed clearly (Delta E 10).
Picture ApplyEdits(const Picture& original, const std::vector<Edit>& edits, std::vector<std::vector<int>>& touched) {
  Picture out = original;
  touched.assign(edits.size(), {});
  for (size_t e = 0; e < edits.size(); ++e) {
    const Edit& edit = edits[e];
    const int x0 = static_cast<int>(edit.x0 * out.width), x1 = static_cast<int>(edit.x1 * out.width);
    const int y0 = static_cast<int>(edit.y0 * out.height), y1 = static_cast<int>(edit.y1 * out.height);
    // A colour far from the mean under the edit.
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += ToLab(out.At(x, y)[0], out.At(x, y)[1], out.At(x, y)[2]).l;
    const bool light = sum / ((x1 - x0) * (y1 - y0)) > 50;
    const uint8_t solid[3] = {static_cast<uint8_t>(light ? 20 : 250), static_cast<uint8_t>(light ? 40 : 220),
                              static_cast<uint8_t>(light ? 150 : 30)};
    const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0, rx = (x1 - x0) / 2.0, ry = (y1 - y0) / 2.0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        uint8_t* p = out.At(x, y);
        const uint8_t before[3] = {p[0], p[1], p[2]};
        if (edit.kind == Edit::Disc) {
          const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
          if (dx * dx + dy * dy > 1) continue;
          std::copy(solid, solid + 3, p);
        } else if (edit.kind == Edit::Bar) {
          std::copy(solid, solid + 3, p);
        } else if (edit.kind == Edit::Clone) {
          const uint8_t* from = original.At(static_cast<int>(edit.fromX * out.width) + (x - x0),
                                            static_cast<int>(edit.fromY * out.height) + (y - y0));
          std::copy(from, from + 3, p);
        } else {
          p[0] = static_cast<uint8_t>(std::min(255, p[0] + 90));
          p[1] = static_cast<uint8_t>(std::max(0, p[1] - 60));
          p[2] = static_cast<uint8_t>(std::max(0, p[2] - 40));
        }
        if (DeltaE(ToLab(before[0], before[1], before[2]), ToLab(p[0], p[1], p[2])) >= 10) {
          touched[e].push_back(y * out.width + x);
        }
      }
    }
  }
  return out;
}

Picture Brighter(Picture p, int amount) {
  for (uint8_t& v : p.rgb) v = static_cast<uint8_t>(std::clamp(v + amount, 0, 255));
  return p;
}

void SaveJpeg(const fs::path& path, const Picture& p, int quality) {
  std::string error;
  const std::vector<uint8_t> bytes = EncodeJpeg(p.rgb, p.width, p.height, quality, error);
  ASSERT_FALSE(bytes.empty()) << error;
  ASSERT_TRUE(WriteFile(path, bytes, error)) << error;
}

std::vector<LevelEntry> ReadLevelsFile(const fs::path& path) {
  std::vector<LevelEntry> levels;
  std::string error;
  EXPECT_TRUE(ReadLevels(ReadAll(path), levels, error)) << error;
  return levels;
}

TEST(LevelgenDetect, EveryEditOfARealPhotoGetsExactlyOnePlaceAndTheAuditPasses) {
  TempDir dir;
  const fs::path root(dir.path());
  const fs::path pairs = root / "pairs";
  fs::create_directories(pairs);
  std::vector<std::vector<std::vector<int>>> touchedByCase;
  std::vector<fs::path> names;
  for (const PhotoCase& c : Cases()) {
    std::string error;
    const Picture photo = LoadPicture(kPhotos / c.file, error);
    ASSERT_FALSE(photo.Empty()) << error;
    std::vector<std::vector<int>> touched;
    const Picture edited = Brighter(ApplyEdits(photo, c.edits, touched), c.brighten);
    const std::string name = fs::path(c.file).stem().string() + "_";
    SaveJpeg(pairs / (name + "a.jpg"), photo, 95);
    SaveJpeg(pairs / (name + "b.jpg"), edited, c.jpegQualityB);
    touchedByCase.push_back(touched);
  }

  const ToolRun run = RunTool({"detect", "--pairs", pairs.string(), "--category", "3", "--id", "40", "--out",
                               (pairs / "levels.txt").string(), "--review", (root / "review").string()},
                              root);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const std::vector<LevelEntry> levels = ReadLevelsFile(pairs / "levels.txt");
  ASSERT_EQ(levels.size(), Cases().size());
  // KEEP_REVIEW=DIR keeps the pairs and the review pictures for a person to look at.
  if (const char* keep = std::getenv("KEEP_REVIEW")) {
    fs::copy(root, keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  // Pairs are taken in name order, as the cases are listed.
  for (size_t k = 0; k < levels.size(); ++k) {
    const PhotoCase& c = Cases()[k];
    const LevelEntry& level = levels[k];
    const std::string stem = fs::path(c.file).stem().string();
    EXPECT_EQ(level.id, 40 + static_cast<int>(k));
    EXPECT_EQ(level.categoryId, 3);
    EXPECT_EQ(level.url1, stem + "_a.jpg");
    EXPECT_EQ(level.url2, stem + "_b.jpg");
    EXPECT_TRUE(fs::is_regular_file(root / "review" / (level.name + "_review.png"))) << level.name;

    std::string error;
    const Picture a = LoadPicture(pairs / level.url1, error);
    const std::vector<int> labels = PlaceLabels(level.places, a.width, a.height);
    std::vector<int> placeOf(c.edits.size(), -1);
    std::set<int> placesWithEdits;
    for (size_t e = 0; e < c.edits.size(); ++e) {
      std::set<int> holding;
      size_t outside = 0;
      for (int i : touchedByCase[k][e]) {
        if (labels[static_cast<size_t>(i)] >= 0)
          holding.insert(labels[static_cast<size_t>(i)]);
        else
          ++outside;
      }
      EXPECT_EQ(outside, 0u) << stem << " edit " << e << ": pixels outside every place";
      ASSERT_EQ(holding.size(), 1u) << stem << " edit " << e << " is not covered by exactly one place";
      placeOf[e] = *holding.begin();
      placesWithEdits.insert(placeOf[e]);
    }
    EXPECT_EQ(placesWithEdits.size(), level.places.size()) << stem << ": a place lies where nothing was edited";
    for (const auto& [x, y] : c.together) {
      EXPECT_EQ(placeOf[x], placeOf[y]) << stem << ": edits " << x << " and " << y << " are too close for two places";
    }
    std::set<int> distinct(placeOf.begin(), placeOf.end());
    EXPECT_EQ(distinct.size(), c.edits.size() - c.together.size()) << stem << ": separate edits share a place";
  }

  // What detect wrote is fair by the audit's measure, on the same folder: every place, and
  // nothing outside them. These pairs hold fewer edits than a level holds places, which the
  // audit's count row alone reports.
  const ToolRun audit = RunTool({"audit", "--content", pairs.string()}, root);
  EXPECT_NE(audit.output.find("(0 unfair places)"), std::string::npos) << audit.output << audit.errors;
  for (size_t at = audit.output.find("UNFAIR"); at != std::string::npos; at = audit.output.find("UNFAIR", at + 1)) {
    const size_t start = audit.output.rfind('\n', at) + 1;
    const std::string row = audit.output.substr(start, audit.output.find('\n', at) - start);
    EXPECT_NE(row.find("places, fewer than " + std::to_string(kFewestPlaces)), std::string::npos) << row;
  }
}

TEST(LevelgenDetect, OptionsLimitPlacesSizeAndSensitivityAndBadInputIsRefused) {
  TempDir dir;
  const fs::path root(dir.path());
  std::string error;
  const Picture photo = LoadPicture(kPhotos / "coffee.jpg", error);
  ASSERT_FALSE(photo.Empty()) << error;
  // A large disc, a small one and a faint tint, apart from each other.
  Picture edited = photo;
  std::vector<std::vector<int>> touched;
  edited = ApplyEdits(photo, {{Edit::Disc, 0.10, 0.10, 0.25, 0.32}, {Edit::Disc, 0.70, 0.70, 0.74, 0.76}}, touched);
  for (int y = 40; y < 120; ++y)
    for (int x = 400; x < 480; ++x) edited.At(x, y)[2] = static_cast<uint8_t>(std::max(0, edited.At(x, y)[2] - 14));
  const fs::path a = root / "a.png", b = root / "b.png";
  ASSERT_TRUE(SavePicture(a, photo, error)) << error;
  ASSERT_TRUE(SavePicture(b, edited, error)) << error;

  auto places = [&](const std::vector<std::string>& extra) -> int {
    std::vector<std::string> args{
        "detect", "--a", a.string(), "--b", b.string(), "--out", (root / "line.txt").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun run = RunTool(args, root);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<LevelEntry> levels = ReadLevelsFile(root / "line.txt");
    return levels.size() == 1 ? static_cast<int>(levels[0].places.size()) : -1;
  };
  struct Case {
    std::vector<std::string> args;
    int places;
  };
  const std::vector<Case> cases{
      {{}, 2},                      // the faint tint stays below the default threshold
      {{"--sensitivity", "1"}, 3},  // ...and is found when asked for faint changes
      {{"--max-places", "1"}, 1},   // the largest change is kept
      {{"--max-places", std::to_string(content_limits::kMaxPlaces)}, 2},  // the most the game takes
      {{"--min-size", "20"}, 1},  // the small disc (about 5 mm2, the large one 72) is left out
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& s : c.args) shown += s + " ";
    EXPECT_EQ(places(c.args), c.places) << shown;
  }

  // The line on standard output names the pictures and the category.
  const ToolRun plain =
      RunTool({"detect", "--a", a.string(), "--b", b.string(), "--category", "2", "--name", "cup"}, root);
  ASSERT_EQ(plain.exitCode, 0) << plain.errors;
  std::vector<LevelEntry> levels;
  ASSERT_TRUE(ReadLevels(plain.output.substr(0, plain.output.find_last_not_of('\n') + 1), levels, error)) << error;
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(levels[0].name, "cup");
  EXPECT_EQ(levels[0].categoryId, 2);
  EXPECT_EQ(levels[0].url1, "a.png");
  EXPECT_EQ(levels[0].url2, "b.png");

  // Pictures of different sizes, a missing file and bad options.
  Picture smaller = photo;
  smaller.width -= 1;
  smaller.rgb.resize(static_cast<size_t>(smaller.width) * smaller.height * 3);
  ASSERT_TRUE(SavePicture(root / "small.png", smaller, error)) << error;
  const ToolRun mismatch = RunTool({"detect", "--a", a.string(), "--b", (root / "small.png").string()}, root);
  EXPECT_EQ(mismatch.exitCode, 1);
  EXPECT_NE(mismatch.errors.find("differ in size"), std::string::npos) << mismatch.errors;
  const ToolRun missing = RunTool({"detect", "--a", a.string(), "--b", (root / "none.jpg").string()}, root);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.errors.find("none.jpg"), std::string::npos) << missing.errors;
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"detect"},
                                             {"detect", "--a", a.string()},
                                             {"detect", "--a", a.string(), "--b", b.string(), "--sensitivity", "2"},
                                             {"detect", "--pairs", root.string(), "--a", a.string()},
                                             // more places than the game takes (data/content_limits.h)
                                             {"detect", "--a", a.string(), "--b", b.string(), "--max-places",
                                              std::to_string(content_limits::kMaxPlaces + 1)}}) {
    EXPECT_EQ(RunTool(bad, root).exitCode, 2) << bad.size();
  }
  // A line the game would refuse is not written.
  const ToolRun named = RunTool({"detect", "--a", a.string(), "--b", b.string(), "--out", (root / "long.txt").string(),
                                 "--name", std::string(content_limits::kMaxTextBytes + 1, 'n')},
                                root);
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_NE(named.errors.find("the game would refuse this level: name is longer than " +
                              std::to_string(content_limits::kMaxTextBytes) + " bytes"),
            std::string::npos)
      << named.errors;
  EXPECT_FALSE(fs::exists(root / "long.txt"));
}

}  // namespace
