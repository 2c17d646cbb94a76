// One level: a scene drawn twice with differences between the two pictures, and the places
// that cover them. Also the category banner, a scene drawn once.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "places.h"
#include "themes.h"

namespace levelgen {

enum class Change { Removed, Added, Recoloured, Resized, Mirrored };

const char* ChangeName(Change change);

struct Difference {
  Change change = Change::Removed;
  Place place;
  std::string kind;  // what changed: "cow", "tree"...
};

// How many differences each kind of object has carried so far in a run.
using KindUsage = std::map<std::string, int>;

struct Level {
  std::vector<uint8_t> jpegA;  // the first picture
  std::vector<uint8_t> jpegB;  // the second picture
  std::vector<Difference> differences;
};

// Draws a level of 5 to 9 differences of at least four kinds, each covered by its own place
// and passing the fairness rule on the encoded pictures. Kinds used less in `usage` are
// preferred, and the level's differences are added to it. False, with the reason, when no
// try succeeded. Without `allowMirror` nothing is mirrored (a catalogue keeps mirrors to one
// level in five); with it, at most one thing is.
bool MakeLevel(const Theme& theme, uint64_t seed, int width, int height, KindUsage& usage, Level& out,
               std::string& error, bool allowMirror = true);

// A scene of the theme for the category screen, without text.
bool MakeBanner(const Theme& theme, uint64_t seed, int width, int height, std::vector<uint8_t>& jpeg,
                std::string& error);

}  // namespace levelgen
