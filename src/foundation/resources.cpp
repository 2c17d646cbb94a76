// Built-in picture resources, found under the assets by path without extension.
#include "foundation/resources.h"

#include "foundation/log.h"

namespace platform {

TexturePtr Resources::LoadPicture(const std::string& path) {
  for (const auto& [known, texture] : cache_) {
    if (known == path) return texture;
  }
  TexturePtr texture;
  std::string problem;
  for (const std::string& candidate : {path + ".png", path + ".jpg", path + ".jpeg", path}) {
    auto bytes = files_.Read(candidate);
    if (!bytes) continue;
    std::string error;
    texture = DecodeImage(*bytes, &error);
    if (texture) {
      texture->name = path;
      break;
    }
    problem = candidate + ": " + error;
  }
  if (!texture) {
    LogWarning(problem.empty() ? "Picture resource not found: " + path : "Picture resource cannot be read: " + problem);
  }
  // A missing picture is remembered too, so it is reported once and not searched for again.
  cache_.emplace_back(path, texture);
  return texture;
}

}  // namespace platform
