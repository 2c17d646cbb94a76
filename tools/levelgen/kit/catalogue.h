// The two catalogue assets the game ships (one JSON object per line, no final line feed), the
// game's limits on their lines, and the files the level maker writes.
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
  size_t lineBytes = 0;  // the length of the line it was read from (ReadLevels); 0 for a new one
};

std::string CategoryLine(const CategoryEntry& category);
// Places are written as the game reads them; `width` and `height` give a square's or a
// circle's height as a fraction too, for readers that look at size.y.
std::string LevelLine(const LevelEntry& level, int width, int height);

// Why the game would refuse this line (docs/content.md: more places, a longer text or a
// longer line than data/content_limits.h, the game's own limits, allow), in the words of the
// game's log ("65 places, more than 64"); empty when the game takes it. `lineBytes` is the
// length of the line as written.
std::string BeyondGameLimits(const LevelEntry& level, size_t lineBytes);
std::string BeyondGameLimits(const CategoryEntry& category, size_t lineBytes);

// Reads a levels asset (one object per line). False, with the line number, on a line that
// is not a level object or a place without its numbers.
bool ReadLevels(const std::string& text, std::vector<LevelEntry>& levels, std::string& error);

// Lines joined by line feeds, none after the last.
std::string JoinLines(const std::vector<std::string>& lines);

// Writes through a temporary file of a name no other writer uses at the same time, synced to
// the disk before it is renamed over `path` (and the folder synced after), so a reader never
// sees half a file and a crash leaves the old file or the new one whole. Two writers of one
// path may still overlap: whichever renames last wins, whole. Writers that must take turns
// hold a FileLock.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes, std::string& error);
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error);

// An exclusive lock (flock) on the file `path`, created when missing and left in place, or on
// the folder `path`: the threads and processes that lock the same path take turns, each
// waiting for the one before. Held until destroyed; Held() is false (with the reason in
// error()) when the file could not be opened or locked.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace levelgen
