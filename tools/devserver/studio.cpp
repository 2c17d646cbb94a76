// Routes of the level editor. Every name that reaches a path is checked first: pictures are
// looked up with ResolveContentFile, written names are level names, and nothing is written
// anywhere but directly inside the content folder, through a temporary file and a rename,
// under a lock that every server on the folder takes for that file.
#include "studio.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue.h"
#include "content.h"
#include "data/content_limits.h"
#include "detect.h"
#include "picture.h"
#include "same_origin.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace devserver {

namespace {

constexpr size_t kMaxNameLength = 64;
constexpr long long kMaxId = 2147483647;

const char* kNameRule = "must be 1 to 64 letters, digits, \"_\" or \"-\", starting with a letter or a digit";

void Fail(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(Json{{"error", message}}.dump(), "application/json");
}

void Reply(httplib::Response& res, const Json& json) {
  res.set_content(json.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

bool IsPictureName(const std::string& name) {
  const std::string lower = Lower(name);
  for (const char* ext : {".jpg", ".jpeg", ".png"}) {
    const size_t n = std::char_traits<char>::length(ext);
    if (lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0) return true;
  }
  return false;
}

// A place as the page handles it: fractions of the picture from its centre, y up; `h` is
// the height as a fraction of the picture's height for every type.
Json PlaceJson(int type, double x, double y, double w, double h, double rotation) {
  auto round5 = [](double v) { return std::round(v * 1e5) / 1e5; };
  return Json{{"type", type},   {"x", round5(x)}, {"y", round5(y)},
              {"w", round5(w)}, {"h", round5(h)}, {"rotation", round5(rotation)}};
}

// A finite number within [low, high] from `object[key]`.
std::optional<double> NumberIn(const Json& object, const char* key, double low, double high) {
  if (!object.contains(key) || !object[key].is_number()) return std::nullopt;
  const double v = object[key].get<double>();
  if (!std::isfinite(v) || v < low || v > high) return std::nullopt;
  return v;
}

std::optional<long long> IdIn(const Json& object, const char* key) {
  if (!object.contains(key) || !object[key].is_number_integer()) return std::nullopt;
  const long long v = object[key].get<long long>();
  if (v < 1 || v > kMaxId) return std::nullopt;
  return v;
}

// The size of the picture `name` in the content folder, with the reason when there is none.
std::optional<std::pair<int, int>> ContentPictureSize(const fs::path& root, const std::string& name,
                                                      std::string& error) {
  std::optional<fs::path> file = ResolveContentFile(root, name);
  if (!file || !IsPictureName(name)) {
    error = "no picture called \"" + name + "\" in the content folder";
    return std::nullopt;
  }
  std::optional<std::pair<int, int>> size = PictureSize(*file);
  if (!size) {
    error = "\"" + name + "\" is not a JPEG or PNG picture";
    return std::nullopt;
  }
  if (size->first > kMaxPictureSide || size->second > kMaxPictureSide) {
    error = "\"" + name + "\" is larger than " + std::to_string(kMaxPictureSide) + " pixels a side";
    return std::nullopt;
  }
  return size;
}

// Why a request may not use the editor, or nothing. A page from anywhere that the designer's
// browser shows can still send to the server: a request from another site or through a
// rebound name is refused (CheckSameOrigin), and writes need a content type that a cross-site
// form or plain request cannot send without the browser asking first (which this server never
// allows).
std::optional<std::string> CrossSiteProblem(const httplib::Request& req, bool writes) {
  switch (CheckSameOrigin(req)) {
    case ForeignRequest::Host: return "the editor answers only on the server's loopback address";
    case ForeignRequest::Origin: return "the editor answers only its own page";
    case ForeignRequest::None: break;
  }
  if (writes) {
    const std::string type = Lower(req.get_header_value("Content-Type"));
    const bool save = req.path == "/studio/save" || req.path == "/studio/audit";
    const bool ok = save ? type.rfind("application/json", 0) == 0
                         : type == "application/octet-stream" || type == "image/jpeg" || type == "image/png";
    if (!ok)
      return save ? "send the level as application/json"
                  : "send the picture as application/octet-stream, image/jpeg or image/png";
  }
  return std::nullopt;
}

// The pictures and places of a level sent by the page (`url1`, `url2`, `places`), checked as a
// save checks them: pictures of the content folder of one size, places the catalogue holds.
// The reason when they are not.
std::optional<std::string> ReadPlaces(const fs::path& root, const Json& body, levelgen::LevelEntry& level,
                                      std::pair<int, int>& size) {
  std::optional<std::pair<int, int>> found;
  for (const char* key : {"url1", "url2"}) {
    if (!body.contains(key) || !body[key].is_string())
      return std::string(key) + " must name a picture of the content folder";
    std::string error;
    const std::string url = body[key].get<std::string>();
    std::optional<std::pair<int, int>> s = ContentPictureSize(root, url, error);
    if (!s) return std::string(key) + ": " + error;
    if (found && *found != *s) return std::string("the two pictures are not the same size");
    found = s;
    (key[3] == '1' ? level.url1 : level.url2) = url;
  }
  size = *found;
  if (!body.contains("places") || !body["places"].is_array()) return std::string("places must be a list");
  // The game's own limit (data/content_limits.h): its boot stops at a level with more.
  if (body["places"].size() > content_limits::kMaxPlaces)
    return "a level holds at most " + std::to_string(content_limits::kMaxPlaces) +
           " places (the game refuses a level with more); this one has " + std::to_string(body["places"].size());
  for (size_t k = 0; k < body["places"].size(); ++k) {
    const Json& p = body["places"][k];
    const std::string which = "place " + std::to_string(k + 1) + ": ";
    if (!p.is_object() || !p.contains("type") || !p["type"].is_number_integer() || p["type"].get<long long>() < 0 ||
        p["type"].get<long long>() > 2)
      return which + "type must be 0 (square), 1 (rectangle) or 2 (circle)";
    const auto type = static_cast<levelgen::PlaceType>(p["type"].get<int>());
    // The centre lies on the picture; a place is never larger than the picture.
    std::optional<double> x = NumberIn(p, "x", -0.5, 0.5), y = NumberIn(p, "y", -0.5, 0.5);
    std::optional<double> w = NumberIn(p, "w", 1e-5, 1.0);
    std::optional<double> h =
        type == levelgen::PlaceType::Rectangle ? NumberIn(p, "h", 1e-5, 1.0) : std::optional<double>(0.0);
    std::optional<double> rotation =
        p.contains("rotation") ? NumberIn(p, "rotation", -360, 360) : std::optional<double>(0.0);
    if (!x || !y) return which + "x and y must be numbers from -0.5 to 0.5";
    if (!w || !h) return which + "w (and h for a rectangle) must be above 0 and at most 1";
    if (!rotation) return which + "rotation must be degrees from -360 to 360";
    levelgen::Place place;
    place.type = type;
    place.posX = float(*x);
    place.posY = float(*y);
    place.sizeX = float(*w);
    place.sizeY = float(*h);
    place.rotZ = float(*rotation);
    level.places.push_back(place);
  }
  return std::nullopt;
}

// `value` to `decimals` places, as the nearest double (divided, not multiplied, so 2.7 stays 2.7).
double Round(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// What the audit says of a level's places, as the page shows it: numbers rounded to what is
// worth reading, every fault as a sentence.
Json FindingsJson(const levelgen::LevelMeasure& m, const levelgen::FairnessRule& rule, int width, int height) {
  Json places = Json::array();
  for (const levelgen::PlaceMeasure& p : m.places) {
    places.push_back(Json{{"sizeMm", Round(p.sizeMm, 2)},
                          {"changed", p.changed},
                          {"changedMm2", Round(p.changedMm2, 2)},
                          {"contrast", Round(p.contrast, 1)},
                          {"overlaps", p.overlaps},
                          {"share", Round(p.share, 4)},
                          {"faults", p.faults}});
  }
  Json boxes = Json::array();
  for (const levelgen::StrayPiece& piece : m.strays)
    boxes.push_back(Json{{"x0", piece.x0}, {"y0", piece.y0}, {"x1", piece.x1}, {"y1", piece.y1}, {"pixels", piece.pixels}});
  // Every fault of the level in one list, the level's own first, then the places' by number.
  Json faults = Json::array();
  if (!m.countFault.empty())
    faults.push_back(m.countFault + " (a level holds " + std::to_string(rule.fewestPlaces) + " to " +
                     std::to_string(rule.mostPlaces) + ")");
  for (const std::string& f : m.faults) faults.push_back(f);
  for (size_t k = 0; k < m.places.size(); ++k)
    for (const std::string& f : m.places[k].faults) faults.push_back("place " + std::to_string(k + 1) + ": " + f);
  return Json{{"fair", m.Fair()},
              {"width", width},
              {"height", height},
              {"places", places},
              {"count", Json{{"places", m.places.size()},
                             {"fewest", rule.fewestPlaces},
                             {"most", rule.mostPlaces},
                             {"fault", m.countFault}}},
              {"outside", Json{{"pixels", m.strayPixels},
                               {"mm2", Round(m.strayMm2, 2)},
                               {"pieces", m.strayPieces},
                               {"boxes", boxes}}},
              {"faults", faults},
              {"rule", Json{{"minPlaceMm", rule.minPlaceMm},
                            {"minChangedMm2", rule.minChangedMm2},
                            {"clearDeltaE", rule.clearDeltaE},
                            {"minContrast", rule.minContrast},
                            {"maxShare", rule.maxPlaceShare}}}};
}

}  // namespace

size_t BodyLimitFor(const std::string& path) {
  if (path == "/studio/upload") return kMaxUpload;
  if (path == "/studio/save" || path == "/studio/audit") return kMaxLevelBody;
  return kMaxBody;
}

bool IsLevelName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (!std::isalnum(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x80 && (std::isalnum(u) || c == '_' || c == '-');
  });
}

std::string LevelFileName(std::string_view name) { return std::string(name) + ".level.txt"; }

std::string LockFileName(std::string_view file) { return "." + std::string(file) + ".lock"; }

Studio::Studio(fs::path contentRoot, const Catalogue& catalogue)
    : contentRoot_(std::move(contentRoot)), catalogue_(catalogue) {}

void Studio::Install(httplib::Server& server) {
  using httplib::Request;
  using httplib::Response;
  server.Get("/studio", [](const Request&, Response& res) {
    // The page may use only itself and this server: no outside script, style, font or
    // picture can load even if one slipped in.
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                   "img-src 'self' blob:; connect-src 'self'; form-action 'none'; "
                   "base-uri 'none'; frame-ancestors 'none'");
    res.set_content(StudioPage(), "text/html; charset=utf-8");
  });
  auto guarded = [](bool writes, auto handler) {
    return [writes, handler](const Request& req, Response& res) {
      if (auto problem = CrossSiteProblem(req, writes)) return Fail(res, 403, *problem);
      handler(req, res);
    };
  };
  server.Get("/studio/list", guarded(false, [this](const Request&, Response& res) { List(res); }));
  server.Get("/studio/detect", guarded(false, [this](const Request& req, Response& res) { Detect(req, res); }));
  server.Post("/studio/upload", guarded(true, [this](const Request& req, Response& res) { Upload(req, res); }));
  server.Post("/studio/save", guarded(true, [this](const Request& req, Response& res) { Save(req, res); }));
  server.Post("/studio/audit", guarded(true, [this](const Request& req, Response& res) { Audit(req, res); }));
  server.Get("/studio/change", guarded(false, [this](const Request& req, Response& res) { Change(req, res); }));
}

void Studio::List(httplib::Response& res) {
  std::vector<std::string> pictures;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(contentRoot_, ec)) {
    const std::string name = entry.path().filename().string();
    if (IsPictureName(name) && ResolveContentFile(contentRoot_, name)) pictures.push_back(name);
  }
  std::sort(pictures.begin(), pictures.end());
  // "<name>a" and "<name>b" (any picture extension; "_" or "-" before the letter dropped).
  std::map<std::string, std::pair<std::string, std::string>> pairs;
  for (const std::string& file : pictures) {
    const std::string stem = fs::path(file).stem().string();
    if (stem.size() < 2 || (stem.back() != 'a' && stem.back() != 'b')) continue;
    std::string name = stem.substr(0, stem.size() - 1);
    while (name.size() > 1 && (name.back() == '_' || name.back() == '-')) name.pop_back();
    auto& pair = pairs[name];
    (stem.back() == 'a' ? pair.first : pair.second) = file;
  }
  Json out{{"pictures", pictures}, {"pairs", Json::array()}, {"levels", Json::array()}};
  for (const auto& [name, pair] : pairs)
    if (!pair.first.empty() && !pair.second.empty())
      out["pairs"].push_back(Json{{"name", name}, {"a", pair.first}, {"b", pair.second}});
  for (const CatalogueLevel& level : catalogue_.levels) {
    Json places = Json::array();
    for (const Place& p : level.places) {
      const double h = p.type == 1 ? p.h : p.w * level.width / level.height;
      places.push_back(PlaceJson(p.type, p.x, p.y, p.w, h, p.rotation));
    }
    out["levels"].push_back(Json{{"id", level.id},
                                 {"category_id", level.categoryId},
                                 {"name", level.name},
                                 {"url1", level.url1},
                                 {"url2", level.url2},
                                 {"places", places}});
  }
  Reply(res, out);
}

void Studio::Detect(const httplib::Request& req, httplib::Response& res) {
  const std::string a = req.get_param_value("a"), b = req.get_param_value("b");
  std::string error;
  for (const std::string& name : {a, b}) {
    if (!ContentPictureSize(contentRoot_, name, error)) return Fail(res, 404, error);
  }
  levelgen::DetectOptions options;
  if (req.has_param("sensitivity")) {
    const std::string text = req.get_param_value("sensitivity");
    char* end = nullptr;
    const double s = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(s >= 0 && s <= 1))
      return Fail(res, 400, "sensitivity must be a number from 0 to 1");
    options.sensitivity = static_cast<float>(s);
  }
  const levelgen::Picture pa = levelgen::LoadPicture(contentRoot_ / a, error);
  if (pa.Empty()) return Fail(res, 400, a + ": " + error);
  const levelgen::Picture pb = levelgen::LoadPicture(contentRoot_ / b, error);
  if (pb.Empty()) return Fail(res, 400, b + ": " + error);
  levelgen::DetectResult result;
  if (!levelgen::Detect(pa, pb, options, result, error)) return Fail(res, 400, error);
  Json places = Json::array();
  for (const levelgen::Place& p : levelgen::PlacesOf(result)) {
    const bool rect = p.type == levelgen::PlaceType::Rectangle;
    const double h = rect ? p.sizeY : double(p.sizeX) * pa.width / pa.height;
    places.push_back(PlaceJson(static_cast<int>(p.type), p.posX, p.posY, p.sizeX, h, p.rotZ));
  }
  Reply(res, Json{{"width", pa.width},
                  {"height", pa.height},
                  {"places", places},
                  // Rounded as doubles: a float rounded to 2.7 prints as 2.700000047683716.
                  {"noise", Round(result.noise, 1)},
                  {"threshold", Round(result.threshold, 1)},
                  {"leftOut", result.leftOut},
                  {"identical", pa.rgb == pb.rgb}});
}

void Studio::Upload(const httplib::Request& req, httplib::Response& res) {
  const std::string name = req.get_param_value("name"), side = req.get_param_value("side");
  if (!IsLevelName(name)) return Fail(res, 400, "the level name " + std::string(kNameRule));
  if (side != "a" && side != "b") return Fail(res, 400, "side must be a or b");
  const bool png = req.body.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
  std::optional<std::pair<int, int>> size = PictureSizeOf(req.body);
  if (!size) return Fail(res, 400, "the upload is not a JPEG or PNG picture");
  if (size->first > kMaxPictureSide || size->second > kMaxPictureSide)
    return Fail(res, 400, "the picture is larger than " + std::to_string(kMaxPictureSide) + " pixels a side");
  std::string error;
  const std::vector<uint8_t> bytes(req.body.begin(), req.body.end());
  if (levelgen::DecodePicture(bytes, error).Empty())
    return Fail(res, 400, "the upload is not a readable picture: " + error);
  const std::string file = name + side + (png ? ".png" : ".jpg");
  // Uploads take turns across every server on this folder (a lock on the folder itself, so a
  // refused upload leaves nothing behind): two of them never both find a name free.
  levelgen::FileLock lock(contentRoot_);
  if (!lock.Held()) return Fail(res, 500, "cannot write the picture: " + lock.error());
  // Never over an artist's picture: a name already taken (in any picture form) is refused.
  for (const char* ext : {".png", ".jpg", ".jpeg"}) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(contentRoot_ / (name + side + ext), ec)))
      return Fail(res, 409,
                  "a picture called " + name + side + ext + " is already in the content folder: pick another name");
  }
  if (!levelgen::WriteFile(contentRoot_ / file, req.body, error))
    return Fail(res, 500, "cannot write the picture: " + error);
  Reply(res, Json{{"file", file}, {"width", size->first}, {"height", size->second}});
}

void Studio::Save(const httplib::Request& req, httplib::Response& res) {
  const Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return Fail(res, 400, "the level must be sent as one JSON object");
  if (!body.contains("name") || !body["name"].is_string() || !IsLevelName(body["name"].get<std::string>()))
    return Fail(res, 400, "the level name " + std::string(kNameRule));
  levelgen::LevelEntry level;
  level.name = body["name"].get<std::string>();
  std::optional<long long> id = IdIn(body, "id"), category = IdIn(body, "category_id");
  if (!id || !category) return Fail(res, 400, "id and category_id must be whole numbers from 1 to 2147483647");
  level.id = int(*id);
  level.categoryId = int(*category);
  std::pair<int, int> size;
  if (std::optional<std::string> problem = ReadPlaces(contentRoot_, body, level, size))
    return Fail(res, 400, *problem);
  const std::string line = levelgen::LevelLine(level, size.first, size.second);
  if (const std::string beyond = levelgen::BeyondGameLimits(level, line.size()); !beyond.empty())
    return Fail(res, 400, "the game would refuse this level: " + beyond);
  // An unfair level is saved only when the designer has seen the audit and keeps it anyway.
  if (body.contains("accept_unfair") && !body["accept_unfair"].is_boolean())
    return Fail(res, 400, "accept_unfair must be true or false");
  const bool acceptUnfair = body.value("accept_unfair", false);
  std::string error;
  std::shared_ptr<const Measured> measured = Measure(level.url1, level.url2, error);
  if (!measured) return Fail(res, 400, error);
  const levelgen::FairnessRule rule;
  const Json findings =
      FindingsJson(levelgen::MeasureLevel(level.places, measured->change, rule), rule, size.first, size.second);
  if (!findings["fair"].get<bool>() && !acceptUnfair) {
    std::string why;
    for (const Json& f : findings["faults"]) why += (why.empty() ? "" : "; ") + f.get<std::string>();
    res.status = 409;
    Reply(res, Json{{"error", "not saved: the level is unfair (" + why + ")"}, {"audit", findings}});
    return;
  }
  const std::string file = LevelFileName(level.name);
  {
    // Saves of one level take turns, in this server and in every other one on this content
    // folder (docs/server.md runs several), so the last of them is the one on disk, whole.
    levelgen::FileLock lock(contentRoot_ / LockFileName(file));
    if (!lock.Held()) return Fail(res, 500, "cannot write the level: " + lock.error());
    if (!levelgen::WriteFile(contentRoot_ / file, line, error))
      return Fail(res, 500, "cannot write the level: " + error);
  }
  Reply(res, Json{{"file", file}, {"line", line}, {"fair", findings["fair"]}, {"audit", findings}});
}

std::shared_ptr<const Studio::Measured> Studio::Measure(const std::string& a, const std::string& b,
                                                        std::string& error) {
  std::optional<fs::path> fileA = ResolveContentFile(contentRoot_, a), fileB = ResolveContentFile(contentRoot_, b);
  for (const std::string& name : {a, b})
    if (!ContentPictureSize(contentRoot_, name, error)) return nullptr;
  std::error_code ec;
  auto stamp = [&](const fs::path& file, fs::file_time_type& time, uintmax_t& size) {
    time = fs::last_write_time(file, ec);
    size = fs::file_size(file, ec);
  };
  auto fresh = std::make_shared<Measured>();
  fresh->a = a;
  fresh->b = b;
  stamp(*fileA, fresh->timeA, fresh->sizeA);
  stamp(*fileB, fresh->timeB, fresh->sizeB);
  {
    std::lock_guard<std::mutex> hold(measuredLock_);
    const std::shared_ptr<const Measured>& m = measured_;
    if (m && m->a == a && m->b == b && m->timeA == fresh->timeA && m->timeB == fresh->timeB &&
        m->sizeA == fresh->sizeA && m->sizeB == fresh->sizeB)
      return m;
  }
  fresh->pictureA = levelgen::LoadPicture(*fileA, error);
  if (fresh->pictureA.Empty()) return (error = a + ": " + error), nullptr;
  const levelgen::Picture pictureB = levelgen::LoadPicture(*fileB, error);
  if (pictureB.Empty()) return (error = b + ": " + error), nullptr;
  if (!levelgen::MeasureChange(fresh->pictureA, pictureB, fresh->change, error)) return nullptr;
  std::lock_guard<std::mutex> hold(measuredLock_);
  measured_ = fresh;
  return fresh;
}

void Studio::Audit(const httplib::Request& req, httplib::Response& res) {
  const Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return Fail(res, 400, "the level must be sent as one JSON object");
  levelgen::LevelEntry level;
  std::pair<int, int> size;
  if (std::optional<std::string> problem = ReadPlaces(contentRoot_, body, level, size))
    return Fail(res, 400, *problem);
  std::string error;
  std::shared_ptr<const Measured> measured = Measure(level.url1, level.url2, error);
  if (!measured) return Fail(res, 400, error);
  const levelgen::FairnessRule rule;
  Reply(res, FindingsJson(levelgen::MeasureLevel(level.places, measured->change, rule), rule, size.first, size.second));
}

void Studio::Change(const httplib::Request& req, httplib::Response& res) {
  std::string error;
  const std::string a = req.get_param_value("a"), b = req.get_param_value("b");
  for (const std::string& name : {a, b})
    if (!ContentPictureSize(contentRoot_, name, error)) return Fail(res, 404, error);
  std::shared_ptr<const Measured> m = Measure(a, b, error);
  if (!m) return Fail(res, 400, error);
  // Picture a in dim grey, what changed over it: amber where a player may just see it, red
  // where the audit counts it as clearly changed.
  const levelgen::FairnessRule rule;
  const float faint = rule.clearDeltaE / 3;
  levelgen::Picture view;
  view.width = m->change.width;
  view.height = m->change.height;
  view.rgb.resize(m->pictureA.rgb.size());
  for (size_t i = 0; i < m->change.delta.size(); ++i) {
    const uint8_t* from = &m->pictureA.rgb[i * 3];
    uint8_t* to = &view.rgb[i * 3];
    const float grey = 16 + 0.35f * (0.3f * from[0] + 0.59f * from[1] + 0.11f * from[2]);
    const float d = m->change.delta[i];
    float r = grey, g = grey, bl = grey;
    if (d >= rule.clearDeltaE) {
      const float t = std::min(1.0f, 0.55f + d / (rule.clearDeltaE * 6));
      r = grey + (255 - grey) * t, g = grey * (1 - t) + 30 * t, bl = grey * (1 - t) + 60 * t;
    } else if (d >= faint) {
      const float t = 0.3f + 0.4f * (d - faint) / (rule.clearDeltaE - faint);
      r = grey + (255 - grey) * t, g = grey + (190 - grey) * t, bl = grey * (1 - t);
    }
    to[0] = uint8_t(std::clamp(r, 0.0f, 255.0f));
    to[1] = uint8_t(std::clamp(g, 0.0f, 255.0f));
    to[2] = uint8_t(std::clamp(bl, 0.0f, 255.0f));
  }
  const std::vector<uint8_t> png = levelgen::EncodePng(view, error);
  if (png.empty()) return Fail(res, 500, "cannot draw the change: " + error);
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::string(png.begin(), png.end()), "image/png");
}

}  // namespace devserver
