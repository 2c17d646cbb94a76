// A scene: the objects of one picture in drawing order, built from a theme, and its drawing.
#pragma once
#include <vector>

#include "canvas.h"
#include "objects.h"
#include "random.h"
#include "themes.h"

namespace levelgen {

struct Scene {
  int width = 0;
  int height = 0;
  float unit = 1;  // pixels per design unit at the front of the scene
  std::vector<Object> objects;
};

// Where an object lands on the picture, in pixels (not clipped to the picture).
Bounds PictureBounds(const Object& object);

// A scene full of the theme's objects.
Scene BuildScene(const Theme& theme, int width, int height, float unit, Random& random);

// A new object for one zone at a random spot that keeps clear of the zone's other objects,
// or false when none was found in a few tries. The object is not added to the scene.
bool NewObject(const Theme& theme, int zoneIndex, const Scene& scene, Random& random, Object& out);

// Adds an object after the nearer-or-equal ones of its zone; returns its index.
size_t Insert(Scene& scene, const Object& object);

// Paints the bands and draws every shown object.
Canvas Render(const Theme& theme, const Scene& scene);

}  // namespace levelgen
