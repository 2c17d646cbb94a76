// The level dashboard: how each level plays, from the stored sessions and the catalogue,
// drawn by the server as one HTML page with SVG plots (no scripts, no outside files).
#pragma once

#include <filesystem>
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
  int width = 4, height = 3;  // the first picture's size in pixels, when it could be read
};

struct Catalogue {
  std::vector<std::pair<long long, std::string>> categories;  // id and image name, file order
  std::vector<CatalogueLevel> levels;                         // file order = play order
};

// Reads categories.txt and levels.txt from `dir` (one JSON object per line) and the picture
// sizes from `contentDir`. Missing files give an empty catalogue; a line that is not a level
// is skipped and counted in `skipped`.
Catalogue LoadCatalogue(const std::filesystem::path& dir, const std::filesystem::path& contentDir, int& skipped);

// Figures for one level.
struct LevelFigures {
  long long levelId = 0;
  int plays = 0;     // sessions started
  int reported = 0;  // sessions whose result arrived
  int wins = 0;
  std::optional<double> medianWinTime;
  double hintsPerPlay = 0;  // over the reported sessions
  struct PlaceFigures {
    int reported = 0;  // reported sessions that list this place
    int found = 0;
    std::optional<double> medianFindTime;
  };
  std::vector<PlaceFigures> places;
};

// The figures of `levelId` over `plays`; `placeCount` places at least.
LevelFigures FiguresFor(long long levelId, size_t placeCount, const std::vector<Play>& plays);

// Per category in catalogue order: how many distinct players started each of its levels.
std::vector<int> PlayersReaching(const Catalogue& catalogue, long long categoryId, const std::vector<Play>& plays);

std::string RenderDashboard(const Catalogue& catalogue, const std::vector<Play>& plays);

}  // namespace devserver
