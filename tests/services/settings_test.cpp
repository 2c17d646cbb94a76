// Settings from a JSON file and from command-line overrides.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "services/settings.h"

namespace {
namespace fs = std::filesystem;

// Checks that settings of several JSON types can be read back as text or numbers, that arguments
// override them, and that a refused file leaves them untouched. The fixture gives each test its
// own folder, and Write puts the given text in one file there and returns its path for LoadFile.
// The address test works on values set directly, so it uses no fixture.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavrin-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& text) {
    std::string p = (dir / "settings.json").string();
    // The file is truncated each time and closed at the end of the statement, so LoadFile sees
    // only the latest text, complete.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    return p;
  }
  fs::path dir;
};

TEST_F(SettingsTest, ReadsTextsNumbersAndBooleansThenOverrides) {
  platform::Settings s;
  std::string error;
  ASSERT_TRUE(
      s.LoadFile(Write(R"({"content_url":"http://127.0.0.1:8080","port":8080,"ratio":0.5,"test":true})"), &error))
      << error;
  EXPECT_EQ(s.Get("content_url"), "http://127.0.0.1:8080");
  EXPECT_EQ(s.Get("test"), "true");
  EXPECT_EQ(s.GetInt("port", 0), 8080);
  EXPECT_DOUBLE_EQ(s.GetDouble("ratio", 0), 0.5);
  EXPECT_EQ(s.GetInt("content_url", -1), -1);  // not a number: the fallback
  EXPECT_EQ(s.Get("absent", "fb"), "fb");
  EXPECT_FALSE(s.Find("absent"));

  EXPECT_TRUE(s.SetFromArgument("port=9090"));
  // Only the first equals sign separates key from value, so the value here is "a=b".
  EXPECT_TRUE(s.SetFromArgument("query=a=b"));
  EXPECT_FALSE(s.SetFromArgument("no-equals"));
  EXPECT_EQ(s.GetInt("port", 0), 9090);
  EXPECT_EQ(s.Get("query"), "a=b");
}

TEST_F(SettingsTest, RefusesFilesThatAreNotAFlatObjectAndChangesNothing) {
  platform::Settings s;
  // A value set beforehand shows that a failed load neither clears nor adds: in the first text,
  // "a" is valid but must not be kept once "nested" is refused.
  s.Set("kept", "yes");
  for (const char* text : {R"({"a":"1","nested":{"b":2}})", R"(["a"])", R"({"a":)", R"({"a":null})", ""}) {
    std::string error;
    EXPECT_FALSE(s.LoadFile(Write(text), &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  // The error argument may be left out.
  EXPECT_FALSE(s.LoadFile((dir / "missing.json").string()));
  EXPECT_EQ(s.All(), (std::map<std::string, std::string>{{"kept", "yes"}}));
}

}  // namespace

TEST(SettingsAddress, JoinsABaseAndAPathWithOneSlash) {
  struct Case {
    const char *base, *path, *expected;
  };
  const Case cases[] = {
      {"http://h:1", "json", "http://h:1/json"},
      {"http://h:1/", "json", "http://h:1/json"},
      {"http://h:1/", "/json", "http://h:1/json"},
      {"http://h:1//", "a/b", "http://h:1/a/b"},
      {"http://h:1/api/", "Tavrins/Level/x.jpg", "http://h:1/api/Tavrins/Level/x.jpg"},
      {"http://h:1/api", "a/b/", "http://h:1/api/a/b/"},  // the path's own slashes stay
  };
  for (const Case& c : cases) {
    platform::Settings s;
    s.Set("base", c.base);
    EXPECT_EQ(s.Address("base", c.path), c.expected) << c.base << " + " << c.path;
  }
}
