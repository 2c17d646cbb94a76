// The game's UI sprites: white shapes on transparent pixels that the engine tints.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace artgen {

struct SpriteImage {
  std::string name;  // key in sprites.json, file ui/<name>.png
  int width = 0;
  int height = 0;
  std::array<int, 4> border{};  // 9-slice border: left, bottom, right, top
  std::vector<uint8_t> rgba;    // straight alpha, every pixel white
};

// Every sprite, drawn, in the order sprites.json lists them.
std::vector<SpriteImage> DrawAllSprites();

// The game's app icon for the web page's manifest, `size` pixels square, opaque: two pictures
// side by side on the game's night blue, a found difference ringed on the right one. The
// artwork keeps inside the middle 80% so that a launcher's round or squircle mask cuts none.
SpriteImage DrawAppIcon(int size);

// PNG bytes (RGBA, 8 bits a channel); empty with `error` filled on failure.
std::vector<uint8_t> EncodePng(const SpriteImage& sprite, std::string* error);

// The sprites.json text describing each sprite's file, size and border.
std::string SpriteSheetJson(const std::vector<SpriteImage>& sprites);

}  // namespace artgen
