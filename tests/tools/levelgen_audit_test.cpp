// The audit on content laid out by hand (catalogue/levels.txt, PNG and JPEG pictures beside
// it): a fair level passes, and planted faults are each named on their own row with a
// failing exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "data/content_limits.h"
#include "fairness.h"
#include "levelgen_run.h"
#include "picture.h"
#include "places.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace levelgen;

Place CircleAt(double x, double y, double diameterPx, int w, int h) {
  Place p;
  p.type = PlaceType::Circle;
  p.sizeX = static_cast<float>(diameterPx / w);
  p.posX = static_cast<float>((x - w / 2.0) / w);
  p.posY = static_cast<float>((h / 2.0 - y) / h);
  return p;
}

// A spot (pixel centre) whose surroundings of `radius` touch none of the places.
bool FreeSpot(const std::vector<Place>& places, int w, int h, double radius, double& x, double& y) {
  for (double ty = radius + 4; ty < h - radius - 4; ty += 16) {
    for (double tx = radius + 4; tx < w - radius - 4; tx += 16) {
      const Place probe = CircleAt(tx, ty, 2 * radius, w, h);
      if (std::none_of(places.begin(), places.end(), [&](const Place& p) { return Touch(p, probe, w, h, 4); })) {
        x = tx;
        y = ty;
        return true;
      }
    }
  }
  return false;
}

void Paint(Picture& p, double cx, double cy, double radius, int dr, int dg, int db, bool solid) {
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > radius) continue;
      uint8_t* px = p.At(x, y);
      if (solid) {
        px[0] = static_cast<uint8_t>(dr), px[1] = static_cast<uint8_t>(dg), px[2] = static_cast<uint8_t>(db);
      } else {
        px[0] = static_cast<uint8_t>(std::clamp(px[0] + dr, 0, 255));
        px[1] = static_cast<uint8_t>(std::clamp(px[1] + dg, 0, 255));
        px[2] = static_cast<uint8_t>(std::clamp(px[2] + db, 0, 255));
      }
    }
  }
}

// The verdict column of the row for `level`, place `place` ("-" for the outside row).
std::string Verdict(const std::string& table, const std::string& level, const std::string& place) {
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string name, index;
    words >> name >> index;
    if (name != level || index != place) continue;
    const size_t ok = line.find(" ok"), unfair = line.find("UNFAIR");
    return unfair != std::string::npos ? line.substr(unfair) : (ok != std::string::npos ? "ok" : line);
  }
  return "(no row)";
}

TEST(LevelgenAudit, PassesAFairLevelAndNamesEveryPlantedFault) {
  TempDir dir;
  const fs::path root(dir.path());
  const ToolRun made =
      RunTool({"--out", (root / "gen").string(), "--categories", "1", "--levels", "1", "--seed", "5"}, root);
  ASSERT_EQ(made.exitCode, 0) << made.errors;
  std::vector<LevelEntry> levels;
  std::string error;
  ASSERT_TRUE(ReadLevels(ReadAll(root / "gen" / "levels.txt"), levels, error)) << error;
  ASSERT_EQ(levels.size(), 1u);
  const Picture a = LoadPicture(root / "gen" / "pictures" / levels[0].url1, error);
  const Picture b = LoadPicture(root / "gen" / "pictures" / levels[0].url2, error);
  ASSERT_FALSE(a.Empty() || b.Empty()) << error;
  const int w = a.width, h = a.height;
  const double mm = PicturePixelsPerMm(w, h);

  // Hand-made layout: the catalogue in catalogue/, the pictures in the folder itself.
  const fs::path hand = root / "hand";
  fs::create_directories(hand / "catalogue");
  ASSERT_TRUE(SavePicture(hand / "fair_a.png", a, error)) << error;
  ASSERT_TRUE(SavePicture(hand / "fair_b.png", b, error)) << error;

  LevelEntry fair = levels[0];
  fair.name = "fair";
  fair.url1 = "fair_a.png";
  fair.url2 = "fair_b.png";
  LevelEntry planted = fair;
  planted.id = fair.id + 1;
  planted.name = "planted";
  planted.url1 = "planted_a.png";
  planted.url2 = "planted_b.png";
  Picture plantedB = b;
  const size_t first = planted.places.size();
  struct Plant {
    const char* what;
    double diameterMm;  // of the place; 0: no place (a change outside every place)
    double changeMm;    // diameter of the painted change
    int r, g, bl;
    bool solid;
    const char* verdict;
  };
  const Plant plants[] = {
      {"invisible", 8, 6, 2, 2, 2, false, "UNFAIR: nothing changed"},  // Delta E about 1
      {"faint", 8, 6, -32, -32, -32, false, "UNFAIR: too faint"},      // clearly changed (Delta E 12), yet weak
      {"tiny place", 3, 2, 230, 20, 200, true, "UNFAIR: smaller than 7.0 mm"},
      {"outside", 0, 3, 20, 20, 220, true, ""},
  };
  double strayX = 0, strayY = 0;  // where the unlisted change went, catalogue fractions
  for (const Plant& plant : plants) {
    double x = 0, y = 0;
    const double reach = std::max(plant.diameterMm, plant.changeMm) * mm / 2 + 0.5 * mm;
    ASSERT_TRUE(FreeSpot(planted.places, w, h, reach, x, y)) << plant.what;
    Paint(plantedB, x, y, plant.changeMm * mm / 2, plant.r, plant.g, plant.bl, plant.solid);
    strayX = x / w - 0.5;
    strayY = 0.5 - y / h;
    // The outside change keeps its spot free by a place drawn only for the search.
    planted.places.push_back(CircleAt(x, y, std::max(plant.diameterMm, plant.changeMm + 1) * mm, w, h));
  }
  std::vector<Place> listed(planted.places.begin(), planted.places.end() - 1);
  planted.places = listed;
  ASSERT_TRUE(SavePicture(hand / "planted_a.png", a, error)) << error;
  ASSERT_TRUE(SavePicture(hand / "planted_b.jpg", plantedB, error)) << error;
  planted.url2 = "planted_b.jpg";
  ASSERT_TRUE(
      WriteFile(hand / "catalogue" / "levels.txt", JoinLines({LevelLine(fair, w, h), LevelLine(planted, w, h)}), error))
      << error;

  // KEEP_AUDIT=DIR keeps the planted content for a person to audit.
  if (const char* keep = std::getenv("KEEP_AUDIT")) fs::copy(hand, keep, fs::copy_options::recursive);
  const ToolRun audit = RunTool({"audit", "--content", hand.string()}, root);
  EXPECT_EQ(audit.exitCode, 1) << audit.output << audit.errors;
  const std::string& table = audit.output;
  for (size_t k = 0; k < first; ++k) {
    EXPECT_EQ(Verdict(table, "fair", std::to_string(k + 1)), "ok") << table;
    EXPECT_EQ(Verdict(table, "planted", std::to_string(k + 1)), "ok") << table;
  }
  EXPECT_EQ(Verdict(table, "fair", "-"), "ok") << table;
  for (size_t p = 0; p + 1 < std::size(plants); ++p) {
    EXPECT_EQ(Verdict(table, "planted", std::to_string(first + p + 1)), plants[p].verdict) << plants[p].what << "\n"
                                                                                           << table;
  }
  const std::string outside = Verdict(table, "planted", "-");
  EXPECT_EQ(outside.rfind("UNFAIR: 1 change(s) outside every place", 0), 0u) << table;
  double saidX = 9, saidY = 9;
  ASSERT_EQ(std::sscanf(outside.c_str() + outside.find("largest at"), "largest at x %lf, y %lf", &saidX, &saidY), 2)
      << outside;
  EXPECT_NEAR(saidX, strayX, 0.005) << outside;
  EXPECT_NEAR(saidY, strayY, 0.005) << outside;
  EXPECT_NE(table.find("2 levels, "), std::string::npos) << table;
  EXPECT_NE(table.find(" 1 fair, 1 unfair (3 unfair places)"), std::string::npos) << table;
  EXPECT_EQ(Verdict(table, "fair", "#"), "ok") << table;

  // The same pictures as levels of too few and too many places (the count row says so) and
  // with a place grown over a tenth of the picture (its own row says so). The range's two
  // ends are fair counts.
  ASSERT_GE(fair.places.size(), static_cast<size_t>(kFewestPlaces));
  auto withCount = [&](const char* name, size_t count) {
    LevelEntry level = fair;
    level.name = name;
    level.places.resize(std::min(count, fair.places.size()));
    // Extra places are small circles along the top edge, where the pictures do not differ.
    for (size_t k = level.places.size(); k < count; ++k)
      level.places.push_back(CircleAt(30 + 40.0 * static_cast<double>(k), 20, 10, w, h));
    return level;
  };
  LevelEntry giant = fair;
  giant.name = "giant";
  giant.places[0].type = PlaceType::Rectangle;
  giant.places[0].sizeX = 0.4f;
  giant.places[0].sizeY = 0.3f;  // 12% of the picture, all of it on the picture
  giant.places[0].posX = giant.places[0].posY = 0;
  std::vector<std::string> lines;
  for (const LevelEntry& level : {withCount("few", kFewestPlaces - 1), withCount("fewest", kFewestPlaces),
                                  withCount("most", kMostPlaces), withCount("many", kMostPlaces + 1), giant})
    lines.push_back(LevelLine(level, w, h));
  const fs::path counts = root / "counts";
  fs::create_directories(counts);
  fs::copy(hand / "fair_a.png", counts / "fair_a.png");
  fs::copy(hand / "fair_b.png", counts / "fair_b.png");
  ASSERT_TRUE(WriteFile(counts / "levels.txt", JoinLines(lines), error)) << error;
  const ToolRun counted = RunTool({"audit", "--content", counts.string()}, root);
  EXPECT_EQ(counted.exitCode, 1) << counted.output << counted.errors;
  const std::string& rows = counted.output;
  EXPECT_EQ(Verdict(rows, "few", "#"), "UNFAIR: " + std::to_string(kFewestPlaces - 1) + " places, fewer than " +
                                           std::to_string(kFewestPlaces))
      << rows;
  EXPECT_EQ(Verdict(rows, "fewest", "#"), "ok") << rows;
  EXPECT_EQ(Verdict(rows, "most", "#"), "ok") << rows;
  EXPECT_EQ(Verdict(rows, "many", "#"),
            "UNFAIR: " + std::to_string(kMostPlaces + 1) + " places, more than " + std::to_string(kMostPlaces))
      << rows;
  EXPECT_EQ(Verdict(rows, "giant", "#"), "ok") << rows;
  EXPECT_NE(Verdict(rows, "giant", "1").find("covers 12.0% of the picture, more than 10%"), std::string::npos) << rows;
}

TEST(LevelgenAudit, ReportsUnreadableContentAndBadOptions) {
  TempDir dir;
  const fs::path root(dir.path());
  const ToolRun empty = RunTool({"audit", "--content", root.string()}, root);
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_NE(empty.errors.find("no levels.txt"), std::string::npos) << empty.errors;

  std::string error;
  ASSERT_TRUE(WriteFile(root / "levels.txt",
                        std::string(R"({"id":1,"url1":"x_a.jpg","url2":"x_b.jpg","points":[]})") + "\nnot json",
                        error));
  const ToolRun broken = RunTool({"audit", "--content", root.string()}, root);
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_NE(broken.errors.find("line 2"), std::string::npos) << broken.errors;

  // A level whose pictures are missing is an unfair row naming the file.
  ASSERT_TRUE(WriteFile(root / "levels.txt",
                        std::string(R"({"id":1,"name":"lost","url1":"x_a.jpg","url2":"x_b.jpg","points":[]})"), error));
  const ToolRun lost = RunTool({"audit", "--content", root.string()}, root);
  EXPECT_EQ(lost.exitCode, 1);
  EXPECT_NE(lost.output.find("UNFAIR: cannot read"), std::string::npos) << lost.output;
  EXPECT_NE(lost.output.find("x_a.jpg"), std::string::npos) << lost.output;

  // A picture name with a folder in it is refused, not followed.
  ASSERT_TRUE(WriteFile(root / "levels.txt",
                        std::string(R"({"id":1,"name":"sly","url1":"../x_a.jpg","url2":"x_b.jpg","points":[]})"),
                        error));
  const ToolRun sly = RunTool({"audit", "--content", root.string()}, root);
  EXPECT_EQ(sly.exitCode, 1);
  EXPECT_NE(sly.output.find("UNFAIR: picture names must be plain file names"), std::string::npos) << sly.output;

  // A line the game's boot would stop at (data/content_limits.h) is an unfair row saying why;
  // at the limits the level is measured (and here its pictures are missing).
  auto places = [](size_t n) {
    std::string list;
    for (size_t i = 0; i < n; ++i)
      list += std::string(i ? "," : "") + R"({"type":2,"size":{"x":0.01,"y":0.01},"position":{"x":0,"y":0,"z":0}})";
    return "[" + list + "]";
  };
  const std::string most = std::to_string(content_limits::kMaxPlaces);
  const struct {
    std::string line, says;
  } limits[] = {
      {R"({"id":1,"name":"full","url1":"x_a.jpg","url2":"x_b.jpg","points":)" + places(content_limits::kMaxPlaces) +
           "}",
       "UNFAIR: cannot read"},
      {R"({"id":1,"name":"crowded","url1":"x_a.jpg","url2":"x_b.jpg","points":)" +
           places(content_limits::kMaxPlaces + 1) + "}",
       "UNFAIR: the game refuses this line: " + std::to_string(content_limits::kMaxPlaces + 1) + " places, more than " +
           most},
      {R"({"id":1,"name":")" + std::string(content_limits::kMaxTextBytes + 1, 'n') +
           R"(","url1":"x_a.jpg","url2":"x_b.jpg","points":[]})",
       "UNFAIR: the game refuses this line: name is longer than " + std::to_string(content_limits::kMaxTextBytes) +
           " bytes"},
      {R"({"id":1,"name":"wide","url1":"x_a.jpg","url2":"x_b.jpg","points":[]})" +
           std::string(content_limits::kMaxLineBytes, ' '),
       "UNFAIR: the game refuses this line: the line is longer than " + std::to_string(content_limits::kMaxLineBytes) +
           " bytes"},
  };
  for (const auto& c : limits) {
    ASSERT_TRUE(WriteFile(root / "levels.txt", c.line, error));
    const ToolRun run = RunTool({"audit", "--content", root.string()}, root);
    EXPECT_EQ(run.exitCode, 1) << c.says;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.says << "\n" << run.output;
  }

  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"audit"}, {"audit", "--content"}, {"audit", "--content", root.string(), "--colour", "red"}}) {
    EXPECT_EQ(RunTool(bad, root).exitCode, 2) << bad.size();
  }
}

}  // namespace
