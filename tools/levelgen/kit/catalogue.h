// The two catalogue assets the game ships (one JSON object per line, no final line feed) and
// the files the level maker writes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "places.h"

namespace levelgen {

struct CategoryEntry {
  int id = 0;
  std::string imageName;
  int price = 0;
};

struct LevelEntry {
  int id = 0;
  int categoryId = 0;
  std::string name;
  std::string url1;
  std::string url2;
  std::vector<Place> places;
};

std::string CategoryLine(const CategoryEntry& category);
// Places are written as the game reads them; `width` and `height` give a square's or a
// circle's height as a fraction too, for readers that look at size.y.
std::string LevelLine(const LevelEntry& level, int width, int height);

// Reads a levels asset (one object per line). False, with the line number, on a line that
// is not a level object or a place without its numbers.
bool ReadLevels(const std::string& text, std::vector<LevelEntry>& levels, std::string& error);

// Lines joined by line feeds, none after the last.
std::string JoinLines(const std::vector<std::string>& lines);

// Writes through a temporary file and a rename, so a reader never sees half a file.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes, std::string& error);
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace levelgen
