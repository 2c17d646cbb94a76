// The bound on decoded level pictures kept in memory: at most N levels (setting
// "picture_cache_levels", default 6) and at most B bytes of pixels (setting
// "picture_memory_bytes", default 256 MiB) keep their image1/image2; the least recently used go
// first.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "data/classes.h"
#include "foundation/image.h"

// A level that is pinned (on screen, or being loaded) is never released. A released level's
// pictures are simply null again, so the next load reads them back from the cache files.
class PictureMemory {
 public:
  static constexpr int kDefaultLevels = 6;

  // The running game's one instance, kept in the context (a fresh context starts empty).
  static PictureMemory& Instance();

  // The level's pictures were just loaded or used; may release other levels.
  void Touch(const classes::LevelPtr& level);
  // Pins nest: a level stays protected until every Pin has had its Unpin.
  void Pin(const classes::LevelPtr& level);
  void Unpin(const classes::LevelPtr& level);
  bool Pinned(const classes::LevelPtr& level) const;

  // The number of levels allowed, read from the settings each time (at least 1).
  int Limit() const;
  // The bytes of pixels allowed, read from the settings each time (PictureLimits).
  uint64_t ByteLimit() const;
  // Levels with at least one picture in memory among those known here.
  int LevelsInMemory() const;
  // The pixel bytes those levels hold.
  uint64_t BytesInMemory() const;
  // The levels pinned now (on screen, or being loaded).
  std::vector<classes::LevelPtr> PinnedLevels() const;
  // Where level pictures are decoded: a released level's buffers serve the next level's
  // pictures (two: one level's worth).
  const std::shared_ptr<platform::PixelPool>& pixels() const { return pixels_; }

 private:
  struct Entry {
    std::weak_ptr<classes::Level> level;
    uint64_t lastUse = 0;
    int pins = 0;
  };
  Entry* Find(const classes::Level* level);
  const Entry* Find(const classes::Level* level) const;
  Entry& Get(const classes::LevelPtr& level);
  // Releases least recently used, unpinned levels until the bound holds (or all are pinned).
  void Enforce();

  std::vector<Entry> entries_;
  std::shared_ptr<platform::PixelPool> pixels_ = std::make_shared<platform::PixelPool>(2);
  uint64_t clock_ = 0;
};
