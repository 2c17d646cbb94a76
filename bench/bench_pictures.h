// Synthetic level pictures for the benchmarks: gradients with texture, compressed as the
// content server serves them (JPEG, 4:2:0, quality 85).
#pragma once
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

// Fills an RGB picture and returns it as JPEG bytes, or an empty vector if compression fails;
// equal sizes and seeds give equal pixels.
inline std::vector<uint8_t> SyntheticJpeg(int width, int height, int seed = 0) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  uint32_t noise = 12345u + static_cast<uint32_t>(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / width);
      p[1] = static_cast<uint8_t>(y * 255 / height);
      // The top four noise bits add 0 to 15, so blue peaks at 215 and never wraps.
      p[2] = static_cast<uint8_t>(((x / 40 + y / 40) % 2 ? 200 : 60) + (noise >> 28));
    }
  }
  tjhandle handle = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> out;
  // With a null buffer and no flags TurboJPEG allocates the output itself, so it is copied out
  // before tjFree.
  if (tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &buffer, &size, TJSAMP_420, 85, 0) == 0)
    out.assign(buffer, buffer + size);
  tjFree(buffer);
  tjDestroy(handle);
  return out;
}
