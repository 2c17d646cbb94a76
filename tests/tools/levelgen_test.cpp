// Runs the level maker as a designer would and checks what it wrote: the same files for the
// same seed, catalogue lines the game can read, places that cover every difference, levels
// the audit finds fair, and places that detect finds again from the pictures alone.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "fairness.h"
#include "levelgen_run.h"
#include "places.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A summed channel difference above this is a real change, not compression noise.
constexpr int kChanged = 60;

// How close a place found by detect must come to the generator's own: centres within this
// many millimetres on the phone, and this much overlap (intersection over union).
constexpr double kMatchMm = 4.0;
constexpr double kMatchOverlap = 0.35;

fs::path MakeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "tavrin-levelgen-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

Picture Decode(const fs::path& path) {
  const std::string bytes = ReadAll(path);
  Picture p;
  tjhandle handle = tjInitDecompress();
  int subsampling = 0, colorspace = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (tjDecompressHeader3(handle, data, bytes.size(), &p.width, &p.height, &subsampling, &colorspace) == 0) {
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    if (tjDecompress2(handle, data, bytes.size(), p.rgb.data(), p.width, 0, p.height, TJPF_RGB, 0) != 0) p.rgb.clear();
  }
  tjDestroy(handle);
  return p;
}

// One catalogue asset: cut at every line feed, each piece one JSON object.
std::vector<json> ReadLines(const std::string& text) {
  std::vector<json> lines;
  std::stringstream in(text);
  for (std::string piece; std::getline(in, piece, '\n');) lines.push_back(json::parse(piece, nullptr, false));
  return lines;
}

// A place's tap area as the game builds it: position and size are fractions of the picture
// from its centre, y up; a Square's side and a Circle's diameter are size.x x width, a
// Rectangle is size.x x width by size.y x height, turned counter-clockwise by rotation.z.
struct TapArea {
  TapArea(const json& point, int width, int height)
      : type(point["type"].get<int>()),
        cx(point["position"]["x"].get<double>() * width),
        cy(point["position"]["y"].get<double>() * height),
        c(std::cos(point["rotation"]["z"].get<double>() * M_PI / 180)),
        s(std::sin(point["rotation"]["z"].get<double>() * M_PI / 180)),
        halfX(point["size"]["x"].get<double>() * width / 2),
        halfY(type == 1 ? point["size"]["y"].get<double>() * height / 2 : halfX),
        width(width),
        height(height) {}

  // Whether the centre of pixel (x, y), counted from the top-left corner, lies inside.
  bool Holds(int x, int y) const {
    const double dx = x + 0.5 - width / 2.0 - cx;
    const double dy = height / 2.0 - (y + 0.5) - cy;
    const double lx = dx * c + dy * s;
    const double ly = -dx * s + dy * c;
    if (type == 2) return lx * lx + ly * ly < halfX * halfX;
    return std::fabs(lx) <= halfX && std::fabs(ly) <= halfY;
  }

  int type;
  double cx, cy, c, s, halfX, halfY;
  int width, height;
};

// The sample content the build made with the default options (the game's own levels),
// checked as the tool's output; the checks share one scratch folder.
class LevelgenOutput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(fs::exists(Out() / "levels.txt")) << "build the sample_content target first";
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  static fs::path Out() { return fs::path(TAVRIN_BINARY_DIR) / "content"; }

  // The build draws 6 categories of 26 levels (tools/levelgen/CMakeLists.txt) and adds 2
  // categories made from photographs after them.
  static constexpr int kDrawnCategories = 6;
  static constexpr int kDrawnLevels = 26;
  static constexpr int kPhotoCategories = 2;

  static inline fs::path dir;
};

TEST_F(LevelgenOutput, CataloguesAreOneObjectPerLineWithConsistentIds) {
  for (const char* name : {"categories.txt", "levels.txt"}) {
    const std::string text = ReadAll(Out() / name);
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_NE(text.back(), '\n') << name << " ends with a line feed";
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << name << " has an empty line";
    EXPECT_EQ(text.find('\r'), std::string::npos) << name;
  }

  const std::vector<json> categories = ReadLines(ReadAll(Out() / "categories.txt"));
  ASSERT_EQ(categories.size(), static_cast<size_t>(kDrawnCategories + kPhotoCategories));
  std::set<int> categoryIds;
  for (size_t i = 0; i < categories.size(); ++i) {
    const json& c = categories[i];
    ASSERT_TRUE(c.is_object()) << "category line " << i + 1;
    EXPECT_EQ(c["id"].get<int>(), static_cast<int>(i) + 1);
    categoryIds.insert(c["id"].get<int>());
    const int price = c["price"].get<int>();
    EXPECT_EQ(price == 0, i < 2) << "the first two categories are free, the rest cost keys";
    const Picture banner = Decode(Out() / "Banners" / (c["imageName"].get<std::string>() + ".jpg"));
    EXPECT_EQ(banner.width, 900);
    EXPECT_EQ(banner.height, 300);
  }

  const std::vector<json> levels = ReadLines(ReadAll(Out() / "levels.txt"));
  ASSERT_GE(levels.size(), static_cast<size_t>(kDrawnCategories * kDrawnLevels));
  std::set<int> levelIds;
  std::map<int, int> perCategory;
  for (size_t i = 0; i < levels.size(); ++i) {
    const json& l = levels[i];
    ASSERT_TRUE(l.is_object()) << "level line " << i + 1;
    EXPECT_TRUE(levelIds.insert(l["id"].get<int>()).second) << "duplicate level id " << l["id"];
    const int category = l["category_id"].get<int>();
    EXPECT_TRUE(categoryIds.count(category)) << "level " << l["id"] << " names no category";
    ++perCategory[category];
    EXPECT_FALSE(l["name"].get<std::string>().empty());
    for (const char* key : {"url1", "url2"}) {
      EXPECT_TRUE(fs::is_regular_file(Out() / "pictures" / l[key].get<std::string>())) << l[key];
    }
    const json& points = l["points"];
    EXPECT_GE(points.size(), 5u);
    EXPECT_LE(points.size(), 9u);
    for (const json& p : points) {
      EXPECT_TRUE(p["type"] == 0 || p["type"] == 1 || p["type"] == 2) << p;
      EXPECT_GT(p["size"]["x"].get<double>(), 0) << p;
      EXPECT_GT(p["size"]["y"].get<double>(), 0) << p;
      EXPECT_TRUE(p["position"].contains("z") && p["rotation"].contains("z")) << p;
      EXPECT_EQ(p["scale"], (json{{"x", 1.0}, {"y", 1.0}, {"z", 1.0}})) << p;
    }
  }
  for (int id : categoryIds) {
    if (id <= kDrawnCategories) EXPECT_EQ(perCategory[id], kDrawnLevels) << "category " << id;
    EXPECT_GE(perCategory[id], 20) << "category " << id;
  }
}

TEST_F(LevelgenOutput, PlacesCoverEveryChangedPixelAndEachHoldsAChange) {
  const std::vector<json> levels = ReadLines(ReadAll(Out() / "levels.txt"));
  int rotated = 0;
  for (const json& level : levels) {
    // The generator's levels; those made from photographs have their own test.
    if (level["category_id"].get<int>() > kDrawnCategories) continue;
    const std::string name = level["name"];
    const Picture a = Decode(Out() / "pictures" / level["url1"].get<std::string>());
    const Picture b = Decode(Out() / "pictures" / level["url2"].get<std::string>());
    ASSERT_EQ(a.width, 1024) << name;
    ASSERT_EQ(a.height, 768) << name;
    ASSERT_EQ(b.width, a.width) << name;
    ASSERT_EQ(b.height, a.height) << name;
    ASSERT_FALSE(a.rgb.empty() || b.rgb.empty()) << name;

    const json& points = level["points"];
    std::vector<TapArea> areas;
    for (const json& p : points) areas.emplace_back(p, a.width, a.height);
    std::vector<int> changedIn(points.size(), 0);
    int outside = 0, shared = 0;
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        int inside = 0;
        size_t which = 0;
        for (size_t k = 0; k < areas.size(); ++k) {
          if (areas[k].Holds(x, y)) {
            ++inside;
            which = k;
          }
        }
        if (inside > 1) ++shared;
        const size_t i = (static_cast<size_t>(y) * a.width + x) * 3;
        const int diff = std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) +
                         std::abs(a.rgb[i + 2] - b.rgb[i + 2]);
        if (diff <= kChanged) continue;
        if (inside == 0) {
          if (++outside <= 3) ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") changed outside every place";
        } else {
          ++changedIn[which];
        }
      }
    }
    EXPECT_EQ(outside, 0) << name;
    EXPECT_EQ(shared, 0) << name << ": places overlap";
    for (size_t k = 0; k < points.size(); ++k) {
      // A few pixels could be noise; a difference a player can find changes many.
      EXPECT_GE(changedIn[k], 20) << name << " place " << k << " holds no visible change: " << points[k];
      if (points[k]["rotation"]["z"].get<double>() != 0) ++rotated;
    }
  }
  // Turned places exist in this run, so the check above covers the rotation too.
  EXPECT_GT(rotated, 0);
}

TEST_F(LevelgenOutput, AuditFindsEveryLevelFair) {
  const ToolRun audit = RunTool({"audit", "--content", Out().string()}, dir);
  EXPECT_EQ(audit.exitCode, 0) << audit.output << audit.errors;
  const size_t count = ReadLines(ReadAll(Out() / "levels.txt")).size();
  EXPECT_NE(audit.output.find(std::to_string(count) + " levels, "), std::string::npos) << audit.output;
  EXPECT_NE(audit.output.find(" " + std::to_string(count) + " fair, 0 unfair"), std::string::npos) << audit.output;
}

// Pixels of one place, as a sorted list of indices.
std::vector<int> PixelsOf(const levelgen::Place& place, int width, int height) {
  std::vector<int> out;
  const std::vector<int> labels = levelgen::PlaceLabels({place}, width, height);
  for (size_t i = 0; i < labels.size(); ++i) {
    if (labels[i] == 0) out.push_back(static_cast<int>(i));
  }
  return out;
}

TEST_F(LevelgenOutput, DetectFindsTheGeneratorsPlacesFromThePicturesAlone) {
  // The generator's levels only (the photographs' levels are made by make, tested on their own):
  // their pictures linked into one folder.
  std::vector<levelgen::LevelEntry> made, detected;
  std::string error;
  {
    std::vector<levelgen::LevelEntry> all;
    ASSERT_TRUE(levelgen::ReadLevels(ReadAll(Out() / "levels.txt"), all, error)) << error;
    for (const levelgen::LevelEntry& level : all) {
      if (level.categoryId <= kDrawnCategories) made.push_back(level);
    }
  }
  const fs::path drawn = dir / "drawn";
  fs::create_directories(drawn);
  for (const levelgen::LevelEntry& level : made) {
    for (const std::string& url : {level.url1, level.url2}) {
      std::error_code ec;
      fs::create_symlink(Out() / "pictures" / url, drawn / url, ec);
      ASSERT_FALSE(ec) << url << ": " << ec.message();
    }
  }
  const fs::path found = dir / "found.txt";
  const ToolRun detect = RunTool({"detect", "--pairs", drawn.string(), "--out", found.string()}, dir);
  ASSERT_EQ(detect.exitCode, 0) << detect.errors;
  ASSERT_TRUE(levelgen::ReadLevels(ReadAll(found), detected, error)) << error;
  ASSERT_EQ(detected.size(), made.size());
  std::map<std::string, const levelgen::LevelEntry*> byName;
  for (const levelgen::LevelEntry& level : detected) byName[level.name] = &level;

  const int w = 1024, h = 768;
  const double perMm = levelgen::PicturePixelsPerMm(w, h);
  std::vector<double> distances, overlaps;
  for (const levelgen::LevelEntry& level : made) {
    ASSERT_TRUE(byName.count(level.name)) << level.name;
    const levelgen::LevelEntry& other = *byName[level.name];
    EXPECT_EQ(other.places.size(), level.places.size()) << level.name;
    std::set<size_t> taken;
    for (size_t g = 0; g < level.places.size(); ++g) {
      // The detected place nearest to the generator's, which must be no other's match.
      const levelgen::Place& want = level.places[g];
      size_t best = other.places.size();
      double bestDistance = 1e9;
      for (size_t d = 0; d < other.places.size(); ++d) {
        const double dx = (other.places[d].posX - want.posX) * w, dy = (other.places[d].posY - want.posY) * h;
        if (std::hypot(dx, dy) < bestDistance) {
          bestDistance = std::hypot(dx, dy);
          best = d;
        }
      }
      ASSERT_LT(best, other.places.size()) << level.name;
      EXPECT_TRUE(taken.insert(best).second) << level.name << " place " << g << " shares its match";
      const std::vector<int> a = PixelsOf(want, w, h), b = PixelsOf(other.places[best], w, h);
      std::vector<int> both;
      std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
      const double iou = static_cast<double>(both.size()) / static_cast<double>(a.size() + b.size() - both.size());
      distances.push_back(bestDistance / perMm);
      overlaps.push_back(iou);
      EXPECT_LE(bestDistance / perMm, kMatchMm) << level.name << " place " << g;
      EXPECT_GE(iou, kMatchOverlap) << level.name << " place " << g;
    }
  }
  // The audit passes on what detect wrote, as on what the generator wrote.
  const ToolRun audit =
      RunTool({"audit", "--levels", found.string(), "--pictures", drawn.string()}, dir);
  EXPECT_EQ(audit.exitCode, 0) << audit.output;

  std::sort(distances.begin(), distances.end());
  std::sort(overlaps.begin(), overlaps.end());
  const size_t n = distances.size();
  std::printf(
      "detect vs generator over %zu places: centre distance median %.2f mm, worst %.2f mm; "
      "overlap (intersection over union) median %.2f, worst %.2f\n",
      n, distances[n / 2], distances.back(), overlaps[n / 2], overlaps.front());
}

TEST(Levelgen, SameSeedWritesTheSameBytesAndAnotherSeedDoesNot) {
  const fs::path dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::vector<std::string> small{"--categories", "2", "--levels", "2", "--width", "480", "--height", "360"};
  auto runInto = [&](const std::string& folder, const std::string& seed) {
    std::vector<std::string> args{"--out", (dir / folder).string(), "--seed", seed};
    args.insert(args.end(), small.begin(), small.end());
    const ToolRun run = RunTool(args, dir);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
  };
  runInto("first", "9");
  runInto("second", "9");
  runInto("other", "10");

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "first")) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir / "first"));
  }
  // Two banners, eight pictures, the two catalogue assets and the difficulty records.
  EXPECT_EQ(files.size(), 13u);
  for (const fs::path& f : files) {
    EXPECT_EQ(ReadAll(dir / "first" / f), ReadAll(dir / "second" / f)) << f;
  }
  EXPECT_NE(ReadAll(dir / "first" / "levels.txt"), ReadAll(dir / "other" / "levels.txt"));
  EXPECT_NE(ReadAll(dir / "first" / "pictures" / "city_01a.jpg"), ReadAll(dir / "other" / "pictures" / "city_01a.jpg"));

  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST(Levelgen, RefusesBadOptionsWithAMessageAndWritesNothing) {
  const fs::path dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string out = (dir / "out").string();
  const std::vector<std::vector<std::string>> cases{
      {},
      {"--out"},
      {"--out", out, "--levels", "0"},
      {"--out", out, "--levels", "3x"},
      {"--out", out, "--categories", "-1"},
      {"--out", out, "--width", "100"},
      {"--out", out, "--seed", "ten"},
      {"--out", out, "--colour", "red"},
  };
  for (const auto& args : cases) {
    const ToolRun run = RunTool(args, dir);
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    EXPECT_EQ(run.exitCode, 2) << shown;
    EXPECT_NE(run.errors.find("usage"), std::string::npos) << shown << run.errors;
    EXPECT_FALSE(fs::exists(out)) << shown;
  }

  // An output folder that cannot be made is reported, not crashed on.
  std::ofstream(dir / "file") << "x";
  const ToolRun blocked =
      RunTool({"--out", (dir / "file" / "out").string(), "--levels", "1", "--categories", "1"}, dir);
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_NE(blocked.errors.find("cannot create"), std::string::npos) << blocked.errors;

  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
