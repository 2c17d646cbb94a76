// The make command: one level from one photograph. Writes the two pictures, the catalogue
// line, the difficulty estimate beside it and a review picture, then audits what it wrote.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "audit.h"
#include "catalogue.h"
#include "commands.h"
#include "difficulty.h"
#include "photo.h"
#include "review.h"

namespace {

using namespace levelgen;

// Goes to stdout for --help and to stderr after a bad option. The ranges named here are enforced
// in ParseOptions, so the two must change together.
constexpr const char* kUsage =
    "usage: tavrin-levelgen make --photo FILE --out DIR [--places 7] [--difficulty 0.5] [--seed N]\n"
    "                            [--name NAME] [--id 1] [--category 1] [--width 1024 --height 768]\n"
    "  --photo FILE      a JPEG or PNG photograph, any size (big ones are scaled down)\n"
    "  --out DIR         where pictures/, levels.txt, difficulty.txt and review/ go (a level is\n"
    "                    added to the levels already there, or replaces the one of its id)\n"
    "  --places N        differences, 5 to 9 (default 7)\n"
    "  --difficulty D    0 easiest to 1 hardest (default 0.5)\n"
    "  --seed N          same photograph and seed, same files (default 1)\n"
    "  --name NAME       the level's name (default: the photograph's file name)\n"
    "  --id N            the level's id (default 1)\n"
    "  --category N      its category_id (default 1)\n"
    "  --width W         largest picture width, 320 to 4096 (default 1024)\n"
    "  --height H        largest picture height, 240 to 4096 (default 768)\n"
    "  --crop X,Y,W,H    use only this part of the photograph: left, top, width and height as\n"
    "                    fractions of it (default: all of it)\n"
    "  --mirror auto|no  no: never mirror (default auto: in about one level in five)\n"
    "  --banner FILE     also write a 900 x 300 banner of the picture (JPEG), for a category\n";

// Filled by ParseOptions. An empty `banner` means none was asked for, and the four crop numbers
// count only when `crop` is set.
struct Options {
  std::filesystem::path photo;
  std::filesystem::path out;
  PhotoOptions make;
  std::string name;
  int id = 1;
  int category = 1;
  bool crop = false;
  double cropX = 0, cropY = 0, cropW = 1, cropH = 1;
  std::filesystem::path banner;
};

// "X,Y,W,H" as fractions of the photograph: a part of it with some area, inside it.
bool ParseCrop(const std::string& value, Options& o) {
  double v[4];
  const char* p = value.c_str();
  for (int k = 0; k < 4; ++k) {
    char* end = nullptr;
    v[k] = std::strtod(p, &end);
    // No number at this spot leaves `end` at `p`. Infinity and NaN are refused here because a NaN
    // would pass every comparison in the range check below.
    if (end == p || !std::isfinite(v[k])) return false;
    p = end;
    if (k < 3) {
      if (*p != ',') return false;
      ++p;
    }
  }
  if (*p != '\0') return false;
  // Each side must be more than 0.05 of the photograph. The 1e-9 allows for fractions that add up
  // to 1 on paper but land a hair above it as doubles. Options is written only after this check,
  // so a refused crop changes nothing.
  if (v[0] < 0 || v[1] < 0 || v[2] <= 0.05 || v[3] <= 0.05 || v[0] + v[2] > 1 + 1e-9 || v[1] + v[3] > 1 + 1e-9)
    return false;
  o.crop = true;
  o.cropX = v[0];
  o.cropY = v[1];
  o.cropW = v[2];
  o.cropH = v[3];
  return true;
}

// The part of the photograph the crop names, whole pixels.
Picture Cropped(const Picture& photo, const Options& o) {
  // Both edges are rounded, not the size, so two crops that meet at a fraction share the same
  // pixel edge. For a width of 1001, a crop from 0.25 with width 0.5 runs from 250 to 751, 501
  // pixels. The limits on x1 and y1 keep the copy inside the photograph.
  const int x0 = static_cast<int>(std::lround(o.cropX * photo.width));
  const int y0 = static_cast<int>(std::lround(o.cropY * photo.height));
  const int x1 = std::min(photo.width, static_cast<int>(std::lround((o.cropX + o.cropW) * photo.width)));
  const int y1 = std::min(photo.height, static_cast<int>(std::lround((o.cropY + o.cropH) * photo.height)));
  Picture out;
  // A tiny photograph can round to no pixels at all; the result is then an empty picture.
  out.width = std::max(0, x1 - x0);
  out.height = std::max(0, y1 - y0);
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    std::copy_n(photo.At(x0, y0 + y), static_cast<size_t>(out.width) * 3,
                out.rgb.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * out.width * 3));
  }
  return out;
}

// A category banner: the middle of the picture that fills 900 x 300 when scaled to cover it.
Picture Banner(const Picture& a) {
  constexpr int kW = 900, kH = 300;
  // The larger of the two ratios makes the scaled picture cover the banner both ways, and the
  // excess is cut evenly from both sides. A 1024 x 768 picture scales by 0.879 to 900 x 675, so
  // 187.5 scaled rows go at the top and as many at the bottom, leaving source rows 213 to 554.
  const double scale = std::max(kW / static_cast<double>(a.width), kH / static_cast<double>(a.height));
  Picture out;
  out.width = kW;
  out.height = kH;
  out.rgb.resize(static_cast<size_t>(kW) * kH * 3);
  const double offX = (a.width * scale - kW) / 2, offY = (a.height * scale - kH) / 2;
  for (int y = 0; y < kH; ++y) {
    // Maps the centre of the banner pixel back to the one source pixel under it, without
    // averaging. The clamp catches rounding at the edges.
    const int sy = std::clamp(static_cast<int>((y + offY + 0.5) / scale), 0, a.height - 1);
    for (int x = 0; x < kW; ++x) {
      const int sx = std::clamp(static_cast<int>((x + offX + 0.5) / scale), 0, a.width - 1);
      std::copy_n(a.At(sx, sy), 3, out.rgb.begin() + (static_cast<std::ptrdiff_t>(y) * kW + x) * 3);
    }
  }
  return out;
}

// A level name from a file name: letters, digits, '_' and '-' kept, the rest '_'.
std::string NameOf(const std::filesystem::path& photo) {
  std::string name;
  // The stem drops the folder and the last extension, so "my cow.v2.jpg" becomes "my_cow_v2". The
  // loop works on bytes: a letter stored as two bytes turns into two underscores.
  for (const char c : photo.stem().string()) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    name += plain ? c : '_';
  }
  return name.empty() ? "photo" : name;
}

// Starts at 1 because argv[0] is the command word. Returns false with `error` set for a bad line.
// With --help it returns true at once, before the required options are checked, so the caller must
// look at `help` before using the options.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error, bool& help) {
  help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--help" || name == "-h") {
      help = true;
      return true;
    }
    if (i + 1 >= argc) {
      error = std::string(name) + " needs a value";
      return false;
    }
    const std::string value = argv[++i];
    bool ok = true;
    if (name == "--photo") {
      o.photo = value;
      ok = !value.empty();
    } else if (name == "--out") {
      o.out = value;
      ok = !value.empty();
    } else if (name == "--places") {
      ok = ParseNumber(value, 5, 9, o.make.places);
    } else if (name == "--difficulty") {
      char* end = nullptr;
      const double d = std::strtod(value.c_str(), &end);
      // The whole value has to be the number, so "0.5x" is refused. A NaN fails both comparisons
      // and is refused too.
      ok = !value.empty() && end == value.c_str() + value.size() && d >= 0 && d <= 1;
      if (ok) o.make.difficulty = d;
    } else if (name == "--seed") {
      ok = ParseNumber<uint64_t>(value, 0, UINT64_MAX, o.make.seed);
    } else if (name == "--name") {
      o.name = value;
      // Tested with the ending it will carry, because the name becomes the picture files' names in
      // MakeCommand.
      ok = PlainFileName(value + "a.jpg") && value.size() <= 200;
    } else if (name == "--id") {
      ok = ParseNumber(value, 1, 1 << 30, o.id);
    } else if (name == "--category") {
      ok = ParseNumber(value, 1, 1 << 30, o.category);
    } else if (name == "--width") {
      ok = ParseNumber(value, 320, 4096, o.make.maxWidth);
    } else if (name == "--height") {
      ok = ParseNumber(value, 240, 4096, o.make.maxHeight);
    } else if (name == "--crop") {
      ok = ParseCrop(value, o);
    } else if (name == "--mirror") {
      ok = value == "auto" || value == "no";
      o.make.allowMirror = value == "auto";
    } else if (name == "--banner") {
      o.banner = value;
      ok = !value.empty();
    } else {
      error = "unknown option " + std::string(name);
      return false;
    }
    if (!ok) {
      error = "bad value for " + std::string(name) + ": \"" + value + "\"";
      return false;
    }
  }
  // Checked after the loop, since the options may come in any order. The default name waits for
  // the same reason: it needs the final --photo.
  if (o.photo.empty()) {
    error = "--photo FILE is required";
    return false;
  }
  if (o.out.empty()) {
    error = "--out DIR is required";
    return false;
  }
  if (o.name.empty()) o.name = NameOf(o.photo);
  return true;
}

// Returns the exit code 1, so that callers can report and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "tavrin-levelgen make: %s\n", message.c_str());
  return 1;
}


// A newline at the end gives one more, empty line: "a\n" becomes "a" and "". Empty text gives no
// lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from <= text.size() && !text.empty()) {
    const size_t end = std::min(text.find('\n', from), text.size());
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// A file that cannot be opened reads as empty text. Binary mode keeps the line endings as they are
// in the file.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder's levels and difficulty lines with this level in them: in the place of a level
// of the same id, or after the others. Refuses files it cannot read (so nothing there is
// lost) and a name another level already has (its pictures would be overwritten).
bool Merge(const std::filesystem::path& dir, const LevelEntry& entry, const std::string& line,
           const std::string& difficulty, std::vector<std::string>& levelLines,
           std::vector<std::string>& difficultyLines, std::string& error) {
  const std::filesystem::path levelsPath = dir / "levels.txt", difficultyPath = dir / "difficulty.txt";
  bool placed = false;
  if (std::filesystem::exists(levelsPath)) {
    const std::string text = ReadText(levelsPath);
    std::vector<LevelEntry> levels;
    if (!ReadLevels(text, levels, error)) {
      error = levelsPath.string() + " is there but cannot be read (" + error + "); left as it is";
      return false;
    }
    const std::vector<std::string> lines = SplitLines(text);
    // Pairs each parsed level with the text line at the same index, so ReadLevels must give one
    // entry per line, in order. The old text is carried over as it stands, not written anew from
    // the parsed entry.
    for (size_t i = 0; i < levels.size() && i < lines.size(); ++i) {
      // The id is tested before the name, so a level can be made again under its own name. With
      // ids 1, 2 and 3 present, making 2 replaces the second line and making 4 adds a fourth.
      if (levels[i].id == entry.id) {
        levelLines.push_back(line);
        placed = true;
      } else if (levels[i].name == entry.name) {
        error = "the name " + entry.name + " is already level " + std::to_string(levels[i].id) + " in " +
                levelsPath.string() + "; give another --name or its --id";
        return false;
      } else {
        levelLines.push_back(lines[i]);
      }
    }
  }
  if (!placed) levelLines.push_back(line);
  // Starts afresh for the second file, which may lack this level even when levels.txt has it.
  placed = false;
  if (std::filesystem::exists(difficultyPath)) {
    for (const std::string& old : SplitLines(ReadText(difficultyPath))) {
      // The false turns exceptions off: a bad line comes back as a discarded value. The test for
      // "id" has to precede record["id"], because reading a missing key of a const object is
      // undefined.
      const nlohmann::json record = nlohmann::json::parse(old, nullptr, false);
      if (record.is_discarded() || !record.is_object() || !record.contains("id")) {
        error = difficultyPath.string() + " has a line that is not a level's record; left as it is";
        return false;
      }
      if (record["id"] == entry.id) {
        difficultyLines.push_back(difficulty);
        placed = true;
      } else {
        difficultyLines.push_back(old);
      }
    }
  }
  if (!placed) difficultyLines.push_back(difficulty);
  return true;
}

}  // namespace

// Returns 0 for a level the audit finds fair, 2 for bad options and 1 for any other failure, an
// unfair level included. The level is made and held against the game's limits before any folder is
// created, so a refused photograph leaves the output folder untouched.
int levelgen::MakeCommand(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  Options o;
  std::string error;
  bool help = false;
  if (!ParseOptions(argc, argv, o, error, help)) {
    std::fprintf(stderr, "tavrin-levelgen make: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Picture photo = LoadPhoto(o.photo, error);
  if (photo.Empty()) return Fail("cannot read " + o.photo.string() + ": " + error);
  // Replaces the photograph, so the size printed at the end is that of the cropped part.
  if (o.crop) photo = Cropped(photo, o);
  PhotoLevel level;
  if (!MakePhotoLevel(photo, o.make, level, error)) return Fail(o.photo.string() + ": refused: " + error);

  LevelEntry entry;
  entry.id = o.id;
  entry.categoryId = o.category;
  entry.name = o.name;
  entry.url1 = o.name + "a.jpg";
  entry.url2 = o.name + "b.jpg";
  std::vector<std::string> edits;
  std::vector<PlaceDifficulty> estimates;
  // The three lists stay in step: index k is the same place in the entry, the edits and the
  // estimates, which DifficultyLine takes together.
  for (const PhotoPlace& p : level.places) {
    entry.places.push_back(p.place);
    edits.push_back(p.edit);
    estimates.push_back(p.estimate);
  }
  const std::string line = LevelLine(entry, level.a.width, level.a.height);
  if (const std::string beyond = BeyondGameLimits(entry, line.size()); !beyond.empty())
    return Fail("the game would refuse the level: " + beyond);

  const std::filesystem::path pictures = o.out / "pictures";
  const std::filesystem::path review = o.out / "review";
  std::error_code ec;
  std::filesystem::create_directories(pictures, ec);
  // Skipped after a failure, so that the second call does not overwrite the first one's error.
  if (!ec) std::filesystem::create_directories(review, ec);
  if (ec) return Fail("cannot create folders in " + o.out.string() + ": " + ec.message());
  // Makes into the same folder take turns; each adds its level to the files already there.
  const FileLock lock(o.out);
  // The lock object lives until the function returns, spanning the merge, the writes and the
  // audit. Merge must not move above it: two makes reading the same old list would each write it
  // back without the other's level.
  if (!lock.Held()) return Fail(lock.error());
  std::vector<std::string> levelLines, difficultyLines;
  if (!Merge(o.out, entry, line, DifficultyLine(entry, edits, estimates), levelLines, difficultyLines, error)) return Fail(error);
  std::vector<Place> places = entry.places;
  // The first failure stops the chain, and files written before it stay. The pictures go first, so
  // levels.txt does not name this level's pictures before they are there.
  if (!WriteFile(pictures / entry.url1, level.jpegA, error) || !WriteFile(pictures / entry.url2, level.jpegB, error) ||
      !WriteFile(o.out / "levels.txt", JoinLines(levelLines), error) ||
      !WriteFile(o.out / "difficulty.txt", JoinLines(difficultyLines), error) ||
      !SavePicture(review / (o.name + ".png"), ReviewPicture(level.a, level.b, places), error) ||
      (!o.banner.empty() && !SavePicture(o.banner, Banner(level.a), error))) {
    return Fail(error);
  }

  // The audit on what was written, as a designer would run it.
  std::vector<AuditRow> rows;
  const FairnessRule rule;
  // Reads the whole catalogue back from disk, so the table also lists the levels that were already
  // in the folder.
  if (!AuditCatalogue(o.out / "levels.txt", pictures, rule, rows, error)) return Fail(error);
  std::fputs(AuditTable(rows, rule).c_str(), stdout);
  std::map<std::string, int> editCounts;
  for (const PhotoPlace& p : level.places) ++editCounts[p.edit];
  std::string kinds;
  // The map is sorted, so the kinds of edit appear in alphabetical order with their counts,
  // separated by commas.
  for (const auto& [edit, count] : editCounts) kinds += (kinds.empty() ? "" : ", ") + edit + " " + std::to_string(count);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "made %s from %s (%d x %d as %d x %d): %zu places (%s), difficulty %.2f (hardest %.2f), %d regions, "
      "%d audit round(s), %d place(s) made again, %.2f s\n",
      o.name.c_str(), o.photo.string().c_str(), photo.width, photo.height, level.a.width, level.a.height,
      level.places.size(), kinds.c_str(), level.difficulty, level.hardest, level.regions, level.rounds, level.replaced,
      seconds);
  // Notes go to stderr, which leaves the table and the summary alone on stdout.
  for (const std::string& note : level.notes) std::fprintf(stderr, "tavrin-levelgen make: note: %s\n", note.c_str());
  // Starts false, so a level that is absent from the audit's rows counts as unfair. Only the row
  // with this id decides; an older unfair level shows in the table but does not fail this run.
  bool fair = false;
  for (const AuditRow& row : rows) {
    if (row.level.id == entry.id) fair = row.Fair();
  }
  // The files stay in the folder after this failure, so the level and its review picture can be
  // looked at.
  if (!fair) return Fail("the audit found the level unfair (see the table)");
  return 0;
}
