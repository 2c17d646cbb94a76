// JSON field lists of the game's records, and a place's type as its integer.
#include "data/classes.h"

namespace classes {

bool JsonRead(const platform::Json& j, Point::PointType& out, std::string* error) {
  int value = 0;
  if (!platform::JsonRead(j, value, error)) return false;
  out = static_cast<Point::PointType>(value);
  return true;
}

platform::Json JsonWrite(Point::PointType v) { return platform::JsonWrite(static_cast<int>(v)); }

}  // namespace classes

namespace platform {

using namespace classes;

void JsonFields<Vector2>::List(FieldList<Vector2>& f) {
  f("x", &Vector2::x);
  f("y", &Vector2::y);
}

void JsonFields<Vector3>::List(FieldList<Vector3>& f) {
  f("x", &Vector3::x);
  f("y", &Vector3::y);
  f("z", &Vector3::z);
}

void JsonFields<Point>::List(FieldList<Point>& f) {
  f("type", &Point::type);
  f("size", &Point::size);
  f("position", &Point::position);
  f("rotation", &Point::rotation);
  f("scale", &Point::scale);
}

// ordre is listed so that levels can be written out; the catalogue builder renumbers it.
void JsonFields<Level>::List(FieldList<Level>& f) {
  f("id", &Level::id);
  f("category_id", &Level::category_id);
  f("ordre", &Level::ordre);
  f("name", &Level::name);
  f("url1", &Level::url1);
  f("url2", &Level::url2);
  f("points", &Level::points);
}

// levels is left out: a category's levels come from the levels asset, never from its own line.
void JsonFields<Category>::List(FieldList<Category>& f) {
  f("id", &Category::id);
  f("name", &Category::name);
  f("imageName", &Category::imageName);
  f("price", &Category::price);
}

void JsonFields<UserInfo>::List(FieldList<UserInfo>& f) {
  f("country", &UserInfo::country);
  f("countryCode", &UserInfo::countryCode);
  f("city", &UserInfo::city);
  f("status", &UserInfo::status);
}

// dt is left out: it is the date and time that `date` shows.
void JsonFields<Tracking>::List(FieldList<Tracking>& f) {
  f("id", &Tracking::id);
  f("date", &Tracking::date);
  f("idLevel", &Tracking::idLevel);
  f("idUser", &Tracking::idUser);
  f("finished", &Tracking::finished);
  f("time", &Tracking::time);
  f("hints", &Tracking::hints);
  f("timingfound", &Tracking::timingfound);
  f("timings", &Tracking::timings);
}

void JsonFields<Reward>::List(FieldList<Reward>& f) {
  f("hints", &Reward::hints);
  f("keys", &Reward::keys);
  f("id", &Reward::id);
  f("idIos", &Reward::idIos);
}

// date_start is not stored: it is rebuilt from strDate on reading.
void JsonFields<PromoDisplay>::List(FieldList<PromoDisplay>& f) {
  f("strDate", &PromoDisplay::strDate);
  f("id", &PromoDisplay::id);
}

}  // namespace platform
