// Screenshots of the window: reading back what a renderer drew and saving it as a PNG file.
#pragma once
#include <string>

#include "foundation/image.h"

struct SDL_Renderer;

namespace frontend {

// The renderer's whole output as drawn so far (call before presenting), opaque RGBA.
// Null with `error` when the pixels cannot be read.
platform::TexturePtr ReadPixels(SDL_Renderer* renderer, std::string* error);

// Writes `picture` as a PNG at `path` (a file name ending in .png in a folder that exists)
// through a temporary file renamed over it. False with `error`.
bool SavePng(const platform::Texture& picture, const std::string& path, std::string* error);

}  // namespace frontend
