// The level dashboard: how each level plays, from the sums the store keeps and the
// catalogue, drawn by the server as one HTML page with SVG plots (no scripts, no outside
// files): the levels that stand out first, then each level's card.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session_store.h"

namespace devserver {

struct Place {
  int type = 0;         // 0 square, 1 rectangle, 2 circle
  double x = 0, y = 0;  // centre, fractions of the picture from its centre, y upwards
  double w = 0, h = 0;  // size, fractions of the picture's width and height
  double rotation = 0;  // degrees, counter-clockwise
};

struct CatalogueLevel {
  long long id = 0;
  long long categoryId = 0;
  std::string name;
  std::string url1;
  std::string url2;
  std::vector<Place> places;
  // The first picture's size in pixels, when it could be read; else a picture of 4:3 about
  // the size of a card, so that the places' labels keep their share of it.
  int width = 400, height = 300;
  // The difficulty estimate (difficulty.txt beside levels.txt), when its record matches the
  // line: the level's figure and one per place.
  std::optional<double> estimate;
  std::vector<double> placeEstimates;
};

struct Catalogue {
  std::vector<std::pair<long long, std::string>> categories;  // id and image name, file order
  std::vector<CatalogueLevel> levels;                         // file order = play order
  std::string version;  // a digest of the two files: which catalogue a session was played on
  std::string estimateNote;  // why some or all levels have no estimate, for the log; empty when all do
};

// Reads categories.txt and levels.txt from `dir` (one JSON object per line), the picture
// sizes from `contentDir` and the estimates from difficulty.txt in `dir`. Missing files give
// an empty catalogue; a line that is not a level is skipped and counted in `skipped`.
Catalogue LoadCatalogue(const std::filesystem::path& dir, const std::filesystem::path& contentDir, int& skipped);

// What a dashboard page shows: the buckets it sums, and the category whose level cards it
// draws (none: every category while the cards stay few, else the first).
struct DashboardRequest {
  FigureQuery query;
  std::optional<long long> category;
};

// The request from the page's query fields ("from", "to", "version", "category"), or the
// reason they are not fit.
std::optional<DashboardRequest> ParseDashboardRequest(const std::multimap<std::string, std::string>& params,
                                                      std::string& problem);

// Draws the page from the kept sums: never the sessions, so its time does not grow with
// them. Nothing, and `error`, when the database could not be read.
std::optional<std::string> RenderDashboard(const Catalogue& catalogue, SessionStore& store,
                                           const DashboardRequest& request, std::string& error);

// `text` made safe inside an HTML element or a quoted attribute.
std::string EscapeHtml(const std::string& text);

// Pages drawn in the last few seconds, by request: dashboards open at once, or reloaded, read
// the database once.
class DashboardCache {
 public:
  explicit DashboardCache(std::chrono::milliseconds life = std::chrono::seconds(3)) : life_(life) {}
  // The page shared with the cache (not copied: a page of a category is some 360 KB, and
  // dashboards reloaded over and over would otherwise copy it for each answer).
  std::shared_ptr<const std::string> Page(const Catalogue& catalogue, SessionStore& store,
                                          const DashboardRequest& request, std::string& error);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point made;
    std::shared_ptr<const std::string> page;
  };
  std::chrono::milliseconds life_;
  std::mutex mutex_;
  std::map<std::string, Entry> pages_;
};

}  // namespace devserver
