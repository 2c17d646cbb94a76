// The game's plain records: the catalogue (categories, levels, places) and the records kept in
// preferences or exchanged with services. Public fields, no behaviour, shared by reference.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "foundation/image.h"
#include "foundation/json.h"
#include "services/device.h"

namespace classes {

struct Vector2 {
  float x = 0, y = 0;
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
};

// One place that differs between the two pictures. Sizes and positions are fractions of the
// displayed picture's width (x) and height (y).
struct Point {
  enum class PointType : int { Square = 0, Rectangle = 1, Circle = 2 };
  PointType type = PointType::Square;
  Vector2 size;      // Square: x on both sides; Rectangle: x by y; Circle: diameter x
  Vector3 position;  // relative to the picture's anchor; z unused
  Vector3 rotation;  // Euler angles in degrees
  Vector3 scale;     // (1, 1, 1) is the mark's plain size
};

// One puzzle: a pair of pictures and the places where they differ.
struct Level {
  int id = 0;
  int category_id = 0;
  int ordre = 0;  // 1-based position within its category, set when the catalogue is built
  std::string name;
  std::string url1;  // picture file names on the content server and in the local cache
  std::string url2;
  platform::TexturePtr image1;  // in memory once loaded; never read from JSON
  platform::TexturePtr image2;
  std::vector<Point> points;
};
using LevelPtr = std::shared_ptr<Level>;

// One category of levels.
struct Category {
  int id = 0;
  std::string name;              // replaced by the localised name when the catalogue is built
  std::vector<LevelPtr> levels;  // built from the levels asset, never read from JSON
  std::string imageName;
  platform::TexturePtr sprite;  // banner "Banners/" + imageName
  int price = 0;                // keys to unlock; 0 is open from the first start
};
using CategoryPtr = std::shared_ptr<Category>;

// The player's geo record from the start-up lookup; status "success" marks a usable record.
struct UserInfo {
  std::string country;
  std::string countryCode;
  std::string city;
  std::string status;
};

// One play of one level, as sent to the tracking server.
struct Tracking {
  int id = 0;        // session id from the server; 0 until it answers
  std::string date;  // dt formatted "yyyy-MM-dd HH:mm:ss"
  platform::DateTime dt;
  int idLevel = 0;
  std::string idUser;
  int finished = 0;
  float time = 0;
  int hints = 0;
  std::string timingfound;     // timings as a JSON list of texts with one decimal
  std::vector<float> timings;  // seconds until each place was found, 0 while not found
};

// What one purchasable product grants.
struct Reward {
  int hints = 0;
  int keys = 0;
  std::string id;
  std::string idIos;
};

// The promotional pack currently offered. Stored with strDate and id only; date_start is
// rebuilt from strDate whenever the record is read back.
struct PromoDisplay {
  std::string strDate;
  platform::DateTime date_start;
  std::string id;
};

// A place's type is written as its integer.
bool JsonRead(const platform::Json& j, Point::PointType& out, std::string* error);
platform::Json JsonWrite(Point::PointType v);

}  // namespace classes

namespace platform {

template <>
struct JsonEnumAsInteger<classes::Point::PointType> : std::true_type {};
template <>
struct JsonFields<classes::Vector2> {
  static void List(FieldList<classes::Vector2>& f);
};
template <>
struct JsonFields<classes::Vector3> {
  static void List(FieldList<classes::Vector3>& f);
};
template <>
struct JsonFields<classes::Point> {
  static void List(FieldList<classes::Point>& f);
};
template <>
struct JsonFields<classes::Level> {
  static void List(FieldList<classes::Level>& f);
};
template <>
struct JsonFields<classes::Category> {
  static void List(FieldList<classes::Category>& f);
};
template <>
struct JsonFields<classes::UserInfo> {
  static void List(FieldList<classes::UserInfo>& f);
};
template <>
struct JsonFields<classes::Tracking> {
  static void List(FieldList<classes::Tracking>& f);
};
template <>
struct JsonFields<classes::Reward> {
  static void List(FieldList<classes::Reward>& f);
};
template <>
struct JsonFields<classes::PromoDisplay> {
  static void List(FieldList<classes::PromoDisplay>& f);
};

}  // namespace platform
