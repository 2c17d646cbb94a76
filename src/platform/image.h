// Pictures: decoding JPEG and PNG bytes into RGBA textures, built-in picture resources, and
// files in the app's persistent data directory.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// An RGBA picture in memory (8 bits a channel, rows top to bottom).
struct Texture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  uint64_t id = 0;       // unique per texture, for the front end's caches
  std::string name;      // where it came from, for logs
  static uint64_t NextId();
};
using TexturePtr = std::shared_ptr<Texture>;

// Decodes by the magic bytes (JPEG: FF D8 FF, PNG: 89 50 4E 47). Returns nothing and fills
// `error` when the bytes are not a picture it can read.
TexturePtr DecodeImage(const std::vector<uint8_t>& bytes, std::string* error = nullptr);
// A texture of one colour, for tests and generated content.
TexturePtr SolidTexture(int width, int height, uint32_t rgba);
// Encodes as PNG (for screenshots and generated sprites). Empty on failure.
std::vector<uint8_t> EncodePng(const Texture& texture);

// Files in one folder (the persistent data directory or the assets folder).
class FileStore {
 public:
  explicit FileStore(std::string root) : root_(std::move(root)) {}
  const std::string& root() const { return root_; }
  std::string PathOf(const std::string& name) const { return root_ + "/" + name; }
  bool Exists(const std::string& name) const;
  std::optional<std::vector<uint8_t>> Read(const std::string& name) const;
  std::optional<std::string> ReadText(const std::string& name) const;
  // Atomic: writes a temporary file beside it, then renames it over the name.
  bool Write(const std::string& name, const std::vector<uint8_t>& bytes, std::string* error = nullptr);
  bool Remove(const std::string& name);
  // Renames `from` to `to`, both inside the folder (creating `to`'s folder); false when it cannot.
  bool Move(const std::string& from, const std::string& to);
  // Removes what writes cut short by a kill leave in the folder `sub` ("" for the root itself):
  // the "NAME.tmp-XXXXXX" files of Write, and in the root also "NAME.tmp". Returns how many.
  int RemoveLeftoverTemps(const std::string& sub = "");

 private:
  std::string root_;
};

// Built-in picture resources under the assets folder, by path without extension
// ("Banners/city" finds assets/Banners/city.png or .jpg). Decoded pictures are kept.
class Resources {
 public:
  explicit Resources(std::string assetsRoot) : files_(std::move(assetsRoot)) {}
  TexturePtr LoadPicture(const std::string& path);
  std::optional<std::string> LoadText(const std::string& path) const { return files_.ReadText(path); }
  const FileStore& files() const { return files_; }

 private:
  FileStore files_;
  std::vector<std::pair<std::string, TexturePtr>> cache_;
};

}  // namespace platform
