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
  std::optional<std::string> LoadText(const std::string& path) const { return files_.ReadText(path); }
  const FileStore& files() const { return files_; }

 private:
  FileStore files_;
  std::vector<std::pair<std::string, TexturePtr>> cache_;
};

}  // namespace platform
