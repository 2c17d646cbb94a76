// Figures and drawing of the level dashboard. Everything on the page is escaped text or
// numbers the server computed; the only files it refers to are the level pictures on this
// same server.
#include "dashboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "content.h"
#include "options.h"

namespace fs = std::filesystem;

namespace devserver {

namespace {

std::vector<std::string> Lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

double Number(const nlohmann::json& object, const char* a, const char* b) {
  if (!object.is_object() || !object.contains(a)) return 0;
  const nlohmann::json& inner = object[a];
  if (!inner.is_object() || !inner.contains(b) || !inner[b].is_number()) return 0;
  return inner[b].get<double>();
}

// A number the game sent as text, with a decimal point or (from some devices) a comma.
std::optional<double> Seconds(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 32) return std::nullopt;
  std::string s = *text;
  std::replace(s.begin(), s.end(), ',', '.');
  char* end = nullptr;
  double value = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

std::optional<double> Median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The find times of a session's "timingfound" ({"array":["12.3", ...]}); nothing when the
// text is not that.
std::optional<std::vector<std::optional<double>>> FindTimes(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("array") || !parsed["array"].is_array()) return std::nullopt;
  std::vector<std::optional<double>> times;
  for (const nlohmann::json& entry : parsed["array"]) {
    std::optional<double> t;
    if (entry.is_string())
      t = Seconds(entry.get<std::string>());
    else if (entry.is_number())
      t = entry.get<double>();
    times.push_back(t);
  }
  return times;
}

std::string Escape(const std::string& text) {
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

std::string Percent(int part, int whole) {
  if (whole == 0) return "–";
  return Fixed(100.0 * part / whole, 0) + "%";
}

std::string SecondsText(const std::optional<double>& value) { return value ? Fixed(*value) + " s" : "–"; }

// A place missed in this share of plays or more is drawn in full red.
constexpr double kRedMissShare = 0.4;

// Green for places players find, red for places they miss: the share of misses as a hue.
std::string MissColour(double missShare) {
  int hue = int(std::lround(120 * (1 - std::clamp(missShare / kRedMissShare, 0.0, 1.0))));
  return "hsl(" + std::to_string(hue) + ",85%,50%)";
}

// The level's picture with each place drawn over it, coloured by how often it was missed.
std::string HeatMap(const CatalogueLevel& level, const LevelFigures& figures) {
  const double W = level.width, H = level.height;
  std::ostringstream svg;
  svg << "<svg class=\"heat\" viewBox=\"0 0 " << W << ' ' << H << "\" role=\"img\" aria-label=\"places of level "
      << level.id << "\">";
  if (!level.url1.empty())
    svg << "<image href=\"/Tavrins/Level/" << Escape(PathEscape(level.url1)) << "\" width=\"" << W << "\" height=\""
        << H << "\" preserveAspectRatio=\"none\"/>";
  svg << "<rect width=\"" << W << "\" height=\"" << H << "\" fill=\"#000\" opacity=\"0.35\"/>";
  const double unit = std::min(W, H);
  for (size_t k = 0; k < level.places.size(); ++k) {
    const Place& p = level.places[k];
    const LevelFigures::PlaceFigures& f = figures.places[k];
    double miss = f.reported ? 1.0 - double(f.found) / f.reported : 0.0;
    std::string colour = f.reported ? MissColour(miss) : "#bbbbbb";
    double cx = (0.5 + p.x) * W, cy = (0.5 - p.y) * H;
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
std::string DropOff(const std::vector<std::string>& labels, const std::vector<int>& counts) {
  const int rowHeight = 26, labelWidth = 90, barWidth = 220;
  int most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
  std::ostringstream svg;
  int height = rowHeight * int(counts.size()) + 4;
  svg << "<svg class=\"dropoff\" viewBox=\"0 0 " << labelWidth + barWidth + 50 << ' ' << height
      << "\" role=\"img\" aria-label=\"players reaching each level\">";
  for (size_t i = 0; i < counts.size(); ++i) {
    int y = int(i) * rowHeight + 2;
    double w = most ? double(barWidth) * counts[i] / most : 0;
    svg << "<text x=\"" << labelWidth - 6 << "\" y=\"" << y + 17 << "\" text-anchor=\"end\" font-size=\"13\">"
        << Escape(labels[i]) << "</text>"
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
    ".note{color:#52525b;font-size:.85em}";

void LevelCard(std::ostringstream& page, const CatalogueLevel& level, int order, const LevelFigures& f) {
  page << "<section class=\"card level\" id=\"level-" << level.id << "\" data-level=\"" << level.id << "\"><h3>";
  if (order > 0)
    page << "Level " << order << " · " << Escape(level.name) << " (id " << level.id << ")";
  else
    page << "Level id " << level.id;
  page << "</h3><div class=\"figures\">"
       << "<div><b class=\"plays\">" << f.plays << "</b><span>plays</span></div>"
       << "<div><b class=\"wins\">" << f.wins << "</b><span>wins</span></div>"
       << "<div><b class=\"winrate\">" << Percent(f.wins, f.plays) << "</b><span>win rate</span></div>"
       << "<div><b class=\"wintime\">" << SecondsText(f.medianWinTime) << "</b><span>median time to win</span></div>"
       << "<div><b class=\"hints\">" << (f.reported ? Fixed(f.hintsPerPlay, 2) : "–")
       << "</b><span>hints per play</span></div>"
       << "<div><b>" << f.reported << "</b><span>results in</span></div></div>";
  if (!level.places.empty()) {
    page << HeatMap(level, f);
    page << "<table class=\"places\"><tr><th>place</th><th>found</th><th>median find</th></tr>";
    for (size_t k = 0; k < f.places.size(); ++k) {
      const auto& p = f.places[k];
      double miss = p.reported ? 1.0 - double(p.found) / p.reported : 0.0;
      page << "<tr><td><span class=\"swatch\" style=\"background:" << (p.reported ? MissColour(miss) : "#bbbbbb")
           << "\"></span>" << k + 1 << "</td><td>" << Percent(p.found, p.reported) << "</td><td>"
           << SecondsText(p.medianFindTime) << "</td></tr>";
    }
    page << "</table>";
  }
  page << "</section>";
}

}  // namespace

Catalogue LoadCatalogue(const fs::path& dir, const fs::path& contentDir, int& skipped) {
  Catalogue catalogue;
  skipped = 0;
  for (const std::string& line : Lines(dir / "categories.txt")) {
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
    if (auto file = ResolveContentFile(contentDir, level.url1))
      if (auto size = PictureSize(*file)) std::tie(level.width, level.height) = *size;
    catalogue.levels.push_back(std::move(level));
  }
  return catalogue;
}

LevelFigures FiguresFor(long long levelId, size_t placeCount, const std::vector<Play>& plays) {
  LevelFigures f;
  f.levelId = levelId;
  f.places.resize(placeCount);
  std::vector<double> winTimes;
  std::vector<std::vector<double>> findTimes(placeCount);
  long long hints = 0;
  for (const Play& play : plays) {
    if (play.levelId != levelId) continue;
    ++f.plays;
    if (!play.updated) continue;
    ++f.reported;
    if (play.finished == "1") {
      ++f.wins;
      if (auto t = Seconds(play.time)) winTimes.push_back(*t);
    }
    if (play.hints)
      if (auto n = ParseDecimal(*play.hints); n && *n >= 0 && *n < 1000000) hints += *n;
    if (auto times = FindTimes(play.timingfound)) {
      if (times->size() > f.places.size()) {
        f.places.resize(times->size());
        findTimes.resize(times->size());
      }
      for (size_t k = 0; k < times->size(); ++k) {
        ++f.places[k].reported;
        // A place not found is sent as 0.
        if ((*times)[k] && *(*times)[k] > 0) {
          ++f.places[k].found;
          findTimes[k].push_back(*(*times)[k]);
        }
      }
    }
  }
  f.medianWinTime = Median(winTimes);
  f.hintsPerPlay = f.reported ? double(hints) / f.reported : 0;
  for (size_t k = 0; k < f.places.size(); ++k) f.places[k].medianFindTime = Median(findTimes[k]);
  return f;
}

std::vector<int> PlayersReaching(const Catalogue& catalogue, long long categoryId, const std::vector<Play>& plays) {
  std::map<long long, size_t> order;
  for (const CatalogueLevel& level : catalogue.levels)
    if (level.categoryId == categoryId) order.emplace(level.id, order.size());
  std::vector<std::set<std::string>> players(order.size());
  for (const Play& play : plays) {
    auto it = order.find(play.levelId);
    if (it != order.end()) players[it->second].insert(play.userId.value_or(""));
  }
  std::vector<int> counts;
  for (const auto& p : players) counts.push_back(int(p.size()));
  return counts;
}

std::string RenderDashboard(const Catalogue& catalogue, const std::vector<Play>& plays) {
  std::ostringstream page;
  std::set<std::string> users;
  for (const Play& p : plays) users.insert(p.userId.value_or(""));
  page << "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
       << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
       << "<title>Tavrin levels</title><style>" << kStyle << "</style></head><body><main>"
       << "<h1>How the levels play</h1><p class=\"note\"><span id=\"total-plays\">" << plays.size()
       << "</span> plays by <span id=\"total-players\">" << users.size()
       << "</span> players. Places are coloured by how often players missed them: "
       << "<span class=\"swatch\" style=\"background:" << MissColour(0) << "\"></span>always found, "
       << "<span class=\"swatch\" style=\"background:" << MissColour(1) << "\"></span>missed in "
       << Fixed(100 * kRedMissShare, 0) << "% of plays or more. Win rate is over plays started; hints and places over "
       << "plays whose result arrived.</p>";

  std::set<long long> known;
  std::vector<std::pair<long long, std::string>> categories = catalogue.categories;
  for (const CatalogueLevel& level : catalogue.levels) {
    known.insert(level.id);
    bool listed =
        std::any_of(categories.begin(), categories.end(), [&](auto& c) { return c.first == level.categoryId; });
    if (!listed) categories.emplace_back(level.categoryId, "");
  }
  for (const auto& [categoryId, imageName] : categories) {
    std::vector<const CatalogueLevel*> levels;
    for (const CatalogueLevel& level : catalogue.levels)
      if (level.categoryId == categoryId) levels.push_back(&level);
    if (levels.empty()) continue;
    page << "<section class=\"category\" id=\"category-" << categoryId << "\"><h2>Category " << categoryId
         << (imageName.empty() ? "" : " · " + Escape(imageName)) << "</h2>";
    std::vector<std::string> labels;
    for (size_t i = 0; i < levels.size(); ++i) labels.push_back("Level " + std::to_string(i + 1));
    page << "<div class=\"card\"><h3>Players reaching each level</h3>"
         << DropOff(labels, PlayersReaching(catalogue, categoryId, plays)) << "</div>";
    page << "<div class=\"cards\">";
    for (size_t i = 0; i < levels.size(); ++i)
      LevelCard(page, *levels[i], int(i + 1), FiguresFor(levels[i]->id, levels[i]->places.size(), plays));
    page << "</div></section>";
  }

  // Sessions of levels the catalogue does not hold (an older or newer catalogue).
  std::set<long long> unknown;
  for (const Play& p : plays)
    if (!known.count(p.levelId)) unknown.insert(p.levelId);
  if (!unknown.empty()) {
    page << "<section class=\"category\" id=\"category-unknown\"><h2>Levels not in the catalogue</h2>"
         << "<div class=\"cards\">";
    for (long long id : unknown) {
      CatalogueLevel level;
      level.id = id;
      LevelFigures f = FiguresFor(id, 0, plays);
      f.places.clear();
      LevelCard(page, level, 0, f);
    }
    page << "</div></section>";
  }
  page << "</main></body></html>";
  return page.str();
}

}  // namespace devserver
