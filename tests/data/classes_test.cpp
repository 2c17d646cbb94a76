// Reading and writing the game's records and lists as JSON.
#include <gtest/gtest.h>

#include "data/classes.h"
#include "data/json_helper.h"

using classes::Point;

// Adjacent raw strings are joined by the compiler, so the reader gets a single line of JSON. The
// line nests records two deep, a list of points that each hold their own vectors.
TEST(RecordJson, LevelLineReadsEveryFieldAndIgnoresUnknownKeys) {
  const std::string line =
      R"({"id":12,"category_id":3,"ordre":99,"name":"Harbour","url1":"a.jpg","url2":"b.jpg","extra":true,)"
      R"("points":[{"type":2,"size":{"x":0.1,"y":0.2},"position":{"x":-0.25,"y":0.5,"z":1},)"
      R"("rotation":{"x":0,"y":0,"z":45},"scale":{"x":1,"y":1,"z":1}},{"type":1}]})";
  classes::Level level;
  std::string error;
  ASSERT_TRUE(platform::FromJson(line, level, &error)) << error;
  EXPECT_EQ(level.id, 12);
  EXPECT_EQ(level.category_id, 3);
  EXPECT_EQ(level.name, "Harbour");
  EXPECT_EQ(level.url1, "a.jpg");
  EXPECT_EQ(level.url2, "b.jpg");
  // The input names no image, so the picture must still be empty after reading; only the two url
  // texts are filled.
  EXPECT_FALSE(level.image1);
  // This check is fatal because the lines below index points[0] and points[1], which would be out
  // of range on a short list.
  ASSERT_EQ(level.points.size(), 2u);
  const Point& p = level.points[0];
  EXPECT_EQ(p.type, Point::PointType::Circle);
  // The float comparison allows a few units in the last place, so 0.1 may reach the field through
  // a double and still pass.
  EXPECT_FLOAT_EQ(p.size.x, 0.1f);
  EXPECT_FLOAT_EQ(p.size.y, 0.2f);
  EXPECT_FLOAT_EQ(p.position.x, -0.25f);
  EXPECT_FLOAT_EQ(p.position.y, 0.5f);
  EXPECT_FLOAT_EQ(p.rotation.z, 45.0f);
  EXPECT_FLOAT_EQ(p.scale.z, 1.0f);
  // Absent keys leave the defaults.
  EXPECT_EQ(level.points[1].type, Point::PointType::Rectangle);
  // The second point gives only its type, and its scale must read 0, not 1.
  EXPECT_FLOAT_EQ(level.points[1].scale.x, 0.0f);
}

// The input holds one level under "levels", yet the category's list must stay empty: the key is
// accepted without failing the read, and its content is not taken.
TEST(RecordJson, CategoryLineDiscardsLevels) {
  classes::Category cat;
  ASSERT_TRUE(platform::FromJson(R"({"id":4,"name":"Old","levels":[{"id":1}],"imageName":"city","price":30})", cat));
  EXPECT_EQ(cat.id, 4);
  EXPECT_EQ(cat.name, "Old");
  EXPECT_EQ(cat.imageName, "city");
  EXPECT_EQ(cat.price, 30);
  EXPECT_TRUE(cat.levels.empty());
  EXPECT_FALSE(cat.sprite);
}

// The integers 0, 1 and 2 select the three shapes. A fraction or the shape's name makes the whole
// read fail instead of falling back to a default shape.
TEST(RecordJson, PointTypeIsItsInteger) {
  struct Case {
    std::string json;
    bool ok;
    Point::PointType type;
  };
  for (const Case& c : std::vector<Case>{{R"({"type":0})", true, Point::PointType::Square},
                                         {R"({"type":1})", true, Point::PointType::Rectangle},
                                         {R"({"type":2})", true, Point::PointType::Circle},
                                         {R"({"type":1.5})", false, {}},
                                         {R"({"type":"Circle"})", false, {}}}) {
    Point p;
    EXPECT_EQ(platform::FromJson(c.json, p), c.ok) << c.json;
    // Rows that expect a failure skip this check, so their empty type entry is only a filler.
    if (c.ok) EXPECT_EQ(p.type, c.type) << c.json;
  }
  Point circle;
  circle.type = Point::PointType::Circle;
  // Searching for the fragment leaves the other fields free to change, but it does fix that the
  // type is written as a bare number with no space after the colon.
  EXPECT_NE(platform::ToJson(circle).find("\"type\":2"), std::string::npos);
}

TEST(RecordJson, UserInfoTakesItsKeysFromAGeoReply) {
  classes::UserInfo info;
  ASSERT_TRUE(platform::FromJson(
      R"({"status":"success","country":"Norway","countryCode":"NO","city":"Bergen","lat":60.4,"isp":"x"})", info));
  EXPECT_EQ(info.status, "success");
  EXPECT_EQ(info.country, "Norway");
  EXPECT_EQ(info.countryCode, "NO");
  EXPECT_EQ(info.city, "Bergen");
}

TEST(RecordJson, PromoDisplayKeepsOnlyDateTextAndId) {
  classes::PromoDisplay promo;
  promo.id = "tavrinsuperpack";
  promo.strDate = "2024-02-29 23:59:58";
  // This date differs from strDate on purpose of the check below: were it written, a third key
  // would show up.
  promo.date_start = platform::DateTime::FromCivil(2001, 1, 1, 0, 0, 0);  // not written
  const std::string text = platform::ToJson(promo);

  platform::Json json;
  ASSERT_TRUE(platform::Json::Parse(text, json));
  // The key list is compared in order, so strDate must come before id. Stored promo records are
  // compared as literal text elsewhere, which depends on the same order.
  EXPECT_EQ(json.Keys(), (std::vector<std::string>{"strDate", "id"}));

  classes::PromoDisplay back;
  ASSERT_TRUE(platform::FromJson(text, back));
  EXPECT_EQ(back.id, promo.id);
  EXPECT_EQ(back.strDate, promo.strDate);
  // A leap day two seconds before midnight makes each of the six date and time parts matter in the
  // parse.
  EXPECT_EQ(platform::DateTime::Parse(back.strDate), platform::DateTime::FromCivil(2024, 2, 29, 23, 59, 58));
}

// Writing and reading are not mirror images: ToJson wraps the list in an object under "array",
// while getJsonArray takes only a bare array.
TEST(JsonList, WritesCompactWrapperAndReadsBareArrays) {
  EXPECT_EQ(JsonHelper::ToJson(std::vector<std::string>{"tavrinkeys10", "tavrinhints5"}),
            R"({"array":["tavrinkeys10","tavrinhints5"]})");
  EXPECT_EQ(JsonHelper::ToJson(std::vector<std::string>{}), R"({"array":[]})");
  // Texts that look like numbers must stay quoted, so they read back as strings.
  EXPECT_EQ(JsonHelper::ToJson(std::vector<std::string>{"12.3", "0.0"}), R"({"array":["12.3","0.0"]})");
  const std::string pretty = JsonHelper::ToJson(std::vector<std::string>{"a"}, true);
  EXPECT_NE(pretty.find('\n'), std::string::npos);

  std::optional<std::vector<std::string>> empty = JsonHelper::getJsonArray<std::string>("[]");
  // An empty array gives a list that is present but empty, which callers can tell apart from the
  // missing value of a failed read.
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(JsonHelper::getJsonArray<std::string>(R"( ["a","b","a"] )"), (std::vector<std::string>{"a", "b", "a"}));
  // Points read as a list too, through their own field list.
  std::optional<std::vector<Point>> points = JsonHelper::getJsonArray<Point>(R"([{"type":2},{}])");
  ASSERT_TRUE(points.has_value());
  EXPECT_EQ(points->size(), 2u);
}

// The inputs are no text, a cut-off array, wrong element types, a lone string, ToJson's own
// wrapper and trailing text. Each must give no list at all, not the part that could be read.
TEST(JsonList, ReadFailuresAreVisible) {
  for (const std::string bad : {"", "[", "[1,2]", R"("a")", R"({"array":["a"]})", "[\"a\"] garbage"}) {
    std::string error;
    EXPECT_FALSE(JsonHelper::getJsonArray<std::string>(bad, &error).has_value()) << bad;
  }
}
