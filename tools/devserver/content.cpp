// Safe lookup of level pictures by name, and their content types.
#include "content.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace devserver {

std::optional<fs::path> ResolveContentFile(const fs::path& root, std::string_view name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(root / fs::path(std::string(name)), ec);
  if (ec || real.parent_path() != root) return std::nullopt;
  if (!fs::is_regular_file(real, ec)) return std::nullopt;
  return real;
}

std::string ContentTypeFor(std::string_view name) {
  std::string ext;
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  return "application/octet-stream";
}

}  // namespace devserver
