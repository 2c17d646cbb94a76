// Encoding and decoding the level pictures with the TurboJPEG interface.
#include "jpeg.h"

#include <turbojpeg.h>

namespace levelgen {

// Converts between packed RGB rows and JPEG bytes, all in memory. Each call opens and closes its
// own TurboJPEG handle, so calls share no state, and a failure gives an empty vector with the
// reason in `error`. Encoding first requires exactly width * height * 3 bytes; decoding reads the
// header first to learn that size.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, int width, int height, int quality,
                                std::string& error) {
  std::vector<uint8_t> out;
  if (rgb.size() != static_cast<size_t>(width) * height * 3) {
    error = "picture buffer does not match its size";
    return out;
  }
  tjhandle handle = tjInitCompress();
  if (!handle) {
    error = "cannot start the JPEG encoder";
    return out;
  }
  // Null and zero make TurboJPEG allocate the output itself, so it has to be copied out and then
  // released with tjFree.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &buffer, &size, TJSAMP_444, quality,
                  TJFLAG_ACCURATEDCT) == 0) {
    out.assign(buffer, buffer + size);
  } else {
    error = tjGetErrorStr2(handle);
  }
  tjFree(buffer);
  tjDestroy(handle);
  return out;
}

std::vector<uint8_t> DecodeJpeg(const std::vector<uint8_t>& jpeg, int& width, int& height, std::string& error) {
  std::vector<uint8_t> out;
  tjhandle handle = tjInitDecompress();
  if (!handle) {
    error = "cannot start the JPEG decoder";
    return out;
  }
  int subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height,
                          &subsampling, &colorspace) == 0) {
    out.resize(static_cast<size_t>(width) * height * 3);
    // On failure the pixels are dropped, though width and height keep the header's values.
    if (tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out.data(), width, 0, height,
                      TJPF_RGB, TJFLAG_ACCURATEDCT) != 0) {
      error = tjGetErrorStr2(handle);
      out.clear();
    }
  } else {
    error = tjGetErrorStr2(handle);
  }
  tjDestroy(handle);
  return out;
}

}  // namespace levelgen
