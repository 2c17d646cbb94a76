// A level from one photograph: objects and regions found with classical methods (graph
// segmentation, spectral-residual saliency, edges), a few of them changed in ways that look
// natural, each covered by its own place, with a difficulty estimate for every place.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "picture.h"
#include "places.h"

namespace levelgen {

struct PhotoOptions {
  int places = 7;           // 5 to 9
  double difficulty = 0.5;  // 0 easiest to 1 hardest: which regions and how strong a change
  uint64_t seed = 1;
  int maxWidth = 1024;  // the photograph is scaled down to fit, never up
  int maxHeight = 768;
  bool allowMirror = true;  // false: never mirror (a catalogue keeping mirrors rare)
};

// What the estimate looks at for one place; `difficulty` is 0 (found at once) to 1.
struct PlaceDifficulty {
  double sizeMm = 0;      // the changed area as a square's side, on the phone
  double placeMm = 0;     // the place's smaller extent on the phone
  double changedMm2 = 0;  // clearly changed area on the phone
  double contrast = 0;    // mean Delta E of the clearly changed pixels
  double saliency = 0;    // share of the picture less salient than the change (0..1)
  double clutter = 0;     // share of edge pixels around the place (0..1)
  double difficulty = 0;
};

struct PhotoPlace {
  Place place;
  std::string edit;  // "remove", "recolour", "copy", "enlarge", "shrink", "mirror", "sign colour", "sign shape"
  PlaceDifficulty estimate;
};

struct PhotoLevel {
  Picture a;  // the photograph at the level's size
  Picture b;  // with the changes
  std::vector<uint8_t> jpegA, jpegB;
  std::vector<PhotoPlace> places;
  double difficulty = 0;  // mean of the places'
  double hardest = 0;
  int regions = 0;   // usable regions found
  int rounds = 0;    // audits run (1 when the first was fair)
  int replaced = 0;  // places that failed a round's audit and were made again
  std::vector<std::string> notes;
};

// Combines the measures into one figure (documented in docs/levelgen.md).
double EstimateDifficulty(const PlaceDifficulty& d);

// The clutter around a place's box `r`: the share of edge pixels (`edges`, 8-bit) in a ring
// half the box's larger side wide around it, clipped to the picture.
double RingClutter(const cv::Mat& edges, const cv::Rect& r);

// Makes the level. False with the reason when the photograph cannot give a fair level
// ("too small: ...", "too flat: ...", "too few regions: ...").
bool MakePhotoLevel(const Picture& photo, const PhotoOptions& options, PhotoLevel& out, std::string& error);

}  // namespace levelgen
