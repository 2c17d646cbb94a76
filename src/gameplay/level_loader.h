// Gets both pictures of a level into memory before it is played: from memory, from the cache
// files in the data directory's picture folder, or from the content server (which then fills
// the cache, kept within the "picture_cache_bytes" setting).
#pragma once
#include <string>

#include "data/classes.h"
#include "data/completion.h"
#include "engine/all.h"

class LevelLoader : public engine::Cloneable<LevelLoader> {
 public:
  // A picture download gives up after the "picture_timeout_seconds" setting; this when the
  // setting is missing or not a positive number.
  static constexpr double kDefaultDownloadTimeoutSeconds = 5.0;
  static double DownloadTimeoutSeconds();
  // Cached pictures live in this folder of the data directory, apart from the game's own files.
  static constexpr const char* kPictureFolder = "pictures";

  // The level most recently passed to LoadLevel; the routines read it when they store a picture.
  classes::LevelPtr level;

  // Starts loading and returns at once; `action` gets bothLoaded(level) exactly once, unless
  // the object is removed first. Already in memory: action(true) before this returns.
  void LoadLevel(const classes::LevelPtr& level2, Completion action);
  static bool bothLoaded(const classes::LevelPtr& level);

  // The play screen pins the level it shows, so the memory bound never releases its pictures.
  static void PinLevel(const classes::LevelPtr& level);
  static void UnpinLevel(const classes::LevelPtr& level);

  // A picture file name that stays a plain name in the cache folder and in the address.
  static bool SafePictureName(const std::string& name);

 private:
  engine::Task LoadImages(Completion action);
  engine::Task LoadImage(bool b1);
  // Puts a picture into the current `level` and tells the memory bound.
  void Store(bool b1, platform::TexturePtr texture);
};
