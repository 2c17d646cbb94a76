// Safe lookup of level pictures by name, and their content types.
#include "content.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace devserver {

// Turns a requested picture name into a path and reads what little of the picture its callers
// need. ResolveContentFile refuses a bad name before touching the disk, then compares the
// canonical parent with `root`, which is why `root` must be canonical too. PictureSize reads the
// head of a file and leaves the parsing to PictureSizeOf, which works on bytes alone.
std::optional<fs::path> ResolveContentFile(const fs::path& root, std::string_view name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(root / fs::path(std::string(name)), ec);
  if (ec || real.parent_path() != root) return std::nullopt;
  if (!fs::is_regular_file(real, ec)) return std::nullopt;
  return real;
}

std::optional<std::pair<int, int>> PictureSizeOf(std::string_view head) {
  // Bytes past the end read as 0, so a short or empty head fails the JPEG signature test without a
  // length check.
  auto byte = [&](size_t i) { return i < head.size() ? unsigned(uint8_t(head[i])) : 0u; };
  if (head.size() >= 24 && head.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
    int w = int(byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19));
    int h = int(byte(20) << 24 | byte(21) << 16 | byte(22) << 8 | byte(23));
    if (w > 0 && h > 0) return std::pair{w, h};
    return std::nullopt;
  }
  if (byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
  size_t i = 2;
  while (i + 9 < head.size()) {
    if (byte(i) != 0xFF) return std::nullopt;
    unsigned marker = byte(i + 1);
    size_t length = byte(i + 2) << 8 | byte(i + 3);
    // The frame headers, which hold the size; C4, C8 and CC lie in the same range but are not
    // frame headers.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      int h = int(byte(i + 5) << 8 | byte(i + 6)), w = int(byte(i + 7) << 8 | byte(i + 8));
      if (w > 0 && h > 0) return std::pair{w, h};
      return std::nullopt;
    }
    // The length counts its own two bytes but not the marker's two: a segment at 2 with length 16
    // puts the next marker at 20.
    i += 2 + length;
  }
  return std::nullopt;
}

std::optional<std::pair<int, int>> PictureSize(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(64 * 1024, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(size_t(in.gcount()));
  return PictureSizeOf(head);
}

std::string ContentTypeFor(std::string_view name) {
  std::string ext;
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  return "application/octet-stream";
}

}  // namespace devserver
