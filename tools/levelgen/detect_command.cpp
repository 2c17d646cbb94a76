// tavrin-levelgen detect: the catalogue line of a picture pair (or of every pair in a
// folder), found from the pictures alone, with an optional review picture.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "audit.h"
#include "catalogue.h"
#include "commands.h"
#include "data/content_limits.h"
#include "detect.h"
#include "review.h"

namespace levelgen {

namespace {

namespace fs = std::filesystem;

// Turns one picture pair, or every pair in a folder, into catalogue lines. Parse fills the
// Options, the command builds a list of pairs from the two named files or through FindPairs, and
// DetectPair finds the places of each and makes its line. The lines are held back until every pair
// has succeeded, so a failure writes no partial catalogue, though review pictures of earlier pairs
// may already be on disk. Notes and errors go to standard error, which leaves standard output to
// the lines.
const std::string kDetectUsage =
    std::string(
        "usage: tavrin-levelgen detect --a A.jpg --b B.jpg [--out FILE] [--review FILE.png] [options]\n"
        "       tavrin-levelgen detect --pairs DIR [--out FILE] [--review DIR] [options]\n"
        "  --a, --b FILE       the two pictures of a level, JPEG or PNG, the same size\n"
        "  --pairs DIR         every <name>a / <name>b pair of pictures in DIR, one line each, by name\n"
        "  --out FILE          write the catalogue line(s) there instead of standard output\n"
        "  --review FILE|DIR   both pictures side by side with the places drawn (PNG); a folder for --pairs\n"
        "  --sensitivity S     the faintest change found: Delta E 16 at 0, 10 at 0.5 (default), 4 at 1;\n"
        "                      the pictures' own noise is held out at any setting\n"
        "  --min-size MM2      leave out changes smaller than this on the phone (default 1.0)\n"
        "  --max-places N      keep the N largest changes (default 12, at most ") +
    std::to_string(content_limits::kMaxPlaces) +
    ", the most the game takes)\n"
    "  --category N        category_id of the lines (default 1)\n"
    "  --id N              id of the (first) level (default 1)\n"
    "  --name NAME         the level's name (default: the pictures' common name)\n"
    "exit: 0 done, 1 a picture could not be read or compared, 2 a bad option\n";

// An empty path or name means the option was not given; Parse keeps this true by refusing empty
// values.
struct Options {
  fs::path a, b, pairs, out, review;
  DetectOptions detect;
  int category = 1;
  int id = 1;
  std::string name;
};

// Expects a value after every option, so the caller must deal with --help beforehand. On false the
// options may be partly filled and only the error is of use.
bool Parse(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
      error = std::string(name) + " needs a value";
      return false;
    }
    const std::string_view value = argv[++i];
    bool ok = true;
    if (name == "--a")
      o.a = fs::path(value);
    else if (name == "--b")
      o.b = fs::path(value);
    else if (name == "--pairs")
      o.pairs = fs::path(value);
    else if (name == "--out")
      o.out = fs::path(value);
    else if (name == "--review")
      o.review = fs::path(value);
    else if (name == "--name")
      o.name = std::string(value);
    else if (name == "--category")
      ok = ParseNumber(value, 1, 1 << 30, o.category);
    else if (name == "--id")
      ok = ParseNumber(value, 1, 1 << 30, o.id);
    else if (name == "--max-places")
      ok = ParseNumber(value, 1, static_cast<int>(content_limits::kMaxPlaces), o.detect.maxPlaces);
    else if (name == "--sensitivity") {
      // ParseNumber takes a single type from its bounds and its output, so the number is read into
      // a local float and converted on assignment. After a bad value the stored 0 does not matter,
      // because Parse then fails.
      float s = 0;
      ok = ParseNumber(value, 0.0f, 1.0f, s);
      o.detect.sensitivity = s;
    } else if (name == "--min-size") {
      double m = 0;
      ok = ParseNumber(value, 0.0, 1e4, m);
      o.detect.minAreaMm2 = m;
    } else {
      error = "unknown option " + std::string(name);
      return false;
    }
    if (!ok) {
      error = "bad value for " + std::string(name) + ": \"" + std::string(value) + "\"";
      return false;
    }
  }
  // The two sides are equal in both wrong cases: neither form given, or --pairs mixed with --a or
  // --b. A lone --a or --b gets past this test and is caught by the next one.
  if (o.pairs.empty() == (o.a.empty() && o.b.empty())) {
    error = "give either --a and --b, or --pairs DIR";
    return false;
  }
  if (o.pairs.empty() && (o.a.empty() || o.b.empty())) {
    error = "--a and --b go together";
    return false;
  }
  return true;
}

// One level's two pictures. While FindPairs is collecting, either path may still be empty.
struct Pair {
  std::string name;
  fs::path a, b;
};

bool IsPicture(const fs::path& p) {
  std::string ext = p.extension().string();
  // Lower-casing lets "CUP_A.JPG" count as a picture. The character goes through unsigned char
  // because tolower is undefined for negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

// "<name>a.<ext>" with "<name>b.<ext>" (any picture extension), sorted by name.
std::vector<Pair> FindPairs(const fs::path& dir, std::string& error) {
  // The key is the stem without its last letter but with any separator, so "cup_a" pairs with
  // "cup_b" and not with "cupb". The map also sorts the pairs, which matters because folder
  // listings have no fixed order and ids are handed out by position.
  std::map<std::string, Pair> byName;
  std::error_code ec;
  // With an error code the iterator does not throw when the folder cannot be opened; the loop
  // simply has nothing to do and the error is reported after it.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file() || !IsPicture(entry.path())) continue;
    const std::string stem = entry.path().stem().string();
    // A stem of just "a" or "b" would leave the level without a name.
    if (stem.size() < 2) continue;
    const char side = stem.back();
    if (side != 'a' && side != 'b') continue;
    Pair& pair = byName[stem.substr(0, stem.size() - 1)];
    pair.name = stem.substr(0, stem.size() - 1);
    // "cup_a" and "cup_b" make the level "cup".
    while (pair.name.size() > 1 && (pair.name.back() == '_' || pair.name.back() == '-')) pair.name.pop_back();
    (side == 'a' ? pair.a : pair.b) = entry.path();
  }
  if (ec) error = "cannot list " + dir.string() + ": " + ec.message();
  std::vector<Pair> pairs;
  for (auto& [name, pair] : byName) {
    // A picture whose other half was not found is left out without a message.
    if (!pair.a.empty() && !pair.b.empty()) pairs.push_back(pair);
  }
  return pairs;
}

// Takes the longest shared start of the two stems and trims trailing separators: "cup_a" and
// "cup_b" share "cup_", which gives "cup". When nothing is left, the first picture's whole stem is
// used.
std::string CommonName(const fs::path& a, const fs::path& b) {
  const std::string x = a.stem().string(), y = b.stem().string();
  size_t n = 0;
  while (n < x.size() && n < y.size() && x[n] == y[n]) ++n;
  std::string name = x.substr(0, n);
  while (!name.empty() && (name.back() == '_' || name.back() == '-' || name.back() == '.')) name.pop_back();
  return name.empty() ? x : name;
}

// Finds one pair's places; the line on success, with a note on standard error.
bool DetectPair(const Pair& pair, const Options& o, int id, const fs::path& review, std::string& line,
                std::string& error) {
  const Picture a = LoadPicture(pair.a, error);
  // An empty picture is the sign that loading failed.
  if (a.Empty()) return false;
  const Picture b = LoadPicture(pair.b, error);
  if (b.Empty()) return false;
  DetectResult result;
  if (!Detect(a, b, o.detect, result, error)) {
    error = pair.name + ": " + error;
    return false;
  }
  LevelEntry entry;
  entry.id = id;
  entry.categoryId = o.category;
  entry.name = pair.name;
  entry.url1 = pair.a.filename().string();
  entry.url2 = pair.b.filename().string();
  entry.places = PlacesOf(result);
  line = LevelLine(entry, a.width, a.height);
  // The check needs the finished line because it is given the line's length as well as the entry.
  if (const std::string beyond = BeyondGameLimits(entry, line.size()); !beyond.empty()) {
    error = pair.name + ": the game would refuse this level: " + beyond;
    return false;
  }

  std::fprintf(stderr, "%s: %zu places (noise %.1f, threshold %.1f Delta E)", pair.name.c_str(), result.changes.size(),
               result.noise, result.threshold);
  if (result.leftOut > 0) std::fprintf(stderr, ", %d smaller changes left out (--max-places)", result.leftOut);
  std::fprintf(stderr, "\n");
  // What the audit would say of these places, so a designer sees a faint change at once.
  ChangeMap change;
  // This measurement only advises. Faults are printed but the line is kept, and a failure to
  // measure does not fail the pair.
  if (MeasureChange(a, b, change, error)) {
    const LevelMeasure m = MeasureLevel(entry.places, change, o.detect.rule);
    for (size_t k = 0; k < m.places.size(); ++k) {
      // Places are numbered from 1 in these notes.
      for (const std::string& f : m.places[k].faults) std::fprintf(stderr, "  place %zu: %s\n", k + 1, f.c_str());
    }
    for (const std::string& f : m.faults) std::fprintf(stderr, "  %s\n", f.c_str());
    if (!m.countFault.empty()) std::fprintf(stderr, "  %s\n", m.countFault.c_str());
  }
  // An empty review path means no picture was asked for. A review that cannot be saved fails the
  // pair, even though its line is ready.
  if (!review.empty() && !SavePicture(review, ReviewPicture(a, b, entry.places), error)) return false;
  return true;
}

}  // namespace

int DetectCommand(int argc, char** argv) {
  // Help is looked for in a pass of its own because it takes no value, which Parse would demand.
  // It therefore wins wherever it stands, even after other bad options.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
      std::fputs(kDetectUsage.c_str(), stdout);
      return 0;
    }
  }
  Options o;
  std::string error;
  if (!Parse(argc, argv, o, error)) {
    std::fprintf(stderr, "tavrin-levelgen detect: %s\n%s", error.c_str(), kDetectUsage.c_str());
    return 2;
  }
  std::vector<Pair> pairs;
  if (o.pairs.empty()) {
    // Only a single pair can take its name from --name; pairs from a folder are named after their
    // files.
    pairs.push_back({o.name.empty() ? CommonName(o.a, o.b) : o.name, o.a, o.b});
  } else {
    pairs = FindPairs(o.pairs, error);
    // No pairs can mean an unreadable folder or one without matches; a non-empty error tells them
    // apart.
    if (pairs.empty()) {
      std::fprintf(
          stderr, "tavrin-levelgen detect: %s\n",
          error.empty() ? ("no <name>a / <name>b picture pairs in " + o.pairs.string()).c_str() : error.c_str());
      return 1;
    }
    // For a folder of pairs the review option names a folder too, and one that already exists is
    // fine.
    if (!o.review.empty()) {
      std::error_code ec;
      fs::create_directories(o.review, ec);
    }
  }
  std::vector<std::string> lines;
  for (size_t i = 0; i < pairs.size(); ++i) {
    fs::path review = o.review;
    if (!o.pairs.empty() && !review.empty()) review /= pairs[i].name + "_review.png";
    std::string line;
    // Ids count up from --id in name order: --id 40 with three pairs gives 40, 41 and 42.
    if (!DetectPair(pairs[i], o, o.id + static_cast<int>(i), review, line, error)) {
      std::fprintf(stderr, "tavrin-levelgen detect: %s\n", error.c_str());
      return 1;
    }
    lines.push_back(line);
  }
  const std::string text = JoinLines(lines);
  // JoinLines leaves the last line open, so a newline is added for the terminal, while the file is
  // written without one.
  if (o.out.empty()) {
    std::fputs(text.c_str(), stdout);
    std::fputs("\n", stdout);
  } else if (!WriteFile(o.out, text, error)) {
    std::fprintf(stderr, "tavrin-levelgen detect: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace levelgen
