// Level pictures: memory first, then the cache file, then the content server. Both pictures
// are attempted on every run, one after the other, and the caller hears bothLoaded once.
#include "gameplay/level_loader.h"

#include <cstdio>

#include "gameplay/picture_memory.h"
#include "platform/context.h"
#include "platform/log.h"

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

}  // namespace

bool LevelLoader::SafePictureName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;  // NUL and every control byte
    switch (c) {
      case '/': case '\\': case '?': case '#': case '%': case ' ': return false;
      default: break;
    }
  }
  return true;
}

bool LevelLoader::bothLoaded(const classes::LevelPtr& level) {
  return level && level->image1 && level->image2;
}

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
  const std::string url = platform::Config().Address("content_base_url", "Tavrins/Level/" + name);
  platform::FileStore& files = platform::DataDir();
  platform::LogInfo(url);

  if (files.Exists(name)) {
    std::optional<std::vector<uint8_t>> bytes = files.Read(name);
    std::string error;
    platform::TexturePtr texture = bytes ? platform::DecodeImage(*bytes, &error) : nullptr;
    if (texture) {
      texture->name = name;
      Store(b1, std::move(texture));
      co_await engine::NextFrame{};
      co_return;
    }
    if (!bytes) {
      platform::LogWarning("Cache file " + name + " cannot be read; downloading it again");
    } else {
      platform::LogWarning("Cache file " + name + " is not a picture (" + error + "); downloading it again");
      files.Remove(name);
    }
  }

  platform::HttpRequestPtr request = platform::HttpClient().Get(url, kDownloadTimeoutSeconds);
  ReleaseOnExit release{request};
  co_await request;
  if (request->networkError() || request->httpError()) {
    platform::LogError(request->error());
    co_return;
  }
  std::string error;
  platform::TexturePtr texture = platform::DecodeImage(request->bytes(), &error);
  if (!texture) {
    platform::LogError("Downloaded picture " + name + " is not a picture: " + error);
    co_return;
  }
  texture->name = name;
  Store(b1, std::move(texture));
  if (!files.Write(name, request->bytes(), &error))
    platform::LogWarning("Cache file " + name + " cannot be written: " + error);
}
