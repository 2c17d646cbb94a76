// Themes: what a category's pictures look like. A theme is data: the colour bands of sky
// and ground, and zones that say which kinds of object stand where, how big and how many.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "shapes.h"

namespace levelgen {

struct KindChoice {
  KindChoice(std::string kind, float weight = 1, std::vector<Color> colors = {})
      : kind(std::move(kind)), weight(weight), colors(std::move(colors)) {}

  std::string kind;           // a name from the kind table (objects.cpp)
  float weight = 1;           // how often it is picked within its zone
  std::vector<Color> colors;  // body colours for this theme; empty keeps the kind's own
};

// A strip of the picture where objects stand. Rows are fractions of the picture height and
// give where an object's origin goes (its foot, or its centre for sky things).
struct Zone {
  float top = 0;
  float bottom = 0;
  float scaleTop = 1;     // size of things on the top row (far away)...
  float scaleBottom = 1;  // ...and on the bottom row (near)
  int minCount = 0;       // how many, for a 4:3 picture; wider pictures get more
  int maxCount = 0;
  bool eligible = true;      // its objects may carry differences
  bool evenRow = false;      // spread evenly across instead of at random
  float span = 0;            // width of stretching kinds (hills, skylines), fraction of the width
  float maxOverlap = 0.25f;  // how much two of its objects may cover each other
  std::vector<KindChoice> kinds;
};

// A vertical gradient over rows top..bottom (fractions of the height).
struct Band {
  float top = 0;
  float bottom = 0;
  Color from;
  Color to;
};

struct Theme {
  std::string name;         // banner name and level name prefix
  std::vector<Band> bands;  // painted first, in order
  std::vector<Zone> zones;  // drawn in order; within a zone, far things first
};

// The themes, in category order; categories beyond the last start again at the first.
const std::vector<Theme>& AllThemes();

// Empty when every kind a theme names exists; else a message naming the first unknown one.
std::string CheckThemes();

}  // namespace levelgen
