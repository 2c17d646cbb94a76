// Finding the places of a level from its two pictures alone: where they differ beyond their
// own noise (measured from the pair, by how textured each part is), cleaned up and grouped
// into changes, each given the smallest fitting place.
#pragma once
#include <string>
#include <vector>

#include "change.h"
#include "fairness.h"
#include "picture.h"
#include "places.h"

namespace levelgen {

struct DetectOptions {
  // The faintest change found: a change must reach Delta E 10 x (1.6 - 1.2 x sensitivity)
  // somewhere (16 at 0, 10 at 0.5, 4 at 1) as well as stand out of the pictures' own noise
  // where it is. Raising it finds fainter changes; the noise bound and how far a change
  // spreads do not move with it, so noise never becomes places at any setting.
  float sensitivity = 0.5f;
  // Changes smaller than this (clearly changed area on the phone, mm2) are left out as
  // specks. The default, 1 mm2, is half the fairness minimum: a change a player could still
  // see gets its place, and the audit then says whether it is large enough to be fair.
  double minAreaMm2 = 1.0;
  // The largest changes are kept; never more than the game takes (data/content_limits.h),
  // whatever this says (a negative number: as many as the game takes).
  int maxPlaces = 12;
  FairnessRule rule;
};

struct DetectedChange {
  Place place;
  size_t pixels = 0;   // changed pixels it covers
  float contrast = 0;  // their mean Delta E
};

struct DetectResult {
  std::vector<DetectedChange> changes;  // in reading order: top to bottom, left to right
  float noise = 0;                      // the pictures' own difference level (Delta E): median + spread
  float threshold = 0;                  // Delta E a change had to reach, at the pictures' middle texture
  int leftOut = 0;                      // changes dropped beyond maxPlaces
  int specks = 0;                       // pieces too small to keep
};

// False, with the reason, when the pictures cannot be compared (sizes differ).
bool Detect(const Picture& a, const Picture& b, const DetectOptions& options, DetectResult& out, std::string& error);

std::vector<Place> PlacesOf(const DetectResult& result);

}  // namespace levelgen
