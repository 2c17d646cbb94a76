// Level pictures: memory first, then the cache file, then the content server. Both pictures
// are attempted on every run, one after the other, and the caller hears bothLoaded once. The
// picture folder is kept within its size, least recently used pictures first.
#include "gameplay/level_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "data/level_source.h"
#include "foundation/log.h"
#include "gameplay/picture_limits.h"
#include "gameplay/picture_memory.h"
#include "services/context.h"

namespace {

// Aborts the download when the routine ends early (its object removed) and cleans up after
// a finished one; releasing a finished request keeps its outcome.
struct ReleaseOnExit {
  platform::HttpRequestPtr request;
  ~ReleaseOnExit() {
    if (request && platform::Context::Exists()) platform::HttpClient().Release(request);
  }
};

// Keeps the level being loaded out of the memory bound's reach for the whole run.
struct PinWhileLoading {
  classes::LevelPtr level;
  explicit PinWhileLoading(classes::LevelPtr l) : level(std::move(l)) { PictureMemory::Instance().Pin(level); }
  ~PinWhileLoading() { PictureMemory::Instance().Unpin(level); }
  PinWhileLoading(const PinWhileLoading&) = delete;
  PinWhileLoading& operator=(const PinWhileLoading&) = delete;
};

// Control bytes shown as \xNN, so a hostile name cannot forge or split log lines.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The game's own files in the data directory, which pictures once shared: never read, moved or
// removed for a picture, whatever a catalogue names.
bool IsGameFile(const std::string& name) {
  for (const char* own : {"prefs.sqlite", "push.json", "analytics.jsonl", "store_", "driver_token"})
    if (name.rfind(own, 0) == 0) return true;
  return name.find(".bad") != std::string::npos || name.find(".tmp") != std::string::npos;
}

bool LooksLikePicture(const std::vector<uint8_t>& bytes) {
  static const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static const uint8_t jpeg[] = {0xff, 0xd8, 0xff};
  auto startsWith = [&](const uint8_t* sig, size_t n) {
    return bytes.size() >= n && std::equal(sig, sig + n, bytes.begin());
  };
  return startsWith(png, sizeof png) || startsWith(jpeg, sizeof jpeg);
}

// Pictures cached before they had a folder of their own sit in the data directory itself:
// one found there is moved into the picture folder on first use, so nobody downloads it again.
// True when it was moved.
bool AdoptOldCacheFile(platform::FileStore& files, const std::string& name, const std::string& cacheName) {
  if (files.Exists(cacheName) || IsGameFile(name) || !files.Exists(name)) return false;
  std::optional<std::vector<uint8_t>> bytes = files.Read(name);
  if (!bytes || !LooksLikePicture(*bytes)) return false;
  if (files.Move(name, cacheName)) {
    platform::LogInfo("Cache file " + name + " moved to " + cacheName);
    return true;
  }
  platform::LogWarning("Cache file " + name + " cannot be moved to " + cacheName);
  return false;
}

// Keeps the picture folder within the "picture_cache_bytes" setting after it grew: the files
// used least recently (their modification time, renewed on every use) go first. The pictures
// of pinned levels (the one on screen, the one being loaded) stay, and nothing outside the
// folder is looked at.
void TrimPictureFolder(platform::FileStore& files) {
  const uint64_t limit = PictureLimits::CacheBytes();
  std::vector<platform::FileStore::Entry> cached = files.List(LevelLoader::kPictureFolder);
  uint64_t total = 0;
  for (const auto& entry : cached) total += entry.bytes;
  if (total <= limit) return;
  std::set<std::string> inUse;
  for (const classes::LevelPtr& level : PictureMemory::Instance().PinnedLevels()) {
    inUse.insert(level->url1);
    inUse.insert(level->url2);
  }
  std::sort(cached.begin(), cached.end(), [](const auto& a, const auto& b) {
    return a.modifiedNs != b.modifiedNs ? a.modifiedNs < b.modifiedNs : a.name < b.name;
  });
  for (const auto& entry : cached) {
    if (total <= limit) break;
    if (inUse.count(entry.name)) continue;
    if (!files.Remove(std::string(LevelLoader::kPictureFolder) + "/" + entry.name)) continue;
    total -= entry.bytes;
    platform::LogInfo("Removed cached picture " + Printable(entry.name) + " to keep the picture folder within " +
                      std::to_string(limit) + " bytes");
  }
}

}  // namespace

bool LevelLoader::SafePictureName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;  // NUL and every control byte
    switch (c) {
      case '/':
      case '\\':
      case '?':
      case '#':
      case '%':
      case ' ': return false;
      default: break;
    }
  }
  return true;
}

double LevelLoader::DownloadTimeoutSeconds() {
  const char* const key = "picture_timeout_seconds";
  if (!platform::GameSettings().Find(key)) return kDefaultDownloadTimeoutSeconds;
  double seconds = platform::GameSettings().GetDouble(key, NAN);
  if (std::isfinite(seconds) && seconds > 0) return seconds;
  // Zero would mean no time-out at all: a silent server would hold the level for ever.
  platform::LogWarning("Setting \"" + std::string(key) + "\" is not a positive number; downloads give up after " +
                       std::to_string(int(kDefaultDownloadTimeoutSeconds)) + " s");
  return kDefaultDownloadTimeoutSeconds;
}

bool LevelLoader::bothLoaded(const classes::LevelPtr& level) { return level && level->image1 && level->image2; }

void LevelLoader::PinLevel(const classes::LevelPtr& level) { PictureMemory::Instance().Pin(level); }
void LevelLoader::UnpinLevel(const classes::LevelPtr& level) { PictureMemory::Instance().Unpin(level); }

void LevelLoader::LoadLevel(const classes::LevelPtr& level2, Completion action) {
  level = level2;
  if (!level) {
    platform::LogError("LoadLevel was given no level");
    if (action) action(false);
    return;
  }
  platform::LogInfo("Load level " + std::to_string(level->ordre) + " (" + std::to_string(level->id) + ")");
  if (!level_source::Complete(level)) {  // its pictures' names and places come from its line
    if (action) action(false);
    return;
  }
  if (bothLoaded(level)) {
    PictureMemory::Instance().Touch(level);
    if (action) action(true);
    return;
  }
  if (!gameObject() || !gameObject()->activeInHierarchy()) {
    // A routine could not run here, and the caller would wait for ever.
    platform::LogError("LevelLoader cannot load on an object that is switched off");
    if (action) action(false);
    return;
  }
  StartRoutine(LoadImages(std::move(action)));
}

engine::Task LevelLoader::LoadImages(Completion action) {
  PinWhileLoading busy(level);
  co_await StartRoutine(LoadImage(true));
  platform::LogInfo("Finish load image 1");
  co_await StartRoutine(LoadImage(false));
  platform::LogInfo("Finish load image 2");
  if (action) action(bothLoaded(level));
}

void LevelLoader::Store(bool b1, platform::TexturePtr texture) {
  if (!level) return;
  (b1 ? level->image1 : level->image2) = std::move(texture);
  PictureMemory::Instance().Touch(level);
}

engine::Task LevelLoader::LoadImage(bool b1) {
  if (!level) co_return;
  const std::string name = b1 ? level->url1 : level->url2;
  if (!SafePictureName(name)) {
    platform::LogError("Refused picture name: " + Printable(name));
    co_return;
  }
  const std::string url = platform::GameSettings().Address("content_base_url", "Tavrins/Level/" + name);
  platform::FileStore& files = platform::DataDir();
  const std::string cacheName = std::string(kPictureFolder) + "/" + name;
  platform::LogInfo(url);

  // A picture over the pixel budget is refused from its header, the way a broken one is.
  const uint64_t maxPixels = PictureLimits::MaxPixels();
  if (AdoptOldCacheFile(files, name, cacheName)) TrimPictureFolder(files);
  if (files.Exists(cacheName)) {
    std::optional<std::vector<uint8_t>> bytes = files.Read(cacheName);
    std::string error;
    platform::TexturePtr texture =
        bytes ? platform::DecodeImage(*bytes, &error, PictureMemory::Instance().pixels(), maxPixels) : nullptr;
    if (texture) {
      texture->name = name;
      files.Touch(cacheName);  // a use: the folder's bound drops the least recently used first
      Store(b1, std::move(texture));
      co_await engine::NextFrame{};
      co_return;
    }
    if (!bytes) {
      platform::LogWarning("Cache file " + name + " cannot be read; downloading it again");
    } else {
      platform::LogWarning("Cache file " + name + " is not a picture (" + error + "); downloading it again");
      files.Remove(cacheName);
    }
  }

  platform::HttpRequestPtr request = platform::HttpClient().Get(url, DownloadTimeoutSeconds());
  ReleaseOnExit release{request};
  co_await request;
  if (request->networkError() || request->httpError()) {
    platform::LogError(request->error());
    co_return;
  }
  std::string error;
  platform::TexturePtr texture =
      platform::DecodeImage(request->bytes(), &error, PictureMemory::Instance().pixels(), maxPixels);
  if (!texture) {
    platform::LogError("Downloaded picture " + name + " is not a picture: " + error);
    co_return;
  }
  texture->name = name;
  Store(b1, std::move(texture));
  if (!files.Write(cacheName, request->bytes(), &error)) {
    platform::LogWarning("Cache file " + name + " cannot be written: " + error);
    co_return;
  }
  files.Touch(cacheName);  // the write's own time may come from a coarser clock than a use's
  TrimPictureFolder(files);
}
