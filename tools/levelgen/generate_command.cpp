// The generator command: draws the sample levels (picture pairs with differences), the
// category banners and the two catalogue assets that list them.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "catalogue.h"
#include "commands.h"
#include "difficulty.h"
#include "level.h"
#include "picture.h"
#include "random.h"
#include "themes.h"

namespace {

using namespace levelgen;

// Draws a whole sample catalogue from one command line. After the options and themes are checked
// and the folders made, each category gets its banner, then all its levels are drawn in memory,
// decoded again, estimated, sorted by difficulty and only then named and written. The catalogue
// lines gather in vectors and become text files after the last category, so a failure on the way
// can leave pictures without the lists that name them. Level ids and the tally of object kinds run
// on across categories.
constexpr int kBannerWidth = 900;
constexpr int kBannerHeight = 300;

// Every field but `out` starts with the default that kUsage states, so the two have to change
// together.
struct Options {
  std::filesystem::path out;
  uint64_t seed = 1;
  int categories = 4;
  int levels = 8;
  int width = 1024;
  int height = 768;
};

// The ranges printed here repeat the limits that ParseOptions passes to ParseNumber; a change to
// one needs the other.
constexpr const char* kUsage =
    "usage: tavrin-levelgen --out DIR [--seed N] [--categories 4] [--levels 8] [--width 1024 --height 768]\n"
    "       tavrin-levelgen audit --content DIR     (measure a catalogue's places; --help for more)\n"
    "       tavrin-levelgen detect --a A --b B     (find the places of a picture pair; --help for more)\n"
    "       tavrin-levelgen make --photo F --out D (a level from a photograph; --help for more)\n"
    "  --out DIR         where pictures/, Banners/, categories.txt, levels.txt and difficulty.txt go\n"
    "  --seed N          same seed, same files (default 1)\n"
    "  --categories N    number of categories, 1 to 64 (default 4)\n"
    "  --levels N        levels per category, 1 to 200 (default 8)\n"
    "  --width W         picture width in pixels, 320 to 4096 (default 1024)\n"
    "  --height H        picture height in pixels, 240 to 4096 (default 768)\n";

// Fills `options` from the command line; on a mistake returns false with the message.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error, bool& help) {
  help = false;
  bool haveOut = false;
  // Options come in pairs of name and value, and the body moves `i` on once more for the value.
  // Index 0 is skipped.
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    // Help ends parsing at once, so it works without --out and nothing after it is checked. A
    // mistake before it is still reported first.
    if (name == "--help" || name == "-h") {
      help = true;
      return true;
    }
    // Tested before the name is looked up, so an unknown option at the very end is reported as
    // needing a value.
    if (i + 1 >= argc) {
      error = std::string(name) + " needs a value";
      return false;
    }
    // Whatever follows is taken as the value, even if it begins with dashes.
    const std::string_view value = argv[++i];
    bool ok = true;
    if (name == "--out") {
      ok = !value.empty();
      options.out = std::filesystem::path(value);
      haveOut = true;
    } else if (name == "--seed") {
      // The full 64-bit range is accepted, zero included.
      ok = ParseNumber<uint64_t>(value, 0, UINT64_MAX, options.seed);
    } else if (name == "--categories") {
      ok = ParseNumber(value, 1, 64, options.categories);
    } else if (name == "--levels") {
      ok = ParseNumber(value, 1, 200, options.levels);
    } else if (name == "--width") {
      ok = ParseNumber(value, 320, 4096, options.width);
    } else if (name == "--height") {
      ok = ParseNumber(value, 240, 4096, options.height);
    } else {
      error = "unknown option " + std::string(name);
      return false;
    }
    if (!ok) {
      error = "bad value for " + std::string(name) + ": \"" + std::string(value) + "\"";
      return false;
    }
  }
  // Checked after the loop so that --out may stand anywhere on the command line.
  if (!haveOut) {
    error = "--out DIR is required";
    return false;
  }
  return true;
}

// Returns 1 for a failure during the work; a mistake on the command line returns 2 instead and
// prints the usage as well.
int Fail(const std::string& message) {
  std::fprintf(stderr, "tavrin-levelgen: %s\n", message.c_str());
  return 1;
}

// Pads but never cuts: 7 gives "07", 12 gives "12" and 100 gives "100". With 100 levels or more
// the names therefore no longer sort as text in play order.
std::string TwoDigits(int n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

}  // namespace

int levelgen::GenerateCommand(int argc, char** argv) {
  Options options;
  std::string error;
  bool help = false;
  if (!ParseOptions(argc, argv, options, error, help)) {
    std::fprintf(stderr, "tavrin-levelgen: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Runs before any folder is made, so a fault in the themes leaves the disk untouched.
  if (const std::string bad = CheckThemes(); !bad.empty()) return Fail(bad);

  const std::filesystem::path pictures = options.out / "pictures";
  const std::filesystem::path banners = options.out / "Banners";
  std::error_code ec;
  // The error_code form reports a failure without throwing. The second call is made only if the
  // first went well, since it would otherwise overwrite the first one's error.
  std::filesystem::create_directories(pictures, ec);
  if (!ec) std::filesystem::create_directories(banners, ec);
  if (ec) return Fail("cannot create folders in " + options.out.string() + ": " + ec.message());

  const std::vector<Theme>& themes = AllThemes();
  std::vector<std::string> categoryLines;
  std::vector<std::string> levelLines;
  std::vector<std::string> difficultyLines;
  // Tallies over all categories for the closing summary: one keyed by change and object together,
  // the other by the change alone.
  std::map<std::string, int> hardestFinds, hardestChanges;
  int levelId = 0;
  int placeCount = 0;
  KindUsage usage;
  for (int c = 0; c < options.categories; ++c) {
    // Themes are used again from the start when there are more categories than themes. With five
    // themes, c = 7 takes theme 2 in round 1, and its name gets a "2" at the end, which keeps its
    // files apart from those of the first round.
    const Theme& theme = themes[static_cast<size_t>(c) % themes.size()];
    const int round = c / static_cast<int>(themes.size());
    const std::string base = round == 0 ? theme.name : theme.name + std::to_string(round + 1);

    // The third figure is 0 for the first two categories, then 10, 20, 30 and so on: c = 3 gives
    // (3 - 1) * 10 = 20.
    CategoryEntry category{c + 1, base, c < 2 ? 0 : (c - 1) * 10};
    std::vector<uint8_t> banner;
    // The seed mixes the category with a constant in the position where levels put their own
    // number, so the banner does not depend on how many levels are asked for. The file is written
    // only if the drawing succeeded.
    if (!MakeBanner(theme, MixSeed(options.seed, static_cast<uint64_t>(c), 0xBA11E5), kBannerWidth, kBannerHeight,
                    banner, error) ||
        !WriteFile(banners / (base + ".jpg"), banner, error)) {
      return Fail("banner " + base + ": " + error);
    }
    // Stored before the limit check because the check takes the length of the finished line.
    categoryLines.push_back(CategoryLine(category));
    if (const std::string beyond = BeyondGameLimits(category, categoryLines.back().size()); !beyond.empty())
      return Fail("category " + base + ": the game would refuse it: " + beyond);

    // The levels of a category are drawn first, then put in play order by their estimated
    // difficulty, easiest first, and named and numbered in that order.
    struct Drawn {
      // Sorting moves a level and its figures together: estimates[k] belongs to differences[k],
      // and the code below relies on that shared index.
      Level level;
      std::vector<PlaceDifficulty> estimates;
      double difficulty = 0;
    };
    std::vector<Drawn> drawn(static_cast<size_t>(options.levels));
    for (int l = 0; l < options.levels; ++l) {
      Drawn& d = drawn[static_cast<size_t>(l)];
      // Made from the run's seed, the category and the drawing position, not from the play order,
      // which is not known yet.
      const uint64_t seed = MixSeed(options.seed, static_cast<uint64_t>(c), static_cast<uint64_t>(l) + 1);
      // A mirror in at most one level in five.
      const bool allowMirror = (l + 1) % 5 == 0;
      // `usage` is handed from level to level through the whole run. The number in a failure
      // message is the drawing position, which may differ from the number in the final file name.
      if (!MakeLevel(theme, seed, options.width, options.height, usage, d.level, error, allowMirror)) {
        return Fail("level " + base + " #" + std::to_string(l + 1) + ": " + error);
      }
      // The estimate is made on the decoded JPEG bytes, the same ones written to disk, so it
      // includes what compression does to the pictures.
      const Picture a = DecodePicture(d.level.jpegA, error);
      // If the first picture fails, the second is left empty rather than decoded, so `error` keeps
      // the first one's reason and the single test of `b` below covers both.
      const Picture b = a.Empty() ? Picture{} : DecodePicture(d.level.jpegB, error);
      std::vector<Place> places;
      for (const Difference& diff : d.level.differences) places.push_back(diff.place);
      if (b.Empty() || !EstimatePlaces(a, b, places, d.estimates, error)) {
        return Fail("level " + base + " #" + std::to_string(l + 1) + ": " + error);
      }
      d.difficulty = LevelDifficulty(d.estimates);
    }
    // A stable sort keeps levels of equal difficulty in drawing order, so the numbering stays the
    // same from run to run.
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const Drawn& x, const Drawn& y) { return x.difficulty < y.difficulty; });

    int categoryPlaces = 0;
    for (int l = 0; l < options.levels; ++l) {
      const Drawn& d = drawn[static_cast<size_t>(l)];
      LevelEntry entry;
      // Ids do not restart with a category: with 8 levels each, the second category begins at 9.
      entry.id = ++levelId;
      entry.categoryId = category.id;
      entry.name = base + "_" + TwoDigits(l + 1);
      entry.url1 = entry.name + "a.jpg";
      entry.url2 = entry.name + "b.jpg";
      // Written only now because the file names carry the place in the sorted order.
      if (!WriteFile(pictures / entry.url1, d.level.jpegA, error) ||
          !WriteFile(pictures / entry.url2, d.level.jpegB, error)) {
        return Fail(error);
      }
      std::vector<std::string> edits;
      // Fills places and edits in the order of the differences, which is also the order of the
      // estimates, as DifficultyLine needs all three to match.
      for (const Difference& diff : d.level.differences) {
        entry.places.push_back(diff.place);
        edits.push_back(ChangeName(diff.change));
      }
      categoryPlaces += static_cast<int>(entry.places.size());
      levelLines.push_back(LevelLine(entry, options.width, options.height));
      if (const std::string beyond = BeyondGameLimits(entry, levelLines.back().size()); !beyond.empty())
        return Fail("level " + entry.name + ": the game would refuse it: " + beyond);
      difficultyLines.push_back(DifficultyLine(entry, edits, d.estimates));
      // What the hardest find of the level is: the kind of change and of object.
      size_t hardest = 0;
      // Starts from the first place and moves only on a strictly larger figure, so the earliest
      // wins a tie. The level must hold at least one difference, as the index is used below.
      for (size_t k = 1; k < d.estimates.size(); ++k) {
        if (d.estimates[k].difficulty > d.estimates[hardest].difficulty) hardest = k;
      }
      ++hardestFinds[std::string(ChangeName(d.level.differences[hardest].change)) + " " +
                     d.level.differences[hardest].kind];
      ++hardestChanges[ChangeName(d.level.differences[hardest].change)];
    }
    // After the sort, front and back are the easiest and the hardest level; --levels is at least
    // 1, so both exist.
    std::printf("%s: %d levels, %d places, difficulty %.2f to %.2f\n", base.c_str(), options.levels,
                categoryPlaces, drawn.front().difficulty, drawn.back().difficulty);
    placeCount += categoryPlaces;
  }

  // The three lists are written in turn, and the first failure stops the rest.
  if (!WriteFile(options.out / "categories.txt", JoinLines(categoryLines), error) ||
      !WriteFile(options.out / "levels.txt", JoinLines(levelLines), error) ||
      !WriteFile(options.out / "difficulty.txt", JoinLines(difficultyLines), error)) {
    return Fail(error);
  }
  std::printf("wrote %d categories, %d levels, %d places to %s\n", options.categories, levelId, placeCount,
              options.out.string().c_str());
  // Variety: how often each kind of object carried a difference, most often first.
  std::vector<std::pair<int, std::string>> byUse;
  // The count goes first in the pair so that plain pair comparison orders by it.
  for (const auto& [kind, count] : usage) byUse.push_back({count, kind});
  // Sorting through reverse iterators puts the largest count first; equal counts come out in
  // reverse order of name.
  std::sort(byUse.rbegin(), byUse.rend());
  std::string most;
  for (size_t i = 0; i < byUse.size(); ++i) {
    most += (i ? ", " : "") + byUse[i].second + " " + std::to_string(byUse[i].first);
  }
  std::printf("differences by kind (%zu kinds): %s\n", byUse.size(), most.c_str());
  // The hardest find of each level by kind of change, and the most common object with it.
  std::string changes;
  for (const auto& [change, count] : hardestChanges) changes += (changes.empty() ? "" : ", ") + change + " " + std::to_string(count);
  std::vector<std::pair<int, std::string>> finds;
  for (const auto& [find, count] : hardestFinds) finds.push_back({count, find});
  // Puts the most frequent pairing at finds[0], which the line below prints.
  std::sort(finds.rbegin(), finds.rend());
  std::printf("hardest find of each level: %s; most often %s (%d)\n", changes.c_str(),
              finds.empty() ? "-" : finds[0].second.c_str(), finds.empty() ? 0 : finds[0].first);
  return 0;
}
