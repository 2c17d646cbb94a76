// Measuring a level's places against its two pictures with the fairness rule, and the audit
// of a whole catalogue with its table.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue.h"
#include "change.h"
#include "fairness.h"
#include "places.h"

namespace levelgen {

struct PlaceMeasure {
  double sizeMm = 0;                // smaller extent on the phone
  size_t changed = 0;               // clearly changed pixels inside
  double changedMm2 = 0;            // the same as an area on the phone
  float contrast = 0;               // mean Delta E of those pixels
  bool overlaps = false;            // shares pixels with another place, or comes closer than the gap
  double share = 0;                 // of the picture's area the place covers
  std::vector<std::string> faults;  // empty when fair
};

// A clearly changed piece outside every place, as a box of picture pixels (y down).
struct StrayPiece {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive
  size_t pixels = 0;
};

struct LevelMeasure {
  std::vector<PlaceMeasure> places;
  size_t strayPixels = 0;  // clearly changed pixels outside every place, specks left out
  double strayMm2 = 0;
  int strayPieces = 0;
  std::vector<StrayPiece> strays;   // the largest pieces, at most kListedStrays, largest first
  std::vector<std::string> faults;  // of the level as a whole (stray changes)
  std::string countFault;           // fewer or more places than a level holds, else empty

  bool Fair() const;
};

inline constexpr size_t kListedStrays = 20;

// Empty when `places` is within the rule's range, else "3 places, fewer than 5" or
// "13 places, more than 12".
std::string PlaceCountFault(size_t places, const FairnessRule& rule);

LevelMeasure MeasureLevel(const std::vector<Place>& places, const ChangeMap& change, const FairnessRule& rule);

// One audited level of a catalogue.
struct AuditRow {
  LevelEntry level;
  int width = 0;
  int height = 0;
  LevelMeasure measure;
  std::string error;  // beyond the game's limits, a picture that could not be read, or pictures of different sizes
  bool Fair() const { return error.empty() && measure.Fair(); }
};

// A name without folders in it (no "/" or "\\", not "." or "..").
bool PlainFileName(const std::string& name);

// Finds the levels asset (DIR/levels.txt or DIR/catalogue/levels.txt) and the pictures
// (DIR/pictures/ or DIR itself) of a content folder. False with a message when missing.
bool FindContent(const std::filesystem::path& dir, std::filesystem::path& levels, std::filesystem::path& pictures,
                 std::string& error);

// Audits every level of the levels asset against its pictures. False only when the asset
// itself cannot be read; a line beyond the game's limits (data/content_limits.h) and
// unreadable pictures make unfair rows.
bool AuditCatalogue(const std::filesystem::path& levels, const std::filesystem::path& pictures,
                    const FairnessRule& rule, std::vector<AuditRow>& rows, std::string& error);

// The table: one line per place, one per level for what changed outside its places, and a
// summary line.
std::string AuditTable(const std::vector<AuditRow>& rows, const FairnessRule& rule);

}  // namespace levelgen
