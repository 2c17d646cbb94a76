// Finding a level picture in the content folder without ever leaving it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace devserver {

// The regular file called `name` directly inside `root` (which must already be canonical),
// or nothing when the name is empty, ".", "..", holds a separator or NUL, does not exist,
// is not a regular file, or resolves (through links) to somewhere outside `root`.
std::optional<std::filesystem::path> ResolveContentFile(const std::filesystem::path& root, std::string_view name);

// Width and height of a PNG or baseline/progressive JPEG from the first bytes of the file
// (the header), without decoding it; nothing when the bytes are neither.
std::optional<std::pair<int, int>> PictureSizeOf(std::string_view head);
// The same for a file, from its first 64 KiB.
std::optional<std::pair<int, int>> PictureSize(const std::filesystem::path& file);

// Content type by file extension, ignoring case; unknown kinds are plain bytes.
std::string ContentTypeFor(std::string_view name);

}  // namespace devserver
