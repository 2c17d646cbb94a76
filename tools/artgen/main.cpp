// tavrin-artgen: writes the game's UI sprites (ui/*.png, ui/sprites.json) and sound clips
// (sounds/*.wav) into an assets folder, the same bytes on every run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sounds.h"
#include "sprites.h"

namespace fs = std::filesystem;

namespace {

// Writes beside the target and renames over it, so a failed run never leaves half a file.
bool WriteFile(const fs::path& path, const void* data, size_t size) {
  // Appending with += keeps the temporary in the target's own folder (ui/key.png becomes
  // ui/key.png.tmp), so the rename stays within one file system.
  fs::path temp = path;
  temp += ".tmp";
  {
    // The inner block closes the stream before the rename below. The flush is tested as well as
    // the write, because a write may only fill the stream's buffer and a full disk would show up
    // later.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out.write(static_cast<const char*>(data), std::streamsize(size)) || !out.flush()) {
      std::fprintf(stderr, "tavrin-artgen: cannot write %s\n", temp.string().c_str());
      std::error_code ignored;
      fs::remove(temp, ignored);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    std::fprintf(stderr, "tavrin-artgen: cannot write %s: %s\n", path.string().c_str(), ec.message().c_str());
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

// Missing parents are created too, and a folder that already exists counts as success.
bool MakeFolder(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec || !fs::is_directory(path)) {
    std::fprintf(stderr, "tavrin-artgen: cannot create folder %s%s%s\n", path.string().c_str(), ec ? ": " : "",
                 ec ? ec.message().c_str() : "");
    return false;
  }
  return true;
}

// Returns 2 so that main can end with it; --help prints the same text but drops the value and
// exits with 0.
int Usage() {
  std::fprintf(stderr, "usage: tavrin-artgen --out ASSETS_DIR\n"
                       "       tavrin-artgen --icons DIR   (the web page's icons: icon-192.png, icon-512.png)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string outDir, iconDir;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // An option given last without its value fails the i + 1 test and ends up in the
    // unexpected-argument branch. A repeated option keeps its last value.
    if (arg == "--out" && i + 1 < argc) {
      outDir = argv[++i];
    } else if (arg == "--icons" && i + 1 < argc) {
      iconDir = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else {
      std::fprintf(stderr, "tavrin-artgen: unexpected argument '%s'\n", argv[i]);
      return Usage();
    }
  }
  if (!iconDir.empty()) {
    if (!MakeFolder(iconDir)) return 1;
    for (int size : {192, 512}) {
      artgen::SpriteImage icon = artgen::DrawAppIcon(size);
      std::string error;
      std::vector<uint8_t> png = artgen::EncodePng(icon, &error);
      // EncodePng signals failure with an empty vector and puts the reason in error.
      if (png.empty()) {
        std::fprintf(stderr, "tavrin-artgen: %s: %s\n", icon.name.c_str(), error.c_str());
        return 1;
      }
      if (!WriteFile(fs::path(iconDir) / (icon.name + ".png"), png.data(), png.size())) return 1;
    }
    // With both options the run goes on to the assets; with --icons alone it is done here.
    if (outDir.empty()) return 0;
  }
  if (outDir.empty()) return Usage();

  const fs::path root(outDir);
  if (!MakeFolder(root / "ui") || !MakeFolder(root / "sounds")) return 1;

  std::vector<artgen::SpriteImage> sprites = artgen::DrawAllSprites();
  for (const artgen::SpriteImage& sprite : sprites) {
    std::string error;
    std::vector<uint8_t> png = artgen::EncodePng(sprite, &error);
    if (png.empty()) {
      std::fprintf(stderr, "tavrin-artgen: %s: %s\n", sprite.name.c_str(), error.c_str());
      return 1;
    }
    if (!WriteFile(root / "ui" / (sprite.name + ".png"), png.data(), png.size())) return 1;
  }
  // Written after the PNGs it lists, so a sprite that fails leaves an earlier sheet as it was.
  std::string sheet = artgen::SpriteSheetJson(sprites);
  if (!WriteFile(root / "ui" / "sprites.json", sheet.data(), sheet.size())) return 1;

  std::vector<artgen::SoundClip> sounds = artgen::RenderAllSounds();
  for (const artgen::SoundClip& clip : sounds) {
    // Needs no test for empty: EncodeWav puts out a header even for a clip without samples.
    std::vector<uint8_t> wav = artgen::EncodeWav(clip);
    if (!WriteFile(root / "sounds" / (clip.name + ".wav"), wav.data(), wav.size())) return 1;
  }
  std::printf("tavrin-artgen: wrote %zu sprites and %zu sounds to %s\n", sprites.size(), sounds.size(),
              root.string().c_str());
  return 0;
}
