// Least-recently-used release of level pictures, with pins for the level on screen and the
// level being loaded.
#include "gameplay/picture_memory.h"

#include <algorithm>
#include <string>

#include "foundation/log.h"
#include "gameplay/picture_limits.h"
#include "services/context.h"

namespace {

bool HasPicture(const classes::Level& level) { return level.image1 || level.image2; }

// What the level's pictures hold in memory (a buffer from the pool may be larger than its picture).
uint64_t PixelBytes(const classes::Level& level) {
  uint64_t bytes = 0;
  if (level.image1) bytes += level.image1->rgba.capacity();
  // Both fields may point to one texture, whose buffer must count once: a shared 64 MiB buffer
  // adds 64, not 128.
  if (level.image2 && level.image2 != level.image1) bytes += level.image2->rgba.capacity();
  return bytes;
}

}  // namespace

PictureMemory& PictureMemory::Instance() { return platform::Context::Current().Slot<PictureMemory>(); }

PictureMemory::Entry* PictureMemory::Find(const classes::Level* level) {
  // Comparing through lock() means an entry whose level is gone yields null, so a new level at a
  // reused address can't inherit its pins. For the same reason a null argument would match such an
  // entry, so callers rule null out first.
  for (Entry& e : entries_)
    if (e.level.lock().get() == level) return &e;
  return nullptr;
}

const PictureMemory::Entry* PictureMemory::Find(const classes::Level* level) const {
  for (const Entry& e : entries_)
    if (e.level.lock().get() == level) return &e;
  return nullptr;
}

PictureMemory::Entry& PictureMemory::Get(const classes::LevelPtr& level) {
  if (Entry* e = Find(level.get())) return *e;
  // Starts with lastUse 0 and no pins; Touch and Pin stamp it at once. The push may move the
  // vector, so an Entry pointer or reference taken earlier must not be used afterwards.
  entries_.push_back(Entry{level, 0, 0});
  return entries_.back();
}

void PictureMemory::Touch(const classes::LevelPtr& level) {
  if (!level) return;
  Get(level).lastUse = ++clock_;
  Enforce();
}

void PictureMemory::Pin(const classes::LevelPtr& level) {
  if (!level) return;
  Entry& e = Get(level);
  // The entry exists before any picture does, so the level is already protected when Store calls
  // Touch after its first picture.
  ++e.pins;
  e.lastUse = ++clock_;
}

void PictureMemory::Unpin(const classes::LevelPtr& level) {
  if (!level) return;
  Entry* e = Find(level.get());
  if (!e || e->pins == 0) return;
  --e->pins;
  // May release this very level if the bound was exceeded while it was pinned. It may also erase
  // entries, so e is not to be used after this.
  Enforce();
}

bool PictureMemory::Pinned(const classes::LevelPtr& level) const {
  const Entry* e = level ? Find(level.get()) : nullptr;
  return e && e->pins > 0;
}

int PictureMemory::Limit() const {
  int limit = kDefaultLevels;
  if (platform::Context::Exists()) limit = platform::GameSettings().GetInt("picture_cache_levels", kDefaultLevels);
  return std::max(limit, 1);
}

uint64_t PictureMemory::ByteLimit() const { return PictureLimits::MemoryBytes(); }

int PictureMemory::LevelsInMemory() const {
  int count = 0;
  for (const Entry& e : entries_)
    if (auto level = e.level.lock(); level && HasPicture(*level)) ++count;
  return count;
}

uint64_t PictureMemory::BytesInMemory() const {
  uint64_t bytes = 0;
  for (const Entry& e : entries_)
    if (auto level = e.level.lock()) bytes += PixelBytes(*level);
  return bytes;
}

std::vector<classes::LevelPtr> PictureMemory::PinnedLevels() const {
  std::vector<classes::LevelPtr> pinned;
  for (const Entry& e : entries_)
    if (auto level = e.level.lock(); level && e.pins > 0) pinned.push_back(std::move(level));
  return pinned;
}

void PictureMemory::Enforce() {
  // Records the store no longer holds, and released levels nobody pins, need no entry.
  std::erase_if(entries_, [](const Entry& e) {
    auto level = e.level.lock();
    // A pinned level without pictures keeps its entry, or its pin count would be lost in the
    // middle of a load.
    return !level || (e.pins == 0 && !HasPicture(*level));
  });
  const int limit = Limit();
  const uint64_t byteLimit = ByteLimit();
  int inMemory = LevelsInMemory();
  uint64_t bytes = BytesInMemory();
  // With the defaults, two levels of four 64 MiB pictures make exactly 256 MiB and stay; a fifth
  // picture makes 320, and releasing the oldest unpinned level brings it to 192.
  while (inMemory > limit || bytes > byteLimit) {
    Entry* oldest = nullptr;
    for (Entry& e : entries_) {
      auto level = e.level.lock();
      if (e.pins > 0 || !level || !HasPicture(*level)) continue;
      if (!oldest || e.lastUse < oldest->lastUse) oldest = &e;
    }
    if (!oldest) return;  // everything left is pinned: over the bound until a pin goes
    auto level = oldest->level.lock();
    // Subtracted before the pointers are cleared, since PixelBytes would then return 0 and the
    // loop would release too much.
    bytes -= PixelBytes(*level);
    level->image1 = nullptr;
    level->image2 = nullptr;
    platform::LogInfo("Released the pictures of level " + std::to_string(level->id));
    --inMemory;
  }
}
