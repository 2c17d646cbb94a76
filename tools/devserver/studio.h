// The level editor at /studio: a page that shows a picture pair with the places the level kit
// finds (or a catalogue level's own places), lets a designer move, resize, retype, delete and
// draw places, and saves the level's catalogue line into the content folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

#include "audit.h"
#include "change.h"
#include "dashboard.h"
#include "picture.h"

namespace devserver {

// Bounds of request bodies: the game's posts, a saved level, one uploaded picture.
inline constexpr size_t kMaxBody = 8 * 1024;
inline constexpr size_t kMaxLevelBody = 64 * 1024;
inline constexpr size_t kMaxUpload = 32 * 1024 * 1024;
// The largest picture the editor takes or measures (the generator's own largest).
inline constexpr int kMaxPictureSide = 4096;

// The most a request on `path` may carry.
size_t BodyLimitFor(const std::string& path);

// A level name: 1 to 64 letters, digits, '_' or '-', starting with a letter or a digit. It
// names the saved file and uploaded pictures, so nothing else may reach a path.
bool IsLevelName(std::string_view name);

// The file a level called `name` is saved to, inside the content folder.
std::string LevelFileName(std::string_view name);

// The lock file beside `file` that writers of it hold in turn (hidden: ".<file>.lock").
std::string LockFileName(std::string_view file);

class Studio {
 public:
  // `contentRoot` must be canonical; `catalogue` offers its levels for editing.
  Studio(std::filesystem::path contentRoot, const Catalogue& catalogue);

  void Install(httplib::Server& server);

 private:
  void List(httplib::Response& res);
  void Detect(const httplib::Request& req, httplib::Response& res);
  void Upload(const httplib::Request& req, httplib::Response& res);
  void Save(const httplib::Request& req, httplib::Response& res);
  void Audit(const httplib::Request& req, httplib::Response& res);
  void Change(const httplib::Request& req, httplib::Response& res);

  // Both pictures of a pair and how much each pixel changed, for the audit and the difference
  // view. The last pair measured is kept (while its files stay as they were), as a designer
  // audits one pair again after every edit.
  struct Measured {
    std::string a, b;
    std::filesystem::file_time_type timeA, timeB;
    uintmax_t sizeA = 0, sizeB = 0;
    levelgen::Picture pictureA;
    levelgen::ChangeMap change;
  };
  std::shared_ptr<const Measured> Measure(const std::string& a, const std::string& b, std::string& error);

  std::filesystem::path contentRoot_;
  const Catalogue& catalogue_;
  std::mutex measuredLock_;
  std::shared_ptr<const Measured> measured_;
};

// The editor page: one HTML document with its script and style inside.
const std::string& StudioPage();

}  // namespace devserver
