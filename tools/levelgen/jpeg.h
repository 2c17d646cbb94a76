// JPEG files of the level pictures, through libjpeg-turbo.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace levelgen {

// Encodes 8-bit RGB rows; full-resolution colour so that a change stays where it was drawn.
// Empty on failure, with the reason in `error`.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, int width, int height, int quality,
                                std::string& error);

// Decodes to 8-bit RGB rows; empty on failure.
std::vector<uint8_t> DecodeJpeg(const std::vector<uint8_t>& jpeg, int& width, int& height, std::string& error);

}  // namespace levelgen
