// Encoding and decoding the level pictures: JPEG with the TurboJPEG interface, PNG with spng.
#include "picture.h"

#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "catalogue.h"

namespace levelgen {

// Turns packed RGB rows into JPEG or PNG bytes and back, and picks the codec by signature when
// reading and by extension when writing. Loading goes from ReadPicture through DecodePicture to
// one decoder; LoadPhoto also passes the same file bytes to JpegOrientation and rearranges the
// pixels with Oriented. Failures travel as an empty result with the reason in `error`, so callers
// test for emptiness before they use a picture. Library handles are made and released within each
// call, and no state is kept between calls.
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
  // A null buffer with size 0 makes TurboJPEG allocate the output itself, which is why it goes
  // back through tjFree once copied.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &buffer, &size, TJSAMP_444, quality,
                  TJFLAG_ACCURATEDCT) == 0) {
    out.assign(buffer, buffer + size);
  } else {
    // Copied before tjDestroy, since the message is asked of the handle.
    error = tjGetErrorStr2(handle);
  }
  tjFree(buffer);
  tjDestroy(handle);
  return out;
}

// Reads the header first, because the output can only be sized once width and height are known.
// Both may already be set when the pixel decoding then fails, so a caller must judge success by
// the returned bytes and not by the size.
std::vector<uint8_t> DecodeJpeg(const std::vector<uint8_t>& jpeg, int& width, int& height, std::string& error) {
  std::vector<uint8_t> out;
  tjhandle handle = tjInitDecompress();
  if (!handle) {
    error = "cannot start the JPEG decoder";
    return out;
  }
  int subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling,
                          &colorspace) == 0) {
    out.resize(static_cast<size_t>(width) * height * 3);
    if (tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out.data(), width, 0, height,
                      TJPF_RGB, TJFLAG_ACCURATEDCT) != 0) {
      error = tjGetErrorStr2(handle);
      // Drops a partly decoded picture, so that empty keeps meaning failed.
      out.clear();
    }
  } else {
    error = tjGetErrorStr2(handle);
  }
  tjDestroy(handle);
  return out;
}

std::vector<uint8_t> EncodePng(const Picture& picture, std::string& error) {
  std::vector<uint8_t> out;
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (!ctx) {
    error = "cannot start the PNG encoder";
    return out;
  }
  // Must come before encoding: spng_get_png_buffer below only has something to hand over when the
  // encoder writes to its own memory.
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(picture.width);
  ihdr.height = static_cast<uint32_t>(picture.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx, &ihdr);
  // SPNG_FMT_PNG says that the rows are already in the layout the header describes, here 8-bit
  // RGB; finalizing writes the closing chunk, without which the file is incomplete.
  int rc = spng_encode_image(ctx, picture.rgb.data(), picture.rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (rc == 0) {
    size_t size = 0;
    // Ownership of the buffer passes to the caller, hence the free after copying. A failure here
    // lands in rc and is reported below with the encoding errors.
    void* buffer = spng_get_png_buffer(ctx, &size, &rc);
    if (buffer) {
      out.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
      free(buffer);
    }
  }
  if (rc != 0) error = spng_strerror(rc);
  spng_ctx_free(ctx);
  return out;
}

namespace {

// Runs header, size and pixels as a chain in which each step needs rc still 0, so the first
// failure is the one reported. The context reads straight from `bytes`, which must stay unchanged
// until it is freed.
Picture DecodePng(const std::vector<uint8_t>& bytes, std::string& error) {
  Picture picture;
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) {
    error = "cannot start the PNG decoder";
    return picture;
  }
  spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  size_t size = 0;
  int rc = spng_get_ihdr(ctx, &ihdr);
  if (rc == 0) rc = spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size);
  if (rc == 0) {
    picture.rgb.resize(size);
    rc = spng_decode_image(ctx, picture.rgb.data(), size, SPNG_FMT_RGB8, SPNG_DECODE_TRNS);
  }
  // Picture::At relies on exactly three bytes per pixel, so 100 by 50 must come to 15000. Width
  // and height are filled in only once that holds.
  if (rc == 0 && size == static_cast<size_t>(ihdr.width) * ihdr.height * 3) {
    picture.width = static_cast<int>(ihdr.width);
    picture.height = static_cast<int>(ihdr.height);
  } else {
    error = rc != 0 ? spng_strerror(rc) : "unexpected PNG layout";
    picture = {};
  }
  spng_ctx_free(ctx);
  return picture;
}

}  // namespace

Picture DecodePicture(const std::vector<uint8_t>& bytes, std::string& error) {
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  // The length is tested first, so a short or empty file falls through to the error at the end.
  if (bytes.size() >= 4 && std::equal(kPng, kPng + 4, bytes.begin())) return DecodePng(bytes, error);
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    Picture picture;
    picture.rgb = DecodeJpeg(bytes, picture.width, picture.height, error);
    // DecodeJpeg may have set width and height before failing; this clears them too.
    if (picture.rgb.empty()) picture = {};
    return picture;
  }
  error = "neither a JPEG nor a PNG picture";
  return {};
}

namespace {

// The file's bytes decoded; the bytes are kept for what else they say (a photograph's EXIF).
Picture ReadPicture(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path.string();
    return {};
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  Picture picture = DecodePicture(bytes, error);
  // Puts the path in front of the decoder's reason, which knows only the bytes.
  if (picture.Empty()) error = path.string() + ": " + error;
  return picture;
}

}  // namespace

Picture LoadPicture(const std::filesystem::path& path, std::string& error) {
  std::vector<uint8_t> bytes;
  return ReadPicture(path, bytes, error);
}

// Walks the segments up to the picture data and answers from the first one that holds an Exif
// header. Lengths and offsets come from the file, so they are tested against the bytes at hand
// before use, and whatever does not fit gives 1.
int JpegOrientation(const std::vector<uint8_t>& jpeg) {
  const size_t n = jpeg.size();
  if (n < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return 1;
  size_t at = 2;
  // The segments before the picture data: each FF, a marker and a big-endian length.
  while (at + 4 <= n && jpeg[at] == 0xFF) {
    const uint8_t marker = jpeg[at + 1];
    if (marker == 0xDA || marker == 0xD9) break;  // the picture data, or its end
    const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
    // The length counts its own two bytes: 16 means 14 bytes of content. Below 2 the subtraction
    // that follows would wrap round.
    if (length < 2 || at + 2 + length > n) break;
    const uint8_t* seg = jpeg.data() + at + 4;
    const size_t size = length - 2;
    static const uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    // Other data can share this marker, so the header is compared too. The 8 bytes are the TIFF
    // header, which the reads up to u32(4) need.
    if (marker == 0xE1 && size >= 6 + 8 && std::equal(kExif, kExif + 6, seg)) {
      const uint8_t* tiff = seg + 6;
      const size_t tsize = size - 6;
      const bool little = tiff[0] == 'I' && tiff[1] == 'I';
      if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
      // Offsets count from the TIFF header, in the byte order it declares. Neither reader tests
      // its range; the caller must do so first.
      const auto u16 = [&](size_t o) -> unsigned {
        return little ? tiff[o] | tiff[o + 1] << 8 : tiff[o] << 8 | tiff[o + 1];
      };
      const auto u32 = [&](size_t o) -> size_t {
        return little ? size_t(tiff[o]) | size_t(tiff[o + 1]) << 8 | size_t(tiff[o + 2]) << 16 |
                            size_t(tiff[o + 3]) << 24
                      : size_t(tiff[o]) << 24 | size_t(tiff[o + 1]) << 16 | size_t(tiff[o + 2]) << 8 |
                            size_t(tiff[o + 3]);
      };
      if (u16(2) != 42) return 1;
      const size_t ifd = u32(4);
      if (ifd + 2 > tsize) return 1;
      const unsigned entries = u16(ifd);
      for (unsigned i = 0; i < entries; ++i) {
        // Entries are 12 bytes each after a two-byte count: entry 0 is at ifd + 2, entry 1 at ifd
        // + 14.
        const size_t e = ifd + 2 + 12 * static_cast<size_t>(i);
        // The count may promise more entries than the segment holds.
        if (e + 12 > tsize) return 1;
        // Orientation: one SHORT, held in the entry itself.
        if (u16(e) == 0x0112 && u16(e + 2) == 3 && u32(e + 4) == 1) {
          // A SHORT fills the first two bytes of the four-byte value field, in either byte order.
          const unsigned v = u16(e + 8);
          return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
        }
      }
      return 1;
    }
    at += 2 + length;
  }
  return 1;
}

// Goes over the upright picture and looks up where each pixel is stored, so every output pixel is
// written exactly once. Orientation 1 and values out of range return a plain copy.
Picture Oriented(const Picture& picture, int orientation) {
  if (orientation < 2 || orientation > 8 || picture.Empty()) return picture;
  const int w = picture.width, h = picture.height;
  const bool sideways = orientation >= 5;  // 5 to 8 swap width and height
  Picture out;
  out.width = sideways ? h : w;
  out.height = sideways ? w : h;
  out.rgb.resize(picture.rgb.size());
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // Where the upright pixel (x, y) is stored.
      int sx = x, sy = y;
      // In the sideways cases x runs up to h - 1 and y up to w - 1, so sx must come from y and sy
      // from x. With orientation 6 and a stored 4 by 3 picture, upright (0, 0) comes from (0, 2),
      // the bottom left, and (2, 0) from (0, 0).
      switch (orientation) {
        case 2: sx = w - 1 - x; break;                   // mirrored left to right
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;   // upside down
        case 4: sy = h - 1 - y; break;                   // mirrored top to bottom
        case 5: sx = y; sy = x; break;                   // mirrored over the diagonal
        case 6: sx = y; sy = h - 1 - x; break;           // stored a quarter turn anticlockwise
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;   // mirrored over the other diagonal
        case 8: sx = w - 1 - y; sy = x; break;           // stored a quarter turn clockwise
        default: break;
      }
      std::copy_n(picture.At(sx, sy), 3, out.At(x, y));
    }
  }
  return out;
}

Picture LoadPhoto(const std::filesystem::path& path, std::string& error) {
  std::vector<uint8_t> bytes;
  Picture picture = ReadPicture(path, bytes, error);
  if (picture.Empty()) return picture;
  // PNG bytes do not start as a JPEG does, so they get orientation 1 and stay as stored.
  return Oriented(picture, JpegOrientation(bytes));
}

bool SavePicture(const std::filesystem::path& path, const Picture& picture, std::string& error) {
  std::string ext = path.extension().string();
  // Lower case makes ".JPG" count as JPEG. Every other extension, or none, is written as PNG.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::vector<uint8_t> bytes = (ext == ".jpg" || ext == ".jpeg")
                                         ? EncodeJpeg(picture.rgb, picture.width, picture.height, 92, error)
                                         : EncodePng(picture, error);
  // An encoder that failed has already set `error`; stopping here keeps an empty file from being
  // written.
  return !bytes.empty() && WriteFile(path, bytes, error);
}

}  // namespace levelgen
