// `tavrin-levelgen make` on real photographs (tests/tools/photos/SOURCES.md): the level it
// writes passes the audit and a check of its own here (every place at least 7 mm with a
// clear change, nothing changed outside the places), the difficulty sidecar matches the
// catalogue line, the same seed gives the same files, and pictures it cannot make fair are
// refused with the reason.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "audit.h"
#include "catalogue.h"
#include "colour.h"
#include "fairness.h"
#include "levelgen_run.h"
#include "picture.h"
#include "places.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace levelgen;

const fs::path kPhotos = fs::path(TAVRIN_SOURCE_DIR) / "tests/tools/photos";

// The check, independent of the audit's change map: plain per-pixel Delta E of the decoded
// pictures, averaged over 3 x 3 pixels so that compression noise does not count.
struct Check {
  std::vector<std::string> faults;
  int places = 0;
};

Check CheckLevel(const fs::path& dir, int id = 1) {
  Check out;
  std::vector<LevelEntry> levels;
  std::string error;
  if (!ReadLevels(ReadAll(dir / "levels.txt"), levels, error)) {
    out.faults.push_back("levels.txt: " + error);
    return out;
  }
  const auto found = std::find_if(levels.begin(), levels.end(), [&](const LevelEntry& l) { return l.id == id; });
  if (found == levels.end()) {
    out.faults.push_back("no level " + std::to_string(id));
    return out;
  }
  const LevelEntry& level = *found;
  const Picture a = LoadPicture(dir / "pictures" / level.url1, error);
  const Picture b = LoadPicture(dir / "pictures" / level.url2, error);
  if (a.Empty() || b.Empty() || a.width != b.width || a.height != b.height) {
    out.faults.push_back("pictures: " + error);
    return out;
  }
  const int w = a.width, h = a.height;
  const double perMm = PicturePixelsPerMm(w, h);
  std::vector<float> delta(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = a.At(x, y);
      const uint8_t* q = b.At(x, y);
      delta[static_cast<size_t>(y) * w + x] = DeltaE(ToLab(p[0], p[1], p[2]), ToLab(q[0], q[1], q[2]));
    }
  }
  std::vector<float> smooth(delta.size(), 0);
  for (int y = 1; y < h - 1; ++y) {
    for (int x = 1; x < w - 1; ++x) {
      float sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += delta[static_cast<size_t>(y + dy) * w + x + dx];
      smooth[static_cast<size_t>(y) * w + x] = sum / 9;
    }
  }
  out.places = static_cast<int>(level.places.size());
  if (out.places < 5 || out.places > 9) out.faults.push_back(std::to_string(out.places) + " places");
  const std::vector<int> labels = PlaceLabels(level.places, w, h);
  std::vector<double> count(level.places.size(), 0), sum(level.places.size(), 0), area(level.places.size(), 0);
  double outside = 0;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (labels[i] == -2) {
      out.faults.push_back("places overlap");
      return out;
    }
    if (labels[i] >= 0) area[static_cast<size_t>(labels[i])] += 1;
    if (smooth[i] < 10) continue;
    if (labels[i] >= 0) {
      count[static_cast<size_t>(labels[i])] += 1;
      sum[static_cast<size_t>(labels[i])] += smooth[i];
    } else {
      outside += 1;
    }
  }
  if (outside / (perMm * perMm) > 0.1)
    out.faults.push_back("changed outside the places: " + std::to_string(outside) + " px");
  for (size_t i = 0; i < level.places.size(); ++i) {
    const Place& p = level.places[i];
    const std::string at = "place " + std::to_string(i) + ": ";
    if (SmallerSide(p, w, h) / perMm < 7.0) out.faults.push_back(at + "under 7 mm");
    if (area[i] > 0.1 * w * h) out.faults.push_back(at + "over a tenth of the picture");
    if (count[i] / (perMm * perMm) < 2.0) out.faults.push_back(at + "too little changed");
    if (count[i] > 0 && sum[i] / count[i] < 15)
      out.faults.push_back(at + "too faint: " + std::to_string(sum[i] / count[i]));
  }
  return out;
}

ToolRun Make(const fs::path& photo, const fs::path& out, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args{"make", "--photo", photo.string(), "--out", out.string()};
  args.insert(args.end(), more.begin(), more.end());
  fs::create_directories(out);
  return RunTool(args, out);
}

// Three photographs made into one folder, one level each, then the first made again with
// another seed: it takes its own line's place, and the other levels stay.
TEST(LevelgenPhoto, MakesFairLevelsFromPhotographs) {
  TempDir tmp;
  struct Case {
    const char* photo;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {"rocket.jpg", {"--id", "1"}},
      {"coffee.jpg", {"--id", "2", "--places", "5", "--difficulty", "0.2"}},
      {"chelsea.png", {"--id", "3", "--places", "5", "--difficulty", "0.9", "--seed", "3"}},
      {"rocket.jpg", {"--id", "1", "--seed", "2"}},
  };
  const fs::path out = fs::path(tmp.path()) / "content";
  std::vector<std::string> firstLines;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.photo);
    const int id = std::stoi(c.options[1]);
    const ToolRun run = Make(kPhotos / c.photo, out, c.options);
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("made " + fs::path(c.photo).stem().string()), std::string::npos) << run.output;

    const Check check = CheckLevel(out, id);
    for (const std::string& fault : check.faults) ADD_FAILURE() << fault;

    // The sidecar: one record per level in the order of levels.txt, one per place in the
    // order of the line's points, each with the measures the estimate comes from.
    const std::vector<std::string> lines = [&] {
      std::vector<std::string> v;
      std::stringstream text(ReadAll(out / "difficulty.txt"));
      for (std::string line; std::getline(text, line);) v.push_back(line);
      return v;
    }();
    const size_t at = static_cast<size_t>(id - 1);
    ASSERT_GT(lines.size(), at);
    const nlohmann::json record = nlohmann::json::parse(lines[at]);
    EXPECT_EQ(record["id"], id);
    ASSERT_EQ(record["places"].size(), static_cast<size_t>(check.places));
    double mean = 0;
    for (const nlohmann::json& p : record["places"]) {
      EXPECT_GE(p["place_mm"].get<double>(), 7.0);
      EXPECT_GE(p["contrast_delta_e"].get<double>(), 15.0);
      for (const char* key : {"difficulty", "saliency", "clutter"}) {
        EXPECT_GE(p[key].get<double>(), 0.0) << key;
        EXPECT_LE(p[key].get<double>(), 1.0) << key;
      }
      mean += p["difficulty"].get<double>();
    }
    EXPECT_NEAR(record["difficulty"].get<double>(), mean / check.places, 0.01);
    EXPECT_TRUE(fs::exists(out / "review" / (fs::path(c.photo).stem().string() + ".png")));
    if (i == 0) firstLines = {ReadAll(out / "levels.txt")};
  }
  std::vector<LevelEntry> levels;
  std::string error;
  ASSERT_TRUE(ReadLevels(ReadAll(out / "levels.txt"), levels, error)) << error;
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_EQ(levels[0].id, 1);
  EXPECT_EQ(levels[1].name, "coffee");
  EXPECT_EQ(levels[2].name, "chelsea");
  EXPECT_NE(ReadAll(out / "levels.txt").substr(0, firstLines[0].size()), firstLines[0]);
  // The audit as a designer runs it, on the whole folder.
  const ToolRun audit = RunTool({"audit", "--content", out.string()}, out);
  EXPECT_EQ(audit.exitCode, 0) << audit.output;
  EXPECT_NE(audit.output.find("3 levels"), std::string::npos) << audit.output;
  // Another level under a name already taken is refused, and the folder left as it was.
  const std::string before = ReadAll(out / "levels.txt");
  const ToolRun clash = Make(kPhotos / "coffee.jpg", out, {"--id", "9"});
  EXPECT_EQ(clash.exitCode, 1);
  EXPECT_NE(clash.errors.find("already level 2"), std::string::npos) << clash.errors;
  EXPECT_EQ(ReadAll(out / "levels.txt"), before);
}

// The same photograph and seed give the same bytes whatever memory the program finds: each
// run fills fresh and freed memory with its own byte (glibc's MALLOC_PERTURB_), so a value
// read from memory nobody wrote shows as another level. (Rocket, seed 7, changed so when the
// holes were filled by OpenCV's shift map.)
TEST(LevelgenPhoto, SameSeedSameFiles) {
  TempDir tmp;
  const fs::path photo = kPhotos / "rocket.jpg";
  const fs::path dir = tmp.path();
  const std::vector<std::string> options{"--seed", "7", "--places", "5"};
  const auto make = [&](const std::string& out, const std::vector<std::string>& opts, const char* perturb) {
    fs::create_directories(dir / out);
    const ToolRun run = RunTool({"make", "--photo", photo.string(), "--out", (dir / out).string(), opts[0], opts[1],
                                 opts[2], opts[3]},
                                dir / out, {std::string("MALLOC_PERTURB_=") + perturb});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
  };
  const std::vector<const char*> perturb{"0", "165", "255"};
  for (size_t i = 0; i < perturb.size(); ++i) make(("run" + std::to_string(i)).c_str(), options, perturb[i]);
  make("other", {"--seed", "8", "--places", "5"}, "0");
  for (size_t i = 1; i < perturb.size(); ++i) {
    for (const char* file : {"levels.txt", "difficulty.txt", "pictures/rocketb.jpg"})
      EXPECT_TRUE(ReadAll(dir / "run0" / file) == ReadAll(dir / ("run" + std::to_string(i)) / file))
          << file << " differs with MALLOC_PERTURB_=" << perturb[i];
  }
  EXPECT_NE(ReadAll(dir / "run0/levels.txt"), ReadAll(dir / "other/levels.txt"));
}

// A part of a photograph is a level of its own, of that part's size, and a banner comes
// with it when asked; without mirrors none of its places is a mirror.
TEST(LevelgenPhoto, APartOfAPhotographWithItsBanner) {
  TempDir tmp;
  const fs::path out = fs::path(tmp.path()) / "part";
  const fs::path banner = fs::path(tmp.path()) / "banner.jpg";
  const ToolRun run = Make(kPhotos / "rocket.jpg", out,
                           {"--crop", "0,0.1,0.75,0.9", "--mirror", "no", "--banner", banner.string()});
  ASSERT_EQ(run.exitCode, 0) << run.errors << run.output;
  std::string error;
  const Picture a = LoadPicture(out / "pictures/rocketa.jpg", error);
  EXPECT_EQ(a.width, 480);  // 0.75 of 640
  EXPECT_EQ(a.height, 384);  // 0.9 of 427
  const Picture b = LoadPicture(banner, error);
  EXPECT_EQ(b.width, 900);
  EXPECT_EQ(b.height, 300);
  const std::string records = ReadAll(out / "difficulty.txt");
  EXPECT_EQ(records.find("\"mirror\""), std::string::npos) << records;
  EXPECT_NE(records.find("\"edit\""), std::string::npos) << records;
}

// A black-and-white photograph stays black and white: its changes are in lightness only.
TEST(LevelgenPhoto, BlackAndWhiteStaysSo) {
  TempDir tmp;
  std::string error;
  Picture grey = LoadPicture(kPhotos / "rocket.jpg", error);
  ASSERT_FALSE(grey.Empty()) << error;
  for (size_t i = 0; i < grey.rgb.size(); i += 3) {
    const uint8_t v = static_cast<uint8_t>((grey.rgb[i] + grey.rgb[i + 1] + grey.rgb[i + 2]) / 3);
    grey.rgb[i] = grey.rgb[i + 1] = grey.rgb[i + 2] = v;
  }
  const fs::path photo = fs::path(tmp.path()) / "grey.png";
  ASSERT_TRUE(SavePicture(photo, grey, error)) << error;
  const fs::path out = fs::path(tmp.path()) / "out";
  const ToolRun run = Make(photo, out);
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
  for (const std::string& fault : CheckLevel(out).faults) ADD_FAILURE() << fault;
  const Picture b = LoadPicture(out / "pictures/greyb.jpg", error);
  ASSERT_FALSE(b.Empty()) << error;
  int tinted = 0;
  for (size_t i = 0; i < b.rgb.size(); i += 3) {
    const int lo = std::min({b.rgb[i], b.rgb[i + 1], b.rgb[i + 2]});
    const int hi = std::max({b.rgb[i], b.rgb[i + 1], b.rgb[i + 2]});
    tinted += hi - lo > 8;
  }
  EXPECT_EQ(tinted, 0);
}

// A quarter turn clockwise, and a mirror left to right: what a camera held otherwise stores.
Picture TurnClockwise(const Picture& p) {
  Picture out{p.height, p.width, std::vector<uint8_t>(p.rgb.size())};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) std::copy_n(p.At(x, y), 3, out.At(p.height - 1 - y, x));
  return out;
}

Picture MirrorLeftRight(const Picture& p) {
  Picture out = p;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) std::copy_n(p.At(x, y), 3, out.At(p.width - 1 - x, y));
  return out;
}

// JPEG bytes with an EXIF segment right after the start marker holding `orientation`, in the
// byte order of Intel ("II") or Motorola ("MM") cameras.
std::vector<uint8_t> WithExifOrientation(const std::vector<uint8_t>& jpeg, int orientation, bool intel) {
  const auto u16 = [&](unsigned v) {
    return intel ? std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)} : std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)};
  };
  std::vector<uint8_t> tiff = intel ? std::vector<uint8_t>{'I', 'I'} : std::vector<uint8_t>{'M', 'M'};
  const auto add = [&](const std::vector<uint8_t>& v) { tiff.insert(tiff.end(), v.begin(), v.end()); };
  add(u16(42));
  add(intel ? std::vector<uint8_t>{8, 0, 0, 0} : std::vector<uint8_t>{0, 0, 0, 8});  // the first IFD
  add(u16(2));  // two entries: a resolution unit first, then the orientation
  add(u16(0x0128)), add(u16(3)), add(intel ? std::vector<uint8_t>{1, 0, 0, 0} : std::vector<uint8_t>{0, 0, 0, 1});
  add(u16(2)), add(u16(0));
  add(u16(0x0112)), add(u16(3)), add(intel ? std::vector<uint8_t>{1, 0, 0, 0} : std::vector<uint8_t>{0, 0, 0, 1});
  add(u16(static_cast<unsigned>(orientation))), add(u16(0));
  add({0, 0, 0, 0});  // no next IFD
  std::vector<uint8_t> segment{0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  segment[2] = uint8_t((segment.size() - 2) >> 8);
  segment[3] = uint8_t(segment.size() - 2);
  std::vector<uint8_t> out;
  out.reserve(jpeg.size() + segment.size());
  out.push_back(jpeg[0]), out.push_back(jpeg[1]);  // the start marker
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

double MeanDifference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  return sum / static_cast<double>(a.rgb.size());
}

// A phone photograph stored sideways or mirrored, with the EXIF orientation that says so,
// is read upright, in either byte order; a broken EXIF segment leaves it as stored.
TEST(LevelgenPhoto, ReadsPhotographsUprightByTheirExifOrientation) {
  TempDir tmp;
  std::string error;
  const Picture upright = LoadPicture(kPhotos / "rocket.jpg", error);
  ASSERT_FALSE(upright.Empty()) << error;
  const auto turns = [](Picture p, int n) {
    for (int i = 0; i < n; ++i) p = TurnClockwise(p);
    return p;
  };
  // How each orientation's camera stored the upright picture.
  const std::vector<std::pair<int, Picture>> stored = {
      {1, upright},
      {2, MirrorLeftRight(upright)},
      {3, turns(upright, 2)},
      {4, turns(MirrorLeftRight(upright), 2)},
      {5, turns(MirrorLeftRight(upright), 3)},
      {6, turns(upright, 3)},
      {7, turns(MirrorLeftRight(upright), 1)},
      {8, turns(upright, 1)},
  };
  for (const auto& [orientation, picture] : stored) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const std::vector<uint8_t> jpeg = EncodeJpeg(picture.rgb, picture.width, picture.height, 95, error);
    const fs::path file = fs::path(tmp.path()) / ("o" + std::to_string(orientation) + ".jpg");
    ASSERT_TRUE(WriteFile(file, WithExifOrientation(jpeg, orientation, orientation % 2 == 0), error)) << error;
    const Picture read = LoadPhoto(file, error);
    EXPECT_EQ(read.width, upright.width);
    EXPECT_EQ(read.height, upright.height);
    EXPECT_LT(MeanDifference(read, upright), 3.0);
  }
  // A segment cut short, or an orientation that is none of the eight: as stored.
  const Picture sideways = turns(upright, 3);
  std::vector<uint8_t> jpeg = WithExifOrientation(EncodeJpeg(sideways.rgb, sideways.width, sideways.height, 95, error), 6, true);
  std::vector<uint8_t> cut = jpeg;
  cut[3] = 20;  // the segment's length now ends inside the IFD
  EXPECT_EQ(JpegOrientation(cut), 1);
  EXPECT_EQ(JpegOrientation(WithExifOrientation(EncodeJpeg(sideways.rgb, sideways.width, sideways.height, 95, error), 9, false)), 1);
  EXPECT_EQ(JpegOrientation(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 12)), 1);

  // make takes the photograph upright: its first picture is the upright photograph's.
  const fs::path file = fs::path(tmp.path()) / "sideways.jpg";
  ASSERT_TRUE(WriteFile(file, jpeg, error)) << error;
  const fs::path out = fs::path(tmp.path()) / "out";
  const ToolRun run = Make(file, out, {"--places", "5"});
  ASSERT_EQ(run.exitCode, 0) << run.errors << run.output;
  const Picture a = LoadPicture(out / "pictures/sidewaysa.jpg", error);
  EXPECT_EQ(a.width, upright.width);
  EXPECT_EQ(a.height, upright.height);
  EXPECT_LT(MeanDifference(a, upright), 3.0);
}

// Pictures it cannot make fair, and mistakes on the command line: a clear reason, nothing
// written.
TEST(LevelgenPhoto, RefusesWithTheReason) {
  TempDir tmp;
  std::string error;
  Picture flat{800, 600, std::vector<uint8_t>(800 * 600 * 3, 0)};
  for (size_t i = 0; i < flat.rgb.size(); i += 3) {
    flat.rgb[i] = 90;
    flat.rgb[i + 1] = 140;
    flat.rgb[i + 2] = 200;
  }
  ASSERT_TRUE(SavePicture(fs::path(tmp.path()) / "flat.png", flat, error)) << error;
  // A real photograph, but a thumbnail of it.
  const Picture rocket = LoadPicture(kPhotos / "rocket.jpg", error);
  Picture tiny{200, 150, std::vector<uint8_t>(200 * 150 * 3)};
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x)
      for (int c = 0; c < 3; ++c) tiny.At(x, y)[c] = rocket.At(x * 3, y * 2)[c];
  ASSERT_TRUE(SavePicture(fs::path(tmp.path()) / "tiny.png", tiny, error)) << error;

  struct Case {
    std::string name;
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  };
  const std::string photo = (kPhotos / "rocket.jpg").string();
  const std::vector<Case> cases = {
      {"flat", {"--photo", (fs::path(tmp.path()) / "flat.png").string()}, 1, "refused: too flat"},
      {"tiny", {"--photo", (fs::path(tmp.path()) / "tiny.png").string()}, 1, "refused: too small: 200 x 150"},
      {"missing", {"--photo", (fs::path(tmp.path()) / "none.jpg").string()}, 1, "cannot read"},
      {"too many places", {"--photo", photo, "--places", "12"}, 2, "bad value for --places"},
      {"difficulty", {"--photo", photo, "--difficulty", "2"}, 2, "bad value for --difficulty"},
      {"name with a folder", {"--photo", photo, "--name", "../x"}, 2, "bad value for --name"},
      {"crop past the edge", {"--photo", photo, "--crop", "0.5,0,0.6,0.5"}, 2, "bad value for --crop"},
      {"crop of three numbers", {"--photo", photo, "--crop", "0,0,0.5"}, 2, "bad value for --crop"},
      {"crop too thin", {"--photo", photo, "--crop", "0,0,0.01,1"}, 2, "bad value for --crop"},
      {"crop too small to play", {"--photo", photo, "--crop", "0,0,0.4,0.4"}, 1, "refused: too small: 256 x 171"},
      {"mirror", {"--photo", photo, "--mirror", "yes"}, 2, "bad value for --mirror"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = fs::path(tmp.path()) / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    std::vector<std::string> args{"make", "--out", out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunTool(args, out);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(out / "levels.txt"));
  }
}

// A survey over a folder of photographs, run by hand for the figures in docs/levelgen.md:
// TAVRIN_PHOTO_SURVEY=DIR ctest -R LevelgenPhoto.Survey -V. Skipped without it.
TEST(LevelgenPhoto, Survey) {
  const char* folder = std::getenv("TAVRIN_PHOTO_SURVEY");
  if (folder == nullptr) GTEST_SKIP() << "TAVRIN_PHOTO_SURVEY not set";
  TempDir tmp;
  int total = 0, fair = 0, firstTry = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    ++total;
    const fs::path out = fs::path(tmp.path()) / entry.path().stem();
    const ToolRun run = Make(entry.path(), out);
    const Check check = run.exitCode == 0 ? CheckLevel(out) : Check{{"make failed"}, 0};
    const bool ok = check.faults.empty();
    const bool first =
        ok && run.output.find(" 1 audit round(s), 0 place(s) made again") != std::string::npos && check.places == 7;
    fair += ok;
    firstTry += first;
    const std::string said = run.exitCode == 0 ? run.output.substr(run.output.rfind("\nmade ") + 1) : run.errors;
    std::printf("%-28s %s %s", entry.path().filename().c_str(), ok ? (first ? "first-try" : "fair     ") : "NOT FAIR ",
                said.c_str());
    for (const std::string& f : check.faults) std::printf("    %s\n", f.c_str());
  }
  std::printf("%d photographs: %d fair, %d fair at the first try with 7 places\n", total, fair, firstTry);
}

}  // namespace
