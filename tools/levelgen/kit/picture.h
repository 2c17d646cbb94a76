// Level pictures in memory (8-bit RGB rows) and as files: JPEG through libjpeg-turbo, PNG
// through libspng.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace levelgen {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes, top row first

  bool Empty() const { return rgb.empty(); }
  const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  uint8_t* At(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Encodes 8-bit RGB rows; full-resolution colour so that a change stays where it was drawn.
// Empty on failure, with the reason in `error`.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, int width, int height, int quality,
                                std::string& error);

// Decodes to 8-bit RGB rows; empty on failure.
std::vector<uint8_t> DecodeJpeg(const std::vector<uint8_t>& jpeg, int& width, int& height, std::string& error);

std::vector<uint8_t> EncodePng(const Picture& picture, std::string& error);

// JPEG or PNG bytes, told apart by their signature. An empty picture on failure.
Picture DecodePicture(const std::vector<uint8_t>& bytes, std::string& error);

// Reads and decodes a JPEG or PNG file.
Picture LoadPicture(const std::filesystem::path& path, std::string& error);

// A photograph as a viewer shows it: a phone stores its pixels as the sensor saw them and
// says in the JPEG's EXIF data (tag Orientation, 1 to 8) how to turn or flip them upright.
// The orientation of a JPEG's bytes, 1 (as stored) when it has none or it cannot be read.
int JpegOrientation(const std::vector<uint8_t>& jpeg);
// `picture` turned and flipped as `orientation` says, so that it stands upright.
Picture Oriented(const Picture& picture, int orientation);
// Reads a photograph as LoadPicture does, upright by its EXIF orientation. Level pictures are
// read with LoadPicture: the game shows them as stored.
Picture LoadPhoto(const std::filesystem::path& path, std::string& error);

// Writes PNG or JPEG (quality 92) by the file's extension, through a temporary name.
bool SavePicture(const std::filesystem::path& path, const Picture& picture, std::string& error);

}  // namespace levelgen
