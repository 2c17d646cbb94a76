// Catalogue lines in the game's field names, and safe file writing.
#include "catalogue.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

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

bool WriteFile(const std::filesystem::path& path, const std::string& bytes, std::string& error) {
  std::filesystem::path temporary = path;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      error = "cannot write " + temporary.string();
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    error = "cannot replace " + path.string() + ": " + ec.message();
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
  return WriteFile(path, std::string(bytes.begin(), bytes.end()), error);
}

}  // namespace levelgen
