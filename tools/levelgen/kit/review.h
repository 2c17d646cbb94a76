// Pictures for people: a level's two pictures side by side with its places drawn, and a
// contact sheet of many levels.
#pragma once
#include <string>
#include <vector>

#include "picture.h"
#include "places.h"

namespace levelgen {

// Draws the outline of a place, `thickness` pixels wide, in the given colour.
void DrawPlace(Picture& picture, const Place& place, const uint8_t colour[3], int thickness);

// Both pictures side by side (a on the left), the places drawn on each in matching colours.
Picture ReviewPicture(const Picture& a, const Picture& b, const std::vector<Place>& places);

struct SheetEntry {
  std::string label;
  Picture a;
  Picture b;
  std::vector<Place> places;
  bool fair = true;  // an unfair level gets a red frame
};

// Every entry's two pictures shrunk to `thumbWidth`, places drawn, `columns` levels a row,
// each under its label.
Picture ContactSheet(const std::vector<SheetEntry>& entries, int thumbWidth, int columns);

}  // namespace levelgen
