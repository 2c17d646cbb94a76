// Screenshot read-back and atomic PNG writing.
#include "frontend/sdl/screenshot.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "foundation/files.h"

namespace frontend {

// Copies a renderer's output into an image in memory and, as a separate step, encodes an image as
// a PNG on disk. The two functions share no state: the caller carries the texture from one to the
// other, and a failure comes back as null or false.
platform::TexturePtr ReadPixels(SDL_Renderer* renderer, std::string* error) {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) {
    if (error) *error = std::string("the window has no pixels to read: ") + SDL_GetError();
    return nullptr;
  }
  auto shot = std::make_shared<platform::Texture>();
  shot->width = w;
  shot->height = h;
  shot->rgba.resize(size_t(w) * size_t(h) * 4);
  shot->id = platform::Texture::NextId();
  shot->name = "screenshot";
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, shot->rgba.data(), w * 4) != 0) {
    if (error) *error = std::string("cannot read the window's pixels: ") + SDL_GetError();
    return nullptr;
  }
  // Alpha is the fourth byte of each pixel, at indices 3, 7, 11 and on; kept as read, it could
  // leave the PNG partly transparent.
  for (size_t i = 3; i < shot->rgba.size(); i += 4) shot->rgba[i] = 255;
  return shot;
}

bool SavePng(const platform::Texture& picture, const std::string& path, std::string* error) {
  namespace fs = std::filesystem;
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  fs::path p(path);
  std::string name = p.filename().string();
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // The length is tested before substr, whose start would wrap round for a name under four
  // characters. "Shot.PNG" passes, a bare ".png" does not.
  if (path.find('\0') != std::string::npos || lower.size() <= 4 || lower.substr(lower.size() - 4) != ".png")
    return fail("the screenshot file must be a name ending in .png: \"" + path + "\"");
  std::error_code ec;
  if (fs::is_directory(p, ec)) return fail("\"" + path + "\" is a folder");
  std::string folder = p.parent_path().string();
  if (!folder.empty() && !fs::is_directory(folder, ec))
    return fail("there is no folder " + folder + " for the screenshot");
  std::vector<uint8_t> png = platform::EncodePng(picture);
  if (png.empty()) return fail("the screenshot cannot be encoded as PNG");
  // A bare file name has no parent folder and goes to the current directory.
  platform::FileStore store(folder.empty() ? "." : folder);
  return store.Write(name, png, error);
}

}  // namespace frontend
