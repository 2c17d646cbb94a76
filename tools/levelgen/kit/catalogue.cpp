// Catalogue lines in the game's field names, the game's limits on them, and safe file
// writing.
#include "catalogue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <system_error>

#include "data/content_limits.h"

namespace levelgen {

namespace {

using Json = nlohmann::ordered_json;

// Five decimals, the precision places are fitted at; printed without float noise.
double Num(float v) { return std::round(static_cast<double>(v) * 1e5) / 1e5; }

Json Vec3(double x, double y, double z) { return Json{{"x", x}, {"y", y}, {"z", z}}; }

}  // namespace

std::string CategoryLine(const CategoryEntry& category) {
  Json j;
  j["id"] = category.id;
  j["imageName"] = category.imageName;
  j["price"] = category.price;
  return j.dump();
}

std::string LevelLine(const LevelEntry& level, int width, int height) {
  Json points = Json::array();
  for (const Place& p : level.places) {
    float sizeY = p.sizeY;
    if (p.type != PlaceType::Rectangle) {
      sizeY = static_cast<float>(std::ceil(static_cast<double>(p.sizeX) * width / height * 1e5) / 1e5);
    }
    Json point;
    point["type"] = static_cast<int>(p.type);
    point["size"] = Json{{"x", Num(p.sizeX)}, {"y", Num(sizeY)}};
    point["position"] = Vec3(Num(p.posX), Num(p.posY), 0.0);
    point["rotation"] = Vec3(0.0, 0.0, Num(p.rotZ));
    point["scale"] = Vec3(1.0, 1.0, 1.0);
    points.push_back(point);
  }
  Json j;
  j["id"] = level.id;
  j["category_id"] = level.categoryId;
  j["name"] = level.name;
  j["url1"] = level.url1;
  j["url2"] = level.url2;
  j["points"] = points;
  return j.dump();
}

namespace {

std::string BeyondLimits(std::initializer_list<std::pair<const char*, const std::string*>> texts, size_t places,
                         size_t lineBytes) {
  if (std::string line = content_limits::LineBeyond(lineBytes); !line.empty()) return "the line is " + line;
  return content_limits::RecordBeyond(texts, places);
}

}  // namespace

std::string BeyondGameLimits(const LevelEntry& level, size_t lineBytes) {
  return BeyondLimits({{"name", &level.name}, {"url1", &level.url1}, {"url2", &level.url2}}, level.places.size(),
                      lineBytes);
}

std::string BeyondGameLimits(const CategoryEntry& category, size_t lineBytes) {
  return BeyondLimits({{"imageName", &category.imageName}}, 0, lineBytes);
}

bool ReadLevels(const std::string& text, std::vector<LevelEntry>& levels, std::string& error) {
  levels.clear();
  size_t start = 0;
  for (int number = 1; start <= text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    start = end + 1;
    const Json j = Json::parse(piece, nullptr, false);
    try {
      if (!j.is_object()) throw std::runtime_error("not a JSON object");
      LevelEntry level;
      level.lineBytes = piece.size();
      level.id = j.value("id", 0);
      level.categoryId = j.value("category_id", 0);
      level.name = j.value("name", std::string());
      level.url1 = j.at("url1").get<std::string>();
      level.url2 = j.at("url2").get<std::string>();
      for (const Json& p : j.value("points", Json::array())) {
        Place place;
        const int type = p.at("type").get<int>();
        if (type < 0 || type > 2) throw std::runtime_error("unknown place type " + std::to_string(type));
        place.type = static_cast<PlaceType>(type);
        place.sizeX = p.at("size").at("x").get<float>();
        place.sizeY = place.type == PlaceType::Rectangle ? p.at("size").at("y").get<float>() : 0.0f;
        place.posX = p.at("position").at("x").get<float>();
        place.posY = p.at("position").at("y").get<float>();
        place.rotZ = p.contains("rotation") ? p["rotation"].value("z", 0.0f) : 0.0f;
        level.places.push_back(place);
      }
      levels.push_back(std::move(level));
    } catch (const std::exception& e) {
      error = "line " + std::to_string(number) + ": " + e.what();
      return false;
    }
    if (end == text.size()) break;
  }
  return true;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

// A name for a temporary file beside `path` that no other writer, in this process or another
// (on this machine or another sharing the folder), uses at the same time: the process id, a
// count of this process's writes and random bits from when the process first wrote.
std::filesystem::path TemporaryBeside(const std::filesystem::path& path) {
  static const unsigned long long salt = [] {
    std::random_device device;
    return (static_cast<unsigned long long>(device()) << 32) ^ device();
  }();
  static std::atomic<unsigned long long> count{0};
  char unique[80];
  std::snprintf(unique, sizeof unique, ".%ld.%llu.%016llx.part", static_cast<long>(::getpid()), count.fetch_add(1),
                salt);
  std::filesystem::path temporary = path.parent_path() / ("." + path.filename().string());
  temporary += unique;
  return temporary;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Syncs the folder that holds `path`, so that a rename in it survives a crash.
bool SyncFolderOf(const std::filesystem::path& path, std::string& error) {
  const std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    error = "cannot sync the folder " + folder.string() + ": " + Reason(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace

bool WriteFile(const std::filesystem::path& path, const std::string& bytes, std::string& error) {
  std::filesystem::path temporary;
  int fd = -1;
  // O_EXCL: a name that is somehow taken is never written into; another one is tried.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = TemporaryBeside(path);
    do {
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = "cannot write " + temporary.string() + ": " + Reason(errno);
    return false;
  }
  // The bytes reach the disk before the name points at them: a crash leaves the old file or
  // the new one, never an empty or half-written one under the name.
  bool written = WriteAll(fd, bytes.data(), bytes.size());
  int saved = errno;
  if (written && ::fsync(fd) != 0) {
    written = false;
    saved = errno;
  }
  if (::close(fd) != 0 && written) {
    written = false;
    saved = errno;
  }
  std::error_code ignored;
  if (!written) {
    error = "cannot write " + temporary.string() + ": " + Reason(saved);
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path.string() + ": " + Reason(errno);
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  return SyncFolderOf(path, error);
}

FileLock::FileLock(const std::filesystem::path& path) {
  std::error_code ec;
  const bool folder = std::filesystem::is_directory(path, ec);
  do {
    fd_ = folder ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                 : ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);  // flock needs no more
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    error_ = "cannot open the lock file " + path.string() + ": " + Reason(errno);
    return;
  }
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    error_ = "cannot lock " + path.string() + ": " + Reason(errno);
    ::close(fd_);
    fd_ = -1;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor of the open file lets the lock go
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
  return WriteFile(path, std::string(bytes.begin(), bytes.end()), error);
}

}  // namespace levelgen
