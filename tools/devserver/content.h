// Finding a level picture in the content folder without ever leaving it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

// The regular file called `name` directly inside `root` (which must already be canonical),
// or nothing when the name is empty, ".", "..", holds a separator or NUL, does not exist,
// is not a regular file, or resolves (through links) to somewhere outside `root`.
std::optional<std::filesystem::path> ResolveContentFile(const std::filesystem::path& root,
                                                        std::string_view name);

// Content type by file extension, ignoring case; unknown kinds are plain bytes.
std::string ContentTypeFor(std::string_view name);

}  // namespace devserver
