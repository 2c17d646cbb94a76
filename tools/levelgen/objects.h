// The things a level picture is made of: kinds of object (a house, a cow, a cloud...) that
// build their shapes from a few parameters, and the placed objects of a scene.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "canvas.h"
#include "shapes.h"

namespace levelgen {

struct Object;

using BuildFn = std::vector<Prim> (*)(const Object&);

// One kind of object. Its shapes are designed around the origin in design units, y down;
// ground things stand on the origin, sky things are centred on it. One design unit is a
// pixel of a 768-pixel-high picture at the front of the scene.
struct Kind {
  std::string name;
  BuildFn build = nullptr;
  bool asymmetric = false;          // mirroring it changes how it looks
  float maxTiltDeg = 0;             // scenes may draw it tilted up to this angle either way
  std::vector<Color> bodyColors;    // choices for colors[0], the colour a difference may change
  std::vector<Color> secondColors;  // choices for colors[1]; empty when the kind has fixed details
};

// Every kind, and a lookup by name (nullptr for an unknown name).
const std::vector<Kind>& AllKinds();
const Kind* FindKind(std::string_view name);

struct Object {
  const Kind* kind = nullptr;
  Placement placement;
  std::array<Color, 2> colors;
  uint32_t variant = 0;  // picks details (window rows, spots...) that stay the same in a and b
  float span = 0;        // width in design units, for kinds that stretch (hills, skylines)
  int zone = 0;          // index of the theme zone it belongs to
  int id = 0;            // stays with the object while other objects are added around it
  bool eligible = true;  // may carry a difference
  bool shown = true;
};

std::vector<Prim> BuildObject(const Object& object);

}  // namespace levelgen
