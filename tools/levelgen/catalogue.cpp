// Catalogue lines in the game's field names, and safe file writing.
#include "catalogue.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

namespace levelgen {

namespace {

using Json = nlohmann::ordered_json;

// Five decimals, the precision places are fitted at; printed without float noise.
double Num(float v) { return std::round(static_cast<double>(v) * 1e5) / 1e5; }

Json Vec3(double x, double y, double z) { return Json{{"x", x}, {"y", y}, {"z", z}}; }

}  // namespace

std::string CategoryLine(const CategoryEntry& category) {
  // The ordered JSON type keeps keys as inserted, so the order of these assignments is the order
  // in the written line.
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
      // For other types the stored sizeY is ignored and worked out from the width, so that the
      // place spans as many pixels down as across. It is rounded up at the fifth decimal: sizeX
      // 0.125 on a 1000 by 600 picture gives 0.208333, written as 0.20834.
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

// Newlines go between lines only, so the text has none at the end.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Writes a neighbouring ".part" file and renames it over the target, so a failed write leaves the
// earlier file as it was. Staying in the same folder keeps the rename within one file system.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes, std::string& error) {
  std::filesystem::path temporary = path;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check matters: buffered bytes may fail only when flushed, and a failed
    // open shows in the same state.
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
    // The message is built before this call, which overwrites ec.
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
  return WriteFile(path, std::string(bytes.begin(), bytes.end()), error);
}

}  // namespace levelgen
