// The fairness measurements of places on a change map, and the catalogue audit.
#include "audit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "data/content_limits.h"
#include "mask.h"
#include "picture.h"

namespace levelgen {

// Measures a level's places on a change map, notes what breaks the fairness rule and lays the
// result out as a table. FindContent locates the files, AuditCatalogue turns each catalogue line
// into a row and has MeasureLevel fill it when both pictures can be compared, and AuditTable
// prints the rows. A bad line or picture becomes that row's error and the audit goes on; only a
// level list that cannot be read or parsed ends it.
static_assert(kFewestPlaces >= 1 && kFewestPlaces <= kMostPlaces &&
                  kMostPlaces <= static_cast<int>(content_limits::kMaxPlaces),
              "the audit's range of places lies within what the game takes");

namespace {

// `format` must take exactly one double; text beyond 63 characters is cut.
std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

const char* TypeName(PlaceType type) {
  switch (type) {
    case PlaceType::Square: return "square";
    case PlaceType::Rectangle: return "rectangle";
    case PlaceType::Circle: return "circle";
  }
  return "?";
}

// One space always follows, even after text too long for its column, so neighbours never run
// together. Long text is not cut but pushes the rest of its line to the right.
std::string Pad(std::string text, size_t width, bool right = false) {
  if (text.size() >= width) return text + " ";
  const std::string fill(width - text.size(), ' ');
  return right ? fill + text + " " : text + fill + " ";
}

}  // namespace

// Both kinds of slash are refused on every platform. A zero byte is refused too, since file
// functions that take C strings would end the name there.
bool PlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string PlaceCountFault(size_t places, const FairnessRule& rule) {
  // A negative limit counts as 0 before the cast, which would otherwise turn it into a huge
  // unsigned number. Both limits are themselves allowed counts.
  if (places < static_cast<size_t>(std::max(0, rule.fewestPlaces)))
    return std::to_string(places) + " places, fewer than " + std::to_string(rule.fewestPlaces);
  if (places > static_cast<size_t>(std::max(0, rule.mostPlaces)))
    return std::to_string(places) + " places, more than " + std::to_string(rule.mostPlaces);
  return "";
}

// Faults are kept in three places, the level's own, the count's and each place's, and one in any
// of them is enough to fail the level.
bool LevelMeasure::Fair() const {
  if (!faults.empty() || !countFault.empty()) return false;
  for (const PlaceMeasure& p : places) {
    if (!p.faults.empty()) return false;
  }
  return true;
}

// Works in three steps: sort the clearly changed pixels into places and strays, gather the strays
// into pieces, then judge each place from its sums.
LevelMeasure MeasureLevel(const std::vector<Place>& places, const ChangeMap& change, const FairnessRule& rule) {
  const int w = change.width, h = change.height;
  const RulePixels px = InPixels(rule, w, h);
  // Pixels in one square millimetre: at 10 pixels per mm it is 100, so 250 changed pixels make 2.5
  // mm2.
  const double area = px.perMm * px.perMm;
  LevelMeasure out;
  out.countFault = PlaceCountFault(places.size(), rule);
  out.places.resize(places.size());
  std::vector<double> sums(places.size(), 0);

  const std::vector<int> labels = PlaceLabels(places, w, h);
  Mask stray(labels.size(), 0);
  for (size_t i = 0; i < labels.size(); ++i) {
    const float d = change.delta[i];
    // Fainter changes count nowhere, so the contrast below is the mean over clearly changed pixels
    // only.
    if (d < rule.clearDeltaE) continue;
    if (labels[i] >= 0) {
      ++out.places[static_cast<size_t>(labels[i])].changed;
      sums[static_cast<size_t>(labels[i])] += d;
    } else if (labels[i] == -1) {
      stray[i] = 1;
    }
  }
  double largestX = 0, largestY = 0;
  size_t largest = 0;
  for (const std::vector<int>& piece : Components(stray, w, h)) {
    // Pieces smaller than a speck are ignored completely, so they cannot make a level unfair.
    if (static_cast<double>(piece.size()) < px.speck) continue;
    out.strayPixels += piece.size();
    ++out.strayPieces;
    // Starts inside out, so the first pixel sets all four sides. Unlike the ends of a loop, x1 and
    // y1 are the last pixels inside the box.
    StrayPiece box{w, h, -1, -1, piece.size()};
    for (int i : piece) {
      box.x0 = std::min(box.x0, i % w), box.x1 = std::max(box.x1, i % w);
      box.y0 = std::min(box.y0, i / w), box.y1 = std::max(box.y1, i / w);
    }
    out.strays.push_back(box);
    if (piece.size() > largest) {
      largest = piece.size();
      double sx = 0, sy = 0;
      for (int i : piece) {
        // Half a pixel is added to measure from pixel centres.
        sx += i % w + 0.5;
        sy += i / w + 0.5;
      }
      // Where to look, in the catalogue's terms: fractions from the centre, y up.
      largestX = sx / static_cast<double>(piece.size()) / w - 0.5;
      // The y axis is turned over here: in a picture 800 high, a mean row of 200 gives 0.5 - 0.25
      // = 0.25, above the centre.
      largestY = 0.5 - sy / static_cast<double>(piece.size()) / h;
    }
  }
  std::stable_sort(out.strays.begin(), out.strays.end(),
                   [](const StrayPiece& a, const StrayPiece& b) { return a.pixels > b.pixels; });
  // Cut after sorting, so the largest pieces stay in the list. The totals were counted before and
  // still include the dropped ones.
  if (out.strays.size() > kListedStrays) out.strays.resize(kListedStrays);
  out.strayMm2 = static_cast<double>(out.strayPixels) / area;
  if (out.strayPixels > 0) {
    out.faults.push_back(std::to_string(out.strayPieces) + " change(s) outside every place (" +
                         Format("%.2f", out.strayMm2) + " mm2), the largest at x " + Format("%.3f", largestX) + ", y " +
                         Format("%.3f", largestY));
  }

  for (size_t k = 0; k < places.size(); ++k) {
    PlaceMeasure& m = out.places[k];
    m.sizeMm = SmallerSide(places[k], w, h) / px.perMm;
    m.changedMm2 = static_cast<double>(m.changed) / area;
    // A place without changed pixels gets 0 rather than a division by zero.
    m.contrast = m.changed ? static_cast<float>(sums[k] / static_cast<double>(m.changed)) : 0.0f;
    // Each pair is tested from both sides, so both places of a touching pair get the fault.
    for (size_t j = 0; j < places.size(); ++j) {
      if (j != k && Touch(places[k], places[j], w, h, static_cast<float>(px.gap))) m.overlaps = true;
    }
    // Sizes are written to five decimals; a hair under the minimum is rounding, not a fault.
    if (m.sizeMm < rule.minPlaceMm - 0.01)
      m.faults.push_back("smaller than " + Format("%.1f", rule.minPlaceMm) + " mm");
    // Faintness is judged only when enough has changed, so a place gets one of these faults at
    // most.
    if (m.changedMm2 < rule.minChangedMm2) {
      m.faults.push_back(m.changed == 0 ? "nothing changed" : "too little changed");
    } else if (m.contrast < rule.minContrast) {
      m.faults.push_back("too faint");
    }
    if (m.overlaps) m.faults.push_back("overlaps another place");
    // The share of the picture inside the place (a place over the edge covers only its part).
    const PlaceBox box = BoxOf(places[k], w, h);
    // Counts pixels one by one within the place's box, clipped to the picture. In a picture of
    // 1000 by 800, 40000 pixels inside give a share of 0.05, shown as 5.0%.
    size_t inside = 0;
    for (int y = std::max(0, static_cast<int>(std::floor(box.y0))); y <= std::min(h - 1, static_cast<int>(box.y1)); ++y)
      for (int x = std::max(0, static_cast<int>(std::floor(box.x0))); x <= std::min(w - 1, static_cast<int>(box.x1)); ++x)
        inside += Contains(places[k], x, y, w, h) ? 1 : 0;
    m.share = static_cast<double>(inside) / (static_cast<double>(w) * h);
    if (m.share > rule.maxPlaceShare)
      m.faults.push_back("covers " + Format("%.1f", m.share * 100) + "% of the picture, more than " +
                         Format("%.0f", rule.maxPlaceShare * 100) + "%");
  }
  return out;
}

// A levels.txt directly in `dir` wins over the one in catalogue/. Without a pictures folder, the
// pictures are looked for in `dir` itself.
bool FindContent(const std::filesystem::path& dir, std::filesystem::path& levels, std::filesystem::path& pictures,
                 std::string& error) {
  // An empty path means "not found" below, so a value left by the caller has to go first.
  levels.clear();
  for (const char* candidate : {"levels.txt", "catalogue/levels.txt"}) {
    if (std::filesystem::is_regular_file(dir / candidate)) {
      levels = dir / candidate;
      break;
    }
  }
  if (levels.empty()) {
    error = "no levels.txt in " + dir.string() + " (nor in its catalogue/ folder)";
    return false;
  }
  pictures = std::filesystem::is_directory(dir / "pictures") ? dir / "pictures" : dir;
  return true;
}

bool AuditCatalogue(const std::filesystem::path& levels, const std::filesystem::path& pictures,
                    const FairnessRule& rule, std::vector<AuditRow>& rows, std::string& error) {
  std::ifstream in(levels, std::ios::binary);
  if (!in) {
    error = "cannot read " + levels.string();
    return false;
  }
  // The extra parentheses around the first iterator keep the line from being read as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<LevelEntry> entries;
  if (!ReadLevels(text, entries, error)) {
    error = levels.string() + ": " + error;
    return false;
  }
  // Cleared only once the list has been parsed, so a failure before this leaves the caller's rows
  // as they were.
  rows.clear();
  for (const LevelEntry& entry : entries) {
    AuditRow row;
    row.level = entry;
    // A line the game's boot would stop at (docs/content.md) is no level at all.
    if (const std::string beyond = BeyondGameLimits(entry, entry.lineBytes); !beyond.empty()) {
      row.error = "the game refuses this line: " + beyond;
      rows.push_back(std::move(row));
      continue;
    }
    // Picture names are plain file names in the pictures folder, as the content server
    // serves them; a name with a folder in it could read any file.
    if (!PlainFileName(entry.url1) || !PlainFileName(entry.url2)) {
      row.error = "picture names must be plain file names: \"" + entry.url1 + "\", \"" + entry.url2 + "\"";
      rows.push_back(std::move(row));
      continue;
    }
    // Holds this level's reason only. The steps below stop at the first failure, so the text is
    // that of the step that failed.
    std::string why;
    const Picture a = LoadPicture(pictures / entry.url1, why);
    const Picture b = a.Empty() ? Picture{} : LoadPicture(pictures / entry.url2, why);
    ChangeMap change;
    if (a.Empty() || b.Empty() || !MeasureChange(a, b, change, why)) {
      row.error = why;
    } else {
      row.width = a.width;
      row.height = a.height;
      // Reached only with two comparable pictures; otherwise the measure stays unfilled and the
      // row's error speaks for it.
      row.measure = MeasureLevel(entry.places, change, rule);
    }
    rows.push_back(std::move(row));
  }
  return true;
}

// A measured level gets a line for each place, one for changes outside them and one for the count;
// a level with an error gets a single line.
std::string AuditTable(const std::vector<AuditRow>& rows, const FairnessRule& rule) {
  std::string out;
  out += Pad("level", 16) + Pad("place", 6) + Pad("type", 10) + Pad("size mm", 8, true) + Pad("changed px", 11, true) +
         Pad("area mm2", 9, true) + Pad("contrast", 9, true) + Pad("picture%", 9, true) + "verdict\n";
  int fair = 0, places = 0, unfairPlaces = 0;
  for (const AuditRow& row : rows) {
    const std::string name = row.level.name.empty() ? "id " + std::to_string(row.level.id) : row.level.name;
    if (!row.error.empty()) {
      out += Pad(name, 16) + "UNFAIR: " + row.error + "\n";
      // Skips the counters below, so such a level adds no places to the total and ends up among
      // the unfair.
      continue;
    }
    for (size_t k = 0; k < row.measure.places.size(); ++k) {
      const PlaceMeasure& m = row.measure.places[k];
      std::string verdict = "ok";
      if (!m.faults.empty()) {
        verdict = "UNFAIR:";
        for (const std::string& f : m.faults) verdict += " " + f + ";";
        // Drops the last semicolon: two faults read "UNFAIR: too faint; overlaps another place".
        verdict.pop_back();
        ++unfairPlaces;
      }
      out += Pad(name, 16) + Pad(std::to_string(k + 1), 6) + Pad(TypeName(row.level.places[k].type), 10) +
             Pad(Format("%.1f", m.sizeMm), 8, true) + Pad(std::to_string(m.changed), 11, true) +
             Pad(Format("%.2f", m.changedMm2), 9, true) + Pad(Format("%.1f", m.contrast), 9, true) +
             Pad(Format("%.1f", m.share * 100), 9, true) + verdict + "\n";
    }
    places += static_cast<int>(row.measure.places.size());
    std::string strayVerdict = "ok";
    // The first entry is enough, as MeasureLevel puts at most one fault in this list.
    if (!row.measure.faults.empty()) strayVerdict = "UNFAIR: " + row.measure.faults.front();
    out += Pad(name, 16) + Pad("-", 6) + Pad("outside", 10) + Pad("", 8, true) +
           Pad(std::to_string(row.measure.strayPixels), 11, true) + Pad(Format("%.2f", row.measure.strayMm2), 9, true) +
           Pad("", 9, true) + Pad("", 9, true) + strayVerdict + "\n";
    // How many places the level holds, against the range a level may hold.
    out += Pad(name, 16) + Pad("#", 6) + Pad("count", 10) + Pad(std::to_string(row.measure.places.size()), 8, true) +
           Pad("", 11, true) + Pad("", 9, true) + Pad("", 9, true) + Pad("", 9, true) +
           (row.measure.countFault.empty() ? "ok" : "UNFAIR: " + row.measure.countFault) + "\n";
    if (row.Fair()) ++fair;
  }
  // Whatever was not counted as fair, rows with an error included.
  const int unfair = static_cast<int>(rows.size()) - fair;
  out += std::to_string(rows.size()) + " levels, " + std::to_string(places) + " places: " + std::to_string(fair) +
         " fair, " + std::to_string(unfair) + " unfair (" + std::to_string(unfairPlaces) +
         " unfair places); rule: " + "changed area >= " + Format("%.1f", rule.minChangedMm2) +
         " mm2 at Delta E >= " + Format("%.0f", rule.clearDeltaE) +
         ", contrast >= " + Format("%.0f", rule.minContrast) + ", places >= " + Format("%.1f", rule.minPlaceMm) +
         " mm and <= " + Format("%.0f", rule.maxPlaceShare * 100) + "% of the picture, " +
         std::to_string(rule.fewestPlaces) + " to " + std::to_string(rule.mostPlaces) +
         " places a level, none outside places\n";
  return out;
}

}  // namespace levelgen
