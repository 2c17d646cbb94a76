// Built-in resources under the assets folder: pictures by path without extension, decoded
// once and kept, and text assets.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files.h"
#include "foundation/image.h"

namespace platform {

// Built-in picture resources under the assets folder, by path without extension
// ("Banners/city" finds assets/Banners/city.png or .jpg). Decoded pictures are kept.
class Resources {
 public:
  explicit Resources(std::string assetsRoot) : files_(std::move(assetsRoot)) {}
  TexturePtr LoadPicture(const std::string& path);
  // Pictures that come after the start (the web page fetches the banners once the game runs):
  // while one is expected, a path naming it is neither reported missing nor remembered as
  // missing.
  void ExpectLater(const std::string& file);  // a file under the assets: "Banners/city.jpg"
  // `file` is there now, or will not come: the next LoadPicture of a path naming it looks again
  // (and reports it when it is still missing).
  void Arrived(const std::string& file);
  // Whether LoadPicture(path) looks for `file`.
  static bool Names(const std::string& path, const std::string& file);
  std::optional<std::string> LoadText(const std::string& path) const { return files_.ReadText(path); }
  const FileStore& files() const { return files_; }

 private:
  FileStore files_;
  std::vector<std::pair<std::string, TexturePtr>> cache_;
  std::vector<std::string> expected_;
};

}  // namespace platform
