// Built-in picture resources, found under the assets by path without extension.
#include "foundation/resources.h"

#include <algorithm>
#include <array>

#include "foundation/log.h"

namespace platform {

namespace {

// The files a picture's path may name, in the order they are tried.
std::array<std::string, 4> Candidates(const std::string& path) {
  return {path + ".png", path + ".jpg", path + ".jpeg", path};
}

}  // namespace

bool Resources::Names(const std::string& path, const std::string& file) {
  const auto names = Candidates(path);
  return std::find(names.begin(), names.end(), file) != names.end();
}

void Resources::ExpectLater(const std::string& file) {
  if (std::find(expected_.begin(), expected_.end(), file) == expected_.end()) expected_.push_back(file);
}

void Resources::Arrived(const std::string& file) {
  std::erase(expected_, file);
  std::erase_if(cache_, [&](const auto& entry) { return Names(entry.first, file); });
}

TexturePtr Resources::LoadPicture(const std::string& path) {
  for (const auto& [known, texture] : cache_) {
    if (known == path) return texture;
  }
  TexturePtr texture;
  std::string problem;
  for (const std::string& candidate : Candidates(path)) {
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
  if (!texture && problem.empty() &&
      std::any_of(expected_.begin(), expected_.end(), [&](const std::string& file) { return Names(path, file); }))
    return nullptr;  // not here yet: looked for again once it has come
  if (!texture) {
    LogWarning(problem.empty() ? "Picture resource not found: " + path : "Picture resource cannot be read: " + problem);
  }
  // A missing picture is remembered too, so it is reported once and not searched for again.
  cache_.emplace_back(path, texture);
  return texture;
}

}  // namespace platform
