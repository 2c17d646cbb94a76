// Reading and writing plain records through the field lists, and the Json value itself.
#include <gtest/gtest.h>

#include <cmath>

#include <cfloat>
#include <cstring>

#include "foundation/json.h"

namespace {
// The nested record, used both as a single field and as a list element of Record.
struct Part {
  int a = 0;
  std::string s;
  bool operator==(const Part&) const = default;
};
// One field for each kind of value the reader handles. The defaults 7, 0.5 and "default" differ
// from zeroed values, so a field that was reset instead of left alone shows up in a comparison.
struct Record {
  int i = 7;
  float f = 0.5f;
  std::string s = "default";
  std::vector<float> v;
  Part part;
  std::vector<Part> parts;
  bool operator==(const Record&) const = default;
};
}  // namespace

namespace platform {
// Pairs each key with its member. The specialisation has to appear before the first use that would
// instantiate it, so it stands ahead of the tests.
template <>
struct JsonFields<Part> {
  static void List(FieldList<Part>& f) {
    f("a", &Part::a);
    f("s", &Part::s);
  }
};
template <>
struct JsonFields<Record> {
  // The order of these lines is the order of the keys in the written text, which the writing test
  // compares literally.
  static void List(FieldList<Record>& f) {
    f("i", &Record::i);
    f("f", &Record::f);
    f("s", &Record::s);
    f("v", &Record::v);
    f("part", &Record::part);
    f("parts", &Record::parts);
  }
};
}  // namespace platform

namespace {
using platform::FromJson;
using platform::Json;
using platform::ToJson;

struct GoodCase {
  const char* text;
  Record expected;
};

// Starts from the defaults, so a case names only the fields its text changes and thereby also
// checks that the others kept their defaults.
Record With(std::function<void(Record&)> change) {
  Record r;
  change(r);
  return r;
}

TEST(JsonRecord, ReadsGoodTexts) {
  const GoodCase cases[] = {
      {R"({})", Record{}},
      {R"({"i":-3,"f":2.25,"s":"x\"y","v":[1,0.5],"part":{"a":4,"s":"p"},"parts":[{"a":1},{"s":"q"}]})",
       With([](Record& r) {
         r.i = -3;
         r.f = 2.25f;
         r.s = "x\"y";
         r.v = {1.0f, 0.5f};
         r.part = {4, "p"};
         // Keys left out of a list element keep the defaults of Part: the second element has no
         // "a" and gets 0.
         r.parts = {{1, ""}, {0, "q"}};
       })},
      {R"({"s":"kept","unknown":[1,{"deep":null}],"i":1.0})", With([](Record& r) {
         r.s = "kept";
         // 1.0 is accepted for an int because it has no fractional part; 1.5 is refused in the
         // next test.
         r.i = 1;
       })},
      {"{\"i\":2147483647}\r", With([](Record& r) { r.i = 2147483647; })},
      {" \n{\"i\":-2147483648 , \"f\":3}\t", With([](Record& r) {
         // The lowest int; one less is among the refused texts below.
         r.i = -2147483648;
         r.f = 3.0f;
       })},
      {R"({"v":[],"parts":[]})", Record{}},
      {R"({"s":"Téléphone \u00e9"})", With([](Record& r) { r.s = "Téléphone é"; })},
  };
  for (const auto& c : cases) {
    // A fresh record for each text, so that nothing read earlier can hide a missing field.
    Record r;
    std::string error;
    ASSERT_TRUE(FromJson(c.text, r, &error)) << c.text << ": " << error;
    EXPECT_EQ(r, c.expected) << c.text;
  }
}

TEST(JsonRecord, RefusesBadTextsAndKeepsTheRecord) {
  struct BadCase {
    const char* text;
    const char* errorPart;  // the message names the fault
  };
  const BadCase cases[] = {
      {R"({"i":1.5})", "\"i\""},
      {R"({"i":3000000000})", "range"},
      {R"({"i":-2147483649})", "range"},
      {R"({"i":"1"})", "\"i\""},
      {R"({"i":null})", "\"i\""},
      {R"({"i":true})", "\"i\""},
      {R"({"s":5})", "\"s\""},
      {R"({"f":"0.5"})", "\"f\""},
      {R"({"v":[1,"a"]})", "\"v\""},
      {R"({"v":{"x":1}})", "\"v\""},
      {R"({"part":5})", "\"part\""},
      {R"({"parts":[{"a":1.5}]})", "\"parts\""},
      {R"([{"i":1}])", "not a JSON object"},
      {R"(5)", "not a JSON object"},
      {R"("text")", "not a JSON object"},
      {R"({"i":1)", ""},
      {R"({"i":1,})", ""},
      {R"({} {})", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    Record r;
    // A value that is neither the default nor in any of the texts: both a partial read and a reset
    // to defaults would be noticed.
    r.s = "untouched";
    std::string error;
    EXPECT_FALSE(FromJson(c.text, r, &error)) << c.text;
    EXPECT_FALSE(error.empty()) << c.text;
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.text << " gave: " << error;
    EXPECT_EQ(r.s, "untouched") << c.text;
    // This catches reading in place as well: in {"i":1,} the number is valid and comes before the
    // fault, yet i must still be 7.
    EXPECT_EQ(r.i, 7) << c.text;
  }
}

// FromJson reads plain texts directly and hands the rest to the document: either way the
// record (or the refusal) is the one the document gives.
TEST(JsonRecord, DirectReadingGivesWhatTheDocumentGives) {
  const char* texts[] = {
      R"({"i":-12,"f":-0.0,"s":"plain","v":[1,2.5,-3e2],"part":{"a":4},"parts":[{"a":1,"s":"x"},{}]})",
      " \r{ \"i\" : 3 ,\"parts\":[ ] }\r ",
      R"({"part":{"s":"keeps a"}})",
      R"({"i":2.0})",
      R"({"i":1e2})",
      R"({"i":2147483648})",
      R"({"i":-2147483648})",
      R"({"i":123456789012345678901234})",
      R"({"f":16777217})",
      R"({"f":3.4028235e38})",
      R"({"f":3.5e38})",
      R"({"f":1e-400})",
      R"({"f":1e400})",
      R"({"f":0.1,"f":0.2})",
      R"({"s":"esc\"aped\u00e9"})",
      "{\"s\":\"caf\xc3\xa9\"}",
      "{\"s\":\"bad \xff\"}",
      R"({"unknown":[1,{"deep":null}],"i":5})",
      R"({"i":01})",
      R"({"i":-})",
      R"({"i":5}x)",
      R"({"i":5,})",
      R"({"v":[1,]})",
      R"({"part":[]})",
      R"({"s":null})",
      R"([])",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Both start from the defaults, and viaDocument is filled only on success. On a refusal the
    // comparison below therefore also checks that FromJson left its record alone.
    Record direct, viaDocument;
    std::string directError, documentError;
    bool directOk = FromJson(text, direct, &directError);
    Json j;
    bool documentOk = Json::Parse(text, j, &documentError) && j.IsObject();
    if (documentOk) {
      // Read into a temporary because a failure could come after some fields were already stored.
      Record tmp;
      documentOk = platform::JsonRead(j, tmp, &documentError);
      if (documentOk) viaDocument = tmp;
    }
    EXPECT_EQ(directOk, documentOk);
    EXPECT_TRUE(direct == viaDocument);
    // -0.0 == 0.0 is true, so the comparison above cannot see a lost sign.
    EXPECT_EQ(std::signbit(direct.f), std::signbit(viaDocument.f));
    // Messages are compared only when the text parsed as an object. For [] the parse succeeds and
    // the IsObject test refuses it without writing a message.
    if (!directOk && j.IsObject()) EXPECT_EQ(directError, documentError);
  }
}

TEST(JsonRecord, WritesCompactInFieldOrderAndReadsBack) {
  Record r;
  r.i = 42;
  r.f = 0.1f;
  r.s = "a \"b\"\n";
  // 0.3f must come out as 0.3, not as the longer digits of its exact value, and 3.0f keeps its
  // ".0".
  r.v = {1.5f, 0.3f, 3.0f};
  r.part = {2, "p"};
  r.parts = {{1, "x"}, {-1, ""}};
  std::string text = ToJson(r);
  EXPECT_EQ(text, R"({"i":42,"f":0.1,"s":"a \"b\"\n","v":[1.5,0.3,3.0],"part":{"a":2,"s":"p"},)"
                  R"("parts":[{"a":1,"s":"x"},{"a":-1,"s":""}]})");
  Record back;
  ASSERT_TRUE(FromJson(text, back));
  EXPECT_EQ(back, r);
  EXPECT_NE(ToJson(Record{}, true).find('\n'), std::string::npos);  // pretty form has line breaks
}

TEST(JsonValue, FloatsUseTheShortestTextThatReadsBack) {
  const std::pair<float, const char*> texts[] = {{0.1f, "0.1"}, {12.34f, "12.34"}, {-2.5f, "-2.5"}, {83.3f, "83.3"}};
  for (const auto& [value, text] : texts) EXPECT_EQ(Json::Float(value).Dump(), text);

  // The extremes of float: the largest value, the smallest normal one, the smallest subnormal
  // (1e-45f), 2 to the power of 24, and negative zero.
  const float roundTrips[] = {0.1f, 1.0f / 3.0f, FLT_MAX, FLT_MIN, 1e-45f, 16777216.0f, 7.0e-10f, -0.0f};
  for (float value : roundTrips) {
    Json parsed;
    ASSERT_TRUE(Json::Parse(Json::Float(value).Dump(), parsed));
    // Starts at a value that is not in the list, so a read that stores nothing fails.
    float back = 1;
    ASSERT_TRUE(platform::JsonRead(parsed, back, nullptr));
    // Compares the bits, which tells -0.0 from 0.0.
    EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << Json::Float(value).Dump();
  }
}

TEST(JsonValue, CopiesAreIndependent) {
  Json a = Json::Object();
  a.Set("x", Json::Int(1));
  Json b = a;
  b.Set("y", Json::Int(2));
  // A part taken out is a value of its own: giving it new content leaves a as it was.
  Json inner = a.Get("x");
  inner = Json::String("changed");
  EXPECT_EQ(a.Dump(), R"({"x":1})");
  EXPECT_EQ(b.Dump(), R"({"x":1,"y":2})");

  Json list = Json::Array();
  list.Push(a);
  list.Push(list);  // a value pushed into itself is a copy of what it was
  EXPECT_EQ(list.Dump(), R"([{"x":1},[{"x":1}]])");
}

// Parts read with Get and At share the whole's memory until one side changes.
TEST(JsonValue, PartsOutliveAndIgnoreChangesOfTheWhole) {
  Json part, element;
  {
    Json whole;
    ASSERT_TRUE(Json::Parse(R"({"p":{"q":[1,{"r":2}]}})", whole));
    part = whole.Get("p");
    // Taken from the part, not from the whole, so two levels of sharing are in play when the whole
    // changes.
    element = part.Get("q").At(1);
    whole.Set("p", Json::Int(0));
    EXPECT_EQ(whole.Dump(), R"({"p":0})");
  }  // the whole is gone
  EXPECT_EQ(part.Dump(), R"({"q":[1,{"r":2}]})");
  // The other direction: changing an element must not reach the part it was read from.
  element.Set("r", Json::Int(3));
  EXPECT_EQ(element.Dump(), R"({"r":3})");
  EXPECT_EQ(part.Dump(), R"({"q":[1,{"r":2}]})");
}

// The nesting bound counts brackets in the structure, not inside texts.
TEST(JsonValue, NestingIsBoundedOutsideTexts) {
  // For example nested(3) is [[[]]].
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  Json j;
  std::string error;
  EXPECT_TRUE(Json::Parse(nested(300), j, &error)) << error;
  EXPECT_TRUE(Json::Parse(nested(512), j, &error)) << error;
  EXPECT_FALSE(Json::Parse(nested(600), j, &error));
  EXPECT_EQ(error, "nesting deeper than 512 levels");
  // The real depth here is 1. The escaped quote tests that the text does not end there; if it did,
  // the brace after it would count as structure.
  EXPECT_TRUE(Json::Parse("[\"" + std::string(600, '[') + "\\\"{\"]", j, &error)) << error;
  EXPECT_EQ(j.At(0).AsString(), std::string(600, '[') + "\"{");
}

TEST(JsonValue, ParseKeepsKeyOrderAndReportsFaults) {
  Json j;
  ASSERT_TRUE(Json::Parse(R"({"z":1,"a":2.0,"m":[true,null]})", j));
  EXPECT_EQ(j.Keys(), (std::vector<std::string>{"z", "a", "m"}));
  // 2.0 counts as an integer because it is whole, but is still written back as 2.0 below.
  EXPECT_TRUE(j.Get("a").IsInteger());
  EXPECT_EQ(j.Get("a").AsInt(), 2);
  // A missing key and an index past the end (5 in a list of two) both give a null value instead of
  // a failure.
  EXPECT_EQ(j.Get("missing").kind(), Json::Kind::Null);
  EXPECT_EQ(j.Get("m").At(5).kind(), Json::Kind::Null);
  EXPECT_EQ(j.Dump(), R"({"z":1,"a":2.0,"m":[true,null]})");

  std::string error;
  // Far deeper than the bound, and never closed: this must come back as an error and not exhaust
  // the stack.
  EXPECT_FALSE(Json::Parse(std::string(100000, '['), j, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(Json::Parse("{\"a\":\"\xff\"}", j, &error));  // not UTF-8
  // The message must not carry the prefix of the JSON library's own exception texts.
  EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;
}

}  // namespace
