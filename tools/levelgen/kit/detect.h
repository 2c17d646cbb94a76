// Finding the places of a level from its two pictures alone: where they differ beyond their
// own noise, cleaned up and grouped into changes, each given the smallest fitting place.
#pragma once
#include <string>
#include <vector>

#include "change.h"
#include "fairness.h"
#include "picture.h"
#include "places.h"

namespace levelgen {

struct DetectOptions {
  // 0 finds only bold changes, 1 also faint ones; 0.5 suits pictures edited by hand.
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
  float noise = 0;                      // the pictures' own difference level (Delta E) the thresholds came from
  float threshold = 0;                  // Delta E a change had to reach
  int leftOut = 0;                      // changes dropped beyond maxPlaces
  int specks = 0;                       // pieces too small to keep
};

// False, with the reason, when the pictures cannot be compared (sizes differ).
bool Detect(const Picture& a, const Picture& b, const DetectOptions& options, DetectResult& out, std::string& error);

std::vector<Place> PlacesOf(const DetectResult& result);

}  // namespace levelgen
