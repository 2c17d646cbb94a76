// Figures and drawing of the level dashboard. Everything on the page is escaped text or
// numbers the server computed; the only files it refers to are the level pictures on this
// same server.
#include "dashboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <unordered_map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "content.h"
#include "estimates.h"
#include "options.h"

namespace fs = std::filesystem;

namespace devserver {

// Draws an HTML page of play figures from a catalogue read out of text files and sums that a store
// has already added up. LoadCatalogue builds the levels and ParseDashboardRequest checks the
// filters. RenderDashboard makes one store read, pools the sums over the catalogue's levels, ranks
// each played level against that pool and writes the page from top to bottom, with LevelCard,
// HeatMap and DropOff drawing the parts. DashboardCache::Page stands in front and hands out a kept
// page while it is young enough. Catalogue text goes through EscapeHtml on its way into the
// markup.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// One level's figures as a card shows them, from its sums.
struct LevelFigures {
  long long plays = 0, reported = 0, wins = 0, firstWins = 0, attempts = 0;
  std::optional<double> medianWinTime;
  double hintsPerPlay = 0;  // over the reported sessions
  struct PlaceFigures {
    long long reported = 0;  // results that list this place
    long long found = 0;
    std::optional<double> medianFindTime;
  };
  std::vector<PlaceFigures> places;
};

LevelFigures FiguresOf(const LevelSums& s, size_t placeCount, const std::vector<PlaceSums>& places) {
  LevelFigures f;
  f.plays = s.plays;
  f.reported = s.reported;
  f.wins = s.wins;
  f.firstWins = s.firstWins;
  f.attempts = s.attempts;
  f.medianWinTime = HistogramMedian(s.winTimes);
  f.hintsPerPlay = s.reported ? double(s.hints) / double(s.reported) : 0;
  // Sized to the larger of the level's own count and the stored rows: HeatMap indexes the figures
  // by the level's places and needs at least that many, while extra rows still reach the table.
  // With 5 places and 3 stored rows, the last two keep reported = 0 and are shown grey.
  f.places.resize(std::max(placeCount, places.size()));
  for (size_t k = 0; k < places.size(); ++k)
    f.places[k] = {places[k].reported, places[k].found, HistogramMedian(places[k].findTimes)};
  return f;
}

// Reads in binary and strips a trailing carriage return, so files with either line ending give the
// same lines. Empty lines are dropped, and a file that cannot be opened gives an empty list, not
// an error.
std::vector<std::string> Lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Reads object[a][b], such as position.x, and gives 0 for whatever is absent or of the wrong type.
// The checks come before each [] because indexing a const json object with a missing key is
// undefined, not an insertion.
double Number(const nlohmann::json& object, const char* a, const char* b) {
  if (!object.is_object() || !object.contains(a)) return 0;
  const nlohmann::json& inner = object[a];
  if (!inner.is_object() || !inner.contains(b) || !inner[b].is_number()) return 0;
  return inner[b].get<double>();
}


// Works byte by byte, so a two-byte UTF-8 letter becomes two escapes: é gives %C3%A9. The char is
// taken as unsigned because isalnum needs a non-negative value and %02X would otherwise print a
// sign-extended one. A slash is escaped too, so the result stays one path segment.
std::string PathEscape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string Fixed(double value, int digits = 1) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string Percent(long long part, long long whole) {
  if (whole == 0) return "–";
  return Fixed(100.0 * part / whole, 0) + "%";
}

std::string SecondsText(const std::optional<double>& value) { return value ? Fixed(*value) + " s" : "–"; }

// A place missed in this share of plays or more is drawn in full red.
constexpr double kRedMissShare = 0.4;

// Green for places players find, red for places they miss: the share of misses as a hue.
std::string MissColour(double missShare) {
  // Hue 120 is green and 0 is red: a miss share of 0.2 is half of kRedMissShare, so it gives hue
  // 60, yellow. The clamp holds larger shares at red instead of running into negative hues.
  int hue = int(std::lround(120 * (1 - std::clamp(missShare / kRedMissShare, 0.0, 1.0))));
  return "hsl(" + std::to_string(hue) + ",85%,50%)";
}

// The level's picture with each place drawn over it, coloured by how often it was missed.
std::string HeatMap(const CatalogueLevel& level, const LevelFigures& figures) {
  // The viewBox uses the level's width and height and the image is stretched to exactly that box,
  // so places given as shares of the picture land on it at whatever size the page shows the
  // drawing.
  const double W = level.width, H = level.height;
  std::ostringstream svg;
  svg << "<svg class=\"heat\" viewBox=\"0 0 " << W << ' ' << H << "\" role=\"img\" aria-label=\"places of level "
      << level.id << "\">";
  if (!level.url1.empty())
    svg << "<image href=\"/Tavrins/Level/" << EscapeHtml(PathEscape(level.url1)) << "\" width=\"" << W << "\" height=\""
        << H << "\" preserveAspectRatio=\"none\"/>";
  svg << "<rect width=\"" << W << "\" height=\"" << H << "\" fill=\"#000\" opacity=\"0.35\"/>";
  const double unit = std::min(W, H);
  for (size_t k = 0; k < level.places.size(); ++k) {
    const Place& p = level.places[k];
    const LevelFigures::PlaceFigures& f = figures.places[k];
    double miss = f.reported ? 1.0 - double(f.found) / f.reported : 0.0;
    // A place with no results has no miss share to show, so it is grey; its miss of 0 only gives
    // the opacity below a value.
    std::string colour = f.reported ? MissColour(miss) : "#bbbbbb";
    // x and y are offsets from the picture's centre as shares of its size, with y upwards, while
    // SVG counts y down from the top: on a 1000 by 800 picture, x = 0.25 and y = 0.25 give cx =
    // 750 and cy = 200. The rotation changes sign below for the same reason.
    double cx = (0.5 + p.x) * W, cy = (0.5 - p.y) * H;
    // Only type 1 uses its own height. The others take the width for both sides, measured against
    // W, so they come out square or round even when the picture is not square.
    double w = p.w * W, h = p.type == 1 ? p.h * H : p.w * W;
    svg << "<g transform=\"translate(" << Fixed(cx, 2) << ' ' << Fixed(cy, 2) << ") rotate(" << Fixed(-p.rotation, 2)
        << ")\" class=\"place\" data-place=\"" << k + 1 << "\">";
    double strength = std::clamp(miss / kRedMissShare, 0.0, 1.0);
    std::string style = "fill=\"" + colour + "\" fill-opacity=\"" + Fixed(0.25 + 0.45 * strength, 2) + "\" stroke=\"" +
                        colour + "\" stroke-width=\"" + Fixed(unit / 120, 2) + "\"";
    if (p.type == 2)
      svg << "<circle r=\"" << Fixed(w / 2, 2) << "\" " << style << "/>";
    else
      svg << "<rect x=\"" << Fixed(-w / 2, 2) << "\" y=\"" << Fixed(-h / 2, 2) << "\" width=\"" << Fixed(w, 2)
          << "\" height=\"" << Fixed(h, 2) << "\" " << style << "/>";
    svg << "</g>";
    // The label stays upright beside the place.
    double r = std::max(unit / 22, 8.0);
    svg << "<circle cx=\"" << Fixed(cx, 2) << "\" cy=\"" << Fixed(cy, 2) << "\" r=\"" << Fixed(r, 2)
        << "\" fill=\"#111\" fill-opacity=\"0.8\"/><text x=\"" << Fixed(cx, 2) << "\" y=\"" << Fixed(cy + r * 0.38, 2)
        << "\" font-size=\"" << Fixed(r * 1.1, 2) << "\" text-anchor=\"middle\" fill=\"#fff\">" << k + 1 << "</text>";
  }
  svg << "</svg>";
  return svg.str();
}

// Horizontal bars, one per level of a category: the players who reached it.
std::string DropOff(const std::vector<std::string>& labels, const std::vector<long long>& counts) {
  const int rowHeight = 26, labelWidth = 90, barWidth = 220;
  long long most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
  std::ostringstream svg;
  int height = rowHeight * int(counts.size()) + 4;
  svg << "<svg class=\"dropoff\" viewBox=\"0 0 " << labelWidth + barWidth + 50 << ' ' << height
      << "\" role=\"img\" aria-label=\"players reaching each level\">";
  for (size_t i = 0; i < counts.size(); ++i) {
    int y = int(i) * rowHeight + 2;
    // Bars are relative to the largest count in the category, not to the first level: counts of
    // 200 and 50 give widths of 220 and 55. When every count is 0 the bars have no width, which
    // avoids dividing by zero.
    double w = most ? double(barWidth) * double(counts[i]) / double(most) : 0;
    svg << "<text x=\"" << labelWidth - 6 << "\" y=\"" << y + 17 << "\" text-anchor=\"end\" font-size=\"13\">"
        << EscapeHtml(labels[i]) << "</text>"
        << "<rect x=\"" << labelWidth << "\" y=\"" << y + 3 << "\" width=\"" << Fixed(w, 1) << "\" height=\""
        << rowHeight - 6 << "\" fill=\"#3b82f6\"/>"
        << "<text x=\"" << Fixed(labelWidth + w + 5, 1) << "\" y=\"" << y + 17 << "\" font-size=\"13\" class=\"count\">"
        << counts[i] << "</text>";
  }
  svg << "</svg>";
  return svg.str();
}

const char* kStyle =
    "body{font-family:sans-serif;margin:0;background:#f4f4f5;color:#18181b}"
    "main{max-width:960px;margin:0 auto;padding:12px}"
    "h1{font-size:1.4em;margin:.4em 0}h2{font-size:1.2em;margin:1.2em 0 .4em}"
    "h3{font-size:1em;margin:.2em 0 .5em}"
    ".cards{display:grid;grid-template-columns:repeat(auto-fill,minmax(280px,1fr));gap:12px}"
    ".card{background:#fff;border-radius:8px;padding:10px;box-shadow:0 1px 2px #0002}"
    ".figures{display:grid;grid-template-columns:repeat(3,1fr);gap:4px;margin:0 0 8px}"
    ".figures div{background:#f4f4f5;border-radius:4px;padding:4px;text-align:center}"
    ".figures b{display:block;font-size:1.1em}.figures span{font-size:.75em;color:#52525b}"
    "svg{width:100%;height:auto;display:block}"
    "table{width:100%;border-collapse:collapse;font-size:.85em;margin-top:6px}"
    "td,th{padding:2px 4px;text-align:right}td:first-child,th:first-child{text-align:left}"
    ".swatch{display:inline-block;width:.8em;height:.8em;border-radius:2px;margin-right:4px}"
    ".note{color:#52525b;font-size:.85em}"
    ".wide{overflow-x:auto}.ranked td,.ranked th{white-space:nowrap}.ranked i,.interval{color:#52525b;font-size:.9em}"
    ".filter label{display:inline-block;margin:2px 10px 2px 0}input,select,button{font-size:14px}"
    "nav a{display:inline-block;margin:2px 4px}";

std::string RateText(long long k, long long n) {
  if (n == 0) return "–";
  auto [low, high] = Wilson(k, n);
  return Fixed(100.0 * low, 0) + "–" + Fixed(100.0 * high, 0) + "%";
}

void LevelCard(std::ostringstream& page, const CatalogueLevel& level, int order, const LevelFigures& f) {
  page << "<section class=\"card level\" id=\"level-" << level.id << "\" data-level=\"" << level.id << "\"><h3>";
  page << "Level " << order << " · " << EscapeHtml(level.name) << " (id " << level.id << ")";
  // A play is a win, a loss or a quit: 100 plays with 80 results and 50 wins make 30 losses and 20
  // quits. The win rate below divides by all plays, so quits count against it: 50 of 100 here, not
  // 50 of 80.
  const long long quits = f.plays - f.reported, losses = f.reported - f.wins;
  page << "</h3><div class=\"figures\">"
       << "<div><b class=\"plays\">" << f.plays << "</b><span>plays</span></div>"
       << "<div><b class=\"wins\">" << f.wins << "</b><span>wins</span></div>"
       << "<div><b class=\"winrate\">" << Percent(f.wins, f.plays) << "</b><span>win rate <i class=\"interval\">"
       << RateText(f.wins, f.plays) << "</i></span></div>"
       << "<div><b class=\"losses\">" << losses << "</b><span>lost</span></div>"
       << "<div><b class=\"quits\">" << quits << "</b><span>quit (no result)</span></div>"
       << "<div><b class=\"wintime\">" << SecondsText(f.medianWinTime) << "</b><span>median time to win</span></div>"
       << "<div><b class=\"hints\">" << (f.reported ? Fixed(f.hintsPerPlay, 2) : "–")
       << "</b><span>hints per play</span></div>"
       << "<div><b class=\"attempts\">" << (f.firstWins ? Fixed(double(f.attempts) / f.firstWins, 1) : "–")
       << "</b><span>plays to a first win</span></div>"
       << "<div><b>" << f.reported << "</b><span>results in</span></div></div>";
  if (!level.places.empty()) {
    page << HeatMap(level, f);
    std::vector<PlacePlay> plays;
    for (const auto& p : f.places) plays.push_back({p.reported, p.found, p.medianFindTime});
    // Estimates are matched to places by position, so they are used only when the two lists have
    // the same length. Otherwise the whole estimate column shows dashes.
    const bool estimated = level.placeEstimates.size() == level.places.size();
    const std::vector<int> verdict =
        estimated ? EstimateDisagreements(level.placeEstimates, plays) : std::vector<int>(f.places.size(), 0);
    page << "<table class=\"places\"><tr><th>place</th><th>found</th><th>median find</th><th>estimate</th></tr>";
    int disagree = 0;
    // Runs over f.places, which can be longer than the level's own places when the store holds
    // more rows, so verdict and placeEstimates are both checked against k before use.
    for (size_t k = 0; k < f.places.size(); ++k) {
      const auto& p = f.places[k];
      double miss = p.reported ? 1.0 - double(p.found) / p.reported : 0.0;
      const int v = k < verdict.size() ? verdict[k] : 0;
      disagree += v != 0;
      page << "<tr data-place=\"" << k + 1 << "\"><td><span class=\"swatch\" style=\"background:"
           << (p.reported ? MissColour(miss) : "#bbbbbb") << "\"></span>" << k + 1 << "</td><td>"
           << Percent(p.found, p.reported) << "</td><td>" << SecondsText(p.medianFindTime) << "</td>";
      if (!estimated || k >= level.placeEstimates.size())
        page << "<td class=\"estimate\">–</td>";
      else if (v == 0)
        page << "<td class=\"estimate\">" << Fixed(level.placeEstimates[k], 2) << "</td>";
      else
        page << "<td class=\"estimate " << (v > 0 ? "harder" : "easier") << "\" title=\"players find it "
             << (v > 0 ? "harder" : "easier") << " than the estimate ranks it\">" << Fixed(level.placeEstimates[k], 2)
             << (v > 0 ? " ▲" : " ▼") << "</td>";
      page << "</tr>";
    }
    page << "</table>";
    if (level.estimate)
      page << "<p class=\"note level-estimate\">Estimate <b class=\"estimate\">" << Fixed(*level.estimate, 2)
           << "</b> (0 easy, 1 hard); " << disagree << " place" << (disagree == 1 ? "" : "s")
           << " ranked otherwise by players (▲ harder for them, ▼ easier).</p>";
  }
  page << "</section>";
}

}  // namespace

Catalogue LoadCatalogue(const fs::path& dir, const fs::path& contentDir, int& skipped) {
  Catalogue catalogue;
  skipped = 0;
  for (const std::string& line : Lines(dir / "categories.txt")) {
    // With exceptions turned off, a line that is not JSON gives a discarded value, for which
    // is_object is false, so broken lines and lines without an integer id take the same path:
    // counted and passed over.
    nlohmann::json c = nlohmann::json::parse(line, nullptr, false);
    if (!c.is_object() || !c.contains("id") || !c["id"].is_number_integer()) {
      ++skipped;
      continue;
    }
    std::string image = c.contains("imageName") && c["imageName"].is_string() ? c["imageName"].get<std::string>() : "";
    catalogue.categories.emplace_back(c["id"].get<long long>(), image);
  }
  for (const std::string& line : Lines(dir / "levels.txt")) {
    nlohmann::json l = nlohmann::json::parse(line, nullptr, false);
    if (!l.is_object() || !l.contains("id") || !l["id"].is_number_integer()) {
      ++skipped;
      continue;
    }
    CatalogueLevel level;
    level.id = l["id"].get<long long>();
    if (l.contains("category_id") && l["category_id"].is_number_integer())
      level.categoryId = l["category_id"].get<long long>();
    if (l.contains("name") && l["name"].is_string()) level.name = l["name"].get<std::string>();
    if (l.contains("url1") && l["url1"].is_string()) level.url1 = l["url1"].get<std::string>();
    if (l.contains("url2") && l["url2"].is_string()) level.url2 = l["url2"].get<std::string>();
    if (l.contains("points") && l["points"].is_array()) {
      // Each entry of points gives a place, even a malformed one with zeros: sums and estimates
      // refer to places by position, so dropping one would shift the numbers of those after it.
      for (const nlohmann::json& p : l["points"]) {
        Place place;
        if (p.is_object() && p.contains("type") && p["type"].is_number_integer()) place.type = p["type"].get<int>();
        place.x = Number(p, "position", "x");
        place.y = Number(p, "position", "y");
        place.w = Number(p, "size", "x");
        place.h = Number(p, "size", "y");
        place.rotation = Number(p, "rotation", "z");
        level.places.push_back(place);
      }
    }
    // A missing or unreadable picture leaves the level's width and height at their defaults, and
    // the level is still kept. contentDir must be canonical, or ResolveContentFile finds nothing.
    if (auto file = ResolveContentFile(contentDir, level.url1))
      if (auto size = PictureSize(*file)) std::tie(level.width, level.height) = *size;
    catalogue.levels.push_back(std::move(level));
  }
  // The estimates: a record counts when its name and number of places match the level's line
  // (another one is stale, from before the line changed).
  std::string problem;
  if (auto estimates = LoadEstimates(dir / "difficulty.txt", problem)) {
    int stale = 0, none = 0;
    for (CatalogueLevel& level : catalogue.levels) {
      auto it = estimates->find(level.id);
      if (it == estimates->end()) {
        ++none;
      } else if (it->second.name != level.name || it->second.places.size() != level.places.size()) {
        ++stale;
      } else {
        level.estimate = it->second.level;
        level.placeEstimates = it->second.places;
      }
    }
    // The note appears only when some level went without: `none` counts levels with no record,
    // `stale` those whose record disagreed. Records for ids outside the catalogue are in neither
    // count.
    if (stale + none > 0)
      catalogue.estimateNote = (dir / "difficulty.txt").string() + ": no estimate for " + std::to_string(none) +
                               " level(s), " + std::to_string(stale) +
                               " record(s) left out whose name or places differ from levels.txt";
  } else {
    catalogue.estimateNote = problem;
  }
  // FNV-1a over both files: a change to any level gives another version.
  unsigned long long hash = 1469598103934665603ULL;
  // Hashes the raw bytes, not the parsed levels, so a blank line or changed line endings also give
  // another version although Lines would read the same content.
  for (const char* name : {"categories.txt", "levels.txt"}) {
    std::ifstream in(dir / name, std::ios::binary);
    for (char c; in.get(c);) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    // Closes each file with an extra byte, so that moving text from the end of one file to the
    // start of the next changes the hash.
    hash = (hash ^ 0xff) * 1099511628211ULL;
  }
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", hash);
  catalogue.version = text;
  return catalogue;
}


namespace {

// Checks the shape only, not the calendar: a month of 13 passes. The whole text must match, so
// nothing but digits and hyphens gets through, which RenderDashboard relies on when it puts the
// days into links.
bool IsDay(const std::string& text) {
  static const std::regex day("[0-9]{4}-[0-9]{2}-[0-9]{2}");
  return std::regex_match(text, day);
}

// How far one level stands out from all of them, in standard errors, and in what.
struct StandOut {
  double score = 0;
  std::string what;
};

// A share against the share over every level: a binomial z.
double ShareZ(long long k, long long n, double pooled) {
  // With no plays, or a pooled share of 0 or 1, the standard error cannot be used as a divisor, so
  // the level counts as not standing out. Otherwise 30 wins in 100 against a pooled 0.5 give -0.2
  // / 0.05 = -4.
  if (n == 0 || pooled <= 0 || pooled >= 1) return 0;
  return (double(k) / double(n) - pooled) / std::sqrt(pooled * (1 - pooled) / double(n));
}

}  // namespace

std::optional<DashboardRequest> ParseDashboardRequest(const std::multimap<std::string, std::string>& params,
                                                      std::string& problem) {
  DashboardRequest request;
  // A missing field and an empty one read the same, which suits the page's own form: it sends
  // empty values for filters left blank.
  auto value = [&](const char* name) -> std::string {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  };
  request.query.from = value("from");
  request.query.to = value("to");
  for (const std::string* day : {&request.query.from, &request.query.to}) {
    if (!day->empty() && !IsDay(*day)) {
      problem = "from and to are days, yyyy-MM-dd";
      return std::nullopt;
    }
  }
  for (auto [name, into] : {std::pair{"version", &request.query.catalogue}, {"category", &request.category}}) {
    std::string text = value(name);
    if (text.empty()) continue;
    std::optional<long long> n = ParseDecimal(text);
    if (!n) {
      problem = std::string(name) + " must be a decimal integer";
      return std::nullopt;
    }
    *into = *n;
  }
  return request;
}

std::optional<std::string> RenderDashboard(const Catalogue& catalogue, SessionStore& store,
                                           const DashboardRequest& request, std::string& error) {
  // The catalogue's levels: their order in their category.
  std::unordered_map<long long, std::pair<long long, int>> known;  // id: category, order
  std::vector<std::pair<long long, std::string>> categories = catalogue.categories;
  std::map<long long, int> perCategory;
  for (const CatalogueLevel& level : catalogue.levels) {
    // A category that levels name but categories.txt lacks is added at the end without an image
    // name, so its levels still get a heading and a link.
    if (!perCategory.count(level.categoryId) &&
        std::none_of(categories.begin(), categories.end(), [&](auto& c) { return c.first == level.categoryId; }))
      categories.emplace_back(level.categoryId, "");
    // The counter goes up for each level, so orders start at 1 and follow the catalogue. If an id
    // comes twice, emplace keeps the first entry.
    known.emplace(level.id, std::pair{level.categoryId, ++perCategory[level.categoryId]});
  }

  // The categories whose cards are drawn: the one asked for, or every one while the cards
  // stay few, else the first.
  const int kCards = 120;
  std::set<long long> drawn;
  if (request.category) {
    drawn.insert(*request.category);
  } else {
    int cards = 0;
    for (const auto& [id, image] : categories) {
      if (!perCategory.count(id)) continue;
      // Leading categories are taken until the next would pass kCards: with 50, 60 and 20 levels
      // the first two are drawn (110) and the third is not. The test for an empty set lets the
      // first in whatever its size, so a large one does not leave the page without cards.
      if (!drawn.empty() && cards + perCategory[id] > kCards) break;
      drawn.insert(id);
      cards += perCategory[id];
    }
  }

  // Everything the page shows, in one read: the levels' sums, and the places of the cards.
  std::vector<long long> carded;
  for (const CatalogueLevel& level : catalogue.levels)
    if (drawn.count(level.categoryId)) carded.push_back(level.id);
  // Sums come back for the ranking and the totals, but places are asked for only where cards will
  // show them. If the read fails, no page is drawn at all.
  auto view = store.ReadView(request.query, carded, error);
  if (!view) return std::nullopt;
  const auto& sumsList = view->levels;
  const auto& versions = view->versions;
  // Holds pointers into view->levels, so `view` must stay alive and unchanged while this map is in
  // use.
  std::unordered_map<long long, const LevelSums*> sums;
  sums.reserve(sumsList.size());
  for (const auto& [id, s] : sumsList) sums.emplace(id, &s);
  static const LevelSums kNone;
  auto sumsOf = [&](long long id) -> const LevelSums& {
    auto it = sums.find(id);
    return it == sums.end() ? kNone : *it->second;
  };

  // The sums over all of the catalogue's levels.
  LevelSums all;
  long long unknownPlays = 0, unknownIds = 0;
  for (const auto& [id, s] : sumsList) {
    // Only the catalogue's levels go into the pool, so the rates used for ranking come from the
    // same levels that are ranked. Plays of other ids are just counted for the note further down.
    if (known.count(id)) {
      all.Add(s);
    } else if (s.plays > 0) {
      unknownPlays += s.plays;
      ++unknownIds;
    }
  }

  // Levels ranked by how far they stand out from all of them: win rate and quit rate as
  // binomial z, median time to win against the median of every win over its standard error.
  const double pooledWin = all.plays ? double(all.wins) / double(all.plays) : 0;
  const double pooledQuit = all.plays ? double(all.plays - all.reported) / double(all.plays) : 0;
  const std::optional<double> pooledMedian = HistogramMedian(all.winTimes);
  const std::optional<double> q1 = HistogramQuantile(all.winTimes, 0.25), q3 = HistogramQuantile(all.winTimes, 0.75);
  // The quartiles of a normal distribution lie 1.349 standard deviations apart, so this estimates
  // the deviation without letting a few very long wins pull it up: quartiles of 30 and 57 s give
  // 27 / 1.349 = 20 s. Without wins it is 0, which switches off the comparison of times.
  const double spread = q1 && q3 ? (*q3 - *q1) / 1.349 : 0;
  std::vector<std::pair<StandOut, const CatalogueLevel*>> ranked;
  for (const CatalogueLevel& level : catalogue.levels) {
    const LevelSums& s = sumsOf(level.id);
    if (s.plays == 0) continue;
    StandOut out;
    auto consider = [&](double z, const char* more, const char* less) {
      // Keeps whichever measure deviates furthest, in either direction. The strict comparison lets
      // the earlier one keep a tie, and a level equal to the pool in everything is left with an
      // empty `what`.
      if (std::abs(z) > std::abs(out.score)) {
        out.score = z;
        out.what = z > 0 ? more : less;
      }
    };
    consider(ShareZ(s.wins, s.plays, pooledWin), "wins more often", "wins less often");
    consider(ShareZ(s.plays - s.reported, s.plays, pooledQuit), "quit more often", "quit less often");
    // For normal data the standard error of a median is 1.2533 times the deviation over the root
    // of the count: a spread of 20 s and 100 wins give 2.5 s, so a median 10 s above the pool's
    // scores about 4. The tests on spread and wins keep both divisions defined.
    if (pooledMedian && spread > 0 && s.wins > 0)
      if (auto m = HistogramMedian(s.winTimes))
        consider((*m - *pooledMedian) / (1.2533 * spread / std::sqrt(double(s.wins))), "slower to win",
                 "quicker to win");
    ranked.emplace_back(out, &level);
  }
  const size_t kRanked = 25;
  // Only the top 25 are put in order, and min keeps the middle iterator inside a shorter list.
  // Equal scores fall back to the id, so the same sums give the same table each time.
  std::partial_sort(ranked.begin(), ranked.begin() + std::min(kRanked, ranked.size()), ranked.end(),
                    [](const auto& a, const auto& b) {
                      return std::abs(a.first.score) != std::abs(b.first.score)
                                 ? std::abs(a.first.score) > std::abs(b.first.score)
                                 : a.second->id < b.second->id;
                    });
  ranked.resize(std::min(kRanked, ranked.size()));

  // Links keep the filter.
  std::string filter;
  // Each part starts with an escaped ampersand because it is appended after ?category=... inside
  // an href. The days go in without EscapeHtml, relying on the check in ParseDashboardRequest.
  if (!request.query.from.empty()) filter += "&amp;from=" + request.query.from;
  if (!request.query.to.empty()) filter += "&amp;to=" + request.query.to;
  if (request.query.catalogue) filter += "&amp;version=" + std::to_string(*request.query.catalogue);

  std::ostringstream page;
  page << "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
       << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
       << "<title>Tavrin levels</title><style>" << kStyle << "</style></head><body><main>"
       << "<h1>How the levels play</h1><p class=\"note\"><span id=\"total-plays\">" << all.plays
       << "</span> plays of the catalogue's levels, <span id=\"total-results\">" << all.reported
       << "</span> with a result (a play with none is counted as a quit). Places are coloured by how often players "
       << "missed them: <span class=\"swatch\" style=\"background:" << MissColour(0) << "\"></span>always found, "
       << "<span class=\"swatch\" style=\"background:" << MissColour(1) << "\"></span>missed in "
       << Fixed(100 * kRedMissShare, 0) << "% of plays or more. Win rate is over plays started, with its 95% interval; "
       << "hints and places over plays whose result arrived; times to within " << Fixed(kBucketSeconds, 0)
       << " s.</p>";

  // The filter: a plain form, no scripts.
  page << "<form class=\"card filter\" method=\"get\" action=\"/dashboard\">"
       << "<label>from <input type=\"date\" name=\"from\" value=\"" << EscapeHtml(request.query.from) << "\"></label> "
       << "<label>to <input type=\"date\" name=\"to\" value=\"" << EscapeHtml(request.query.to) << "\"></label> "
       << "<label>catalogue <select name=\"version\"><option value=\"\">every version</option>";
  for (const CatalogueVersion& v : versions)
    page << "<option value=\"" << v.number << "\"" << (request.query.catalogue == v.number ? " selected" : "") << ">v"
         << v.number << " from " << EscapeHtml(v.firstSeen.substr(0, 10)) << " (" << EscapeHtml(v.version.substr(0, 8))
         << (v.version == catalogue.version ? ", this one" : "") << ")</option>";
  page << "</select></label>";
  // Submitting a GET form replaces the whole query, so the category travels as a hidden field;
  // without it, changing a filter would drop the chosen category.
  if (request.category) page << "<input type=\"hidden\" name=\"category\" value=\"" << *request.category << "\">";
  page << " <button>Show</button></form>";

  page << "<section class=\"card\" id=\"standing-out\"><h2>Levels that stand out</h2>"
       << "<p class=\"note\">Ranked by how far a level is from all of them, in standard errors: a level of few plays "
       << "needs a larger difference to rank. Intervals are 95% (Wilson).</p>"
       << "<div class=\"wide\"><table class=\"ranked\"><tr><th>level</th><th>plays</th><th>win rate</th><th>quit rate</th>"
       << "<th>median win</th><th>stands out</th></tr>";
  for (const auto& [out, level] : ranked) {
    const LevelSums& s = sumsOf(level->id);
    const auto& [categoryId, order] = known[level->id];
    // The link names the category as well as the card, because the level may belong to a category
    // this page does not draw.
    page << "<tr data-level=\"" << level->id << "\"><td><a href=\"/dashboard?category=" << categoryId << filter
         << "#level-" << level->id << "\">" << categoryId << "·" << order << " " << EscapeHtml(level->name)
         << "</a></td><td class=\"n\">" << s.plays << "</td><td>" << Percent(s.wins, s.plays) << " <i>"
         << RateText(s.wins, s.plays) << "</i></td><td>" << Percent(s.plays - s.reported, s.plays) << " <i>"
         << RateText(s.plays - s.reported, s.plays) << "</i></td><td>" << SecondsText(HistogramMedian(s.winTimes))
         << "</td><td class=\"what\">" << EscapeHtml(out.what) << " (" << Fixed(std::abs(out.score), 1) << ")</td></tr>";
  }
  page << "</table></div></section>";
  if (unknownPlays > 0)
    page << "<p class=\"note\" id=\"unknown-levels\"><b>" << unknownPlays << "</b> plays of <b>" << unknownIds
         << "</b> level ids not in the catalogue (an older or newer one) are left out.</p>";

  page << "<nav class=\"note\">Categories:";
  for (const auto& [id, image] : categories)
    if (perCategory.count(id))
      page << " <a href=\"/dashboard?category=" << id << filter << "\">" << id
           << (image.empty() ? "" : " " + EscapeHtml(image)) << "</a>";
  page << "</nav>";

  for (const auto& [categoryId, imageName] : categories) {
    if (!drawn.count(categoryId)) continue;
    std::vector<const CatalogueLevel*> levels;
    for (const CatalogueLevel& level : catalogue.levels)
      if (level.categoryId == categoryId) levels.push_back(&level);
    if (levels.empty()) continue;
    page << "<section class=\"category\" id=\"category-" << categoryId << "\"><h2>Category " << categoryId
         << (imageName.empty() ? "" : " · " + EscapeHtml(imageName)) << "</h2>";
    std::vector<std::string> labels;
    std::vector<long long> players;
    for (size_t i = 0; i < levels.size(); ++i) {
      labels.push_back("Level " + std::to_string(i + 1));
      // With a day or version filter this counts the players whose first session of the level
      // falls within it, not everyone who played the level then.
      players.push_back(sumsOf(levels[i]->id).players);
    }
    page << "<div class=\"card\"><h3>Players reaching each level</h3>" << DropOff(labels, players) << "</div>";
    page << "<div class=\"cards\">";
    for (size_t i = 0; i < levels.size(); ++i) {
      const LevelSums& s = sumsOf(levels[i]->id);
      static const std::vector<PlaceSums> kNoPlaces;
      auto read = view->places.find(levels[i]->id);
      const std::vector<PlaceSums>& places = read == view->places.end() ? kNoPlaces : read->second;
      LevelCard(page, *levels[i], int(i + 1), FiguresOf(s, levels[i]->places.size(), places));
    }
    page << "</div></section>";
  }
  page << "</main></body></html>";
  return page.str();
}

// Looks up under the lock, draws outside it and locks again to store, so a slow read holds up
// nobody who asks for a kept page. Two requests for the same absent page may both draw it, and the
// later to finish replaces the other. A failed draw returns null and keeps nothing, so the next
// request tries again.
std::shared_ptr<const std::string> DashboardCache::Page(const Catalogue& catalogue, SessionStore& store,
                                                        const DashboardRequest& request, std::string& error) {
  // The fields are joined with a bar, which neither days nor numbers contain, so different
  // requests get different keys. The catalogue and the store are not in the key: one cache belongs
  // to one pair of them.
  const std::string key = request.query.from + "|" + request.query.to + "|" +
                          (request.query.catalogue ? std::to_string(*request.query.catalogue) : "") + "|" +
                          (request.category ? std::to_string(*request.category) : "");
  // Taken before drawing, so the time spent drawing counts towards the page's age.
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    auto it = pages_.find(key);
    if (it != pages_.end() && now - it->second.made < life_) return it->second.page;
  }
  std::optional<std::string> drawn = RenderDashboard(catalogue, store, request, error);
  if (!drawn) return nullptr;
  // Shared ownership lets a caller go on using a page after it has been dropped from pages_.
  auto page = std::make_shared<const std::string>(std::move(*drawn));
  std::lock_guard lock(mutex_);
  // Old pages go first; a few dozen kept at most, whatever the requests.
  for (auto it = pages_.begin(); it != pages_.end();)
    it = now - it->second.made >= life_ ? pages_.erase(it) : std::next(it);
  // If 32 pages are still young, the one at begin() makes room whatever its age. Doing this before
  // the insert keeps the total at 32 or fewer.
  if (pages_.size() >= 32) pages_.erase(pages_.begin());
  pages_[key] = {now, page};
  return page;
}

}  // namespace devserver
