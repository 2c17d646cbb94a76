// The CSV translation table, missing terms and the choice of language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "services/context.h"
#include "services/localisation.h"

namespace {
using platform::Localisation;

class LocalisationTest : public ::testing::Test {
 protected:
  void SetUp() override { context.log.SetEcho(false); }
  int LinesWith(const std::string& text) {
    int n = 0;
    // The comparison adds 0 or 1 per line and needs the whole text to match, so a longer message
    // that contains it is not counted.
    for (const auto& line : context.log.Since(0)) n += line.text == text;
    return n;
  }
  platform::Context context;
};

TEST_F(LocalisationTest, ReadsQuotedFieldsAndBothLineEndings) {
  // Starts with a UTF-8 byte order mark and mixes both line endings. Quoted fields may hold
  // commas, doubled quotes and line breaks, one row stops before its French column, and the last
  // has no line end.
  const std::string csv =
      "\xEF\xBB\xBFKey,English,French\r\n"
      "Game/Level,Level,Niveau\r\n"
      "\"Comma, term\",\"a, b\",\"c \"\"d\"\"\"\n"
      "Multi,\"line one\r\nline two\",\"ligne\nune\"\n"
      "Short,Only English\n"
      "\n"
      "Empty,,\n"
      "Last,end,fin";
  Localisation loc;
  std::string error;
  ASSERT_TRUE(loc.LoadCsv(csv, &error)) << error;
  EXPECT_EQ(loc.Languages(), (std::vector<std::string>{"English", "French"}));
  EXPECT_EQ(loc.Language(), "English");
  EXPECT_EQ(loc.Get("Game/Level"), "Level");
  EXPECT_EQ(loc.Get("Comma, term"), "a, b");
  EXPECT_EQ(loc.Get("Multi"), "line one\r\nline two");
  EXPECT_EQ(loc.Get("Last"), "end");
  // A language can be picked by its code as well as by its column name; Language() then gives the
  // full name.
  ASSERT_TRUE(loc.SetLanguage("fr"));
  EXPECT_EQ(loc.Get("Comma, term"), "c \"d\"");
  EXPECT_EQ(loc.Get("Multi"), "ligne\nune");
  EXPECT_EQ(loc.Get("Last"), "fin");
  // Has() answers for the current language: this row has English text but no French, so Get()
  // falls back to the term.
  EXPECT_FALSE(loc.Has("Short"));
  EXPECT_EQ(loc.Get("Short"), "Short");
  EXPECT_FALSE(loc.SetLanguage("Klingon"));
  EXPECT_EQ(loc.Language(), "French");
}

TEST_F(LocalisationTest, RefusesMalformedTablesAndKeepsTheOldOne) {
  Localisation loc;
  ASSERT_TRUE(loc.LoadCsv("Term,English\nHello,Hi\n"));
  const std::pair<const char*, const char*> bad[] = {
      {"Term,English\nA,\"open\n", "line 2"},
      {"Term,English\nA,\"x\"y\n", "line 2"},
      {"Term,English\nA,b\nB,c,d\n", "line 3"},
      {"Term\nA\n", "no language"},
      {"Term,English,\nA,b\n", "no language name"},
      {"Term,English,English\n", "twice"},
      {"", "empty"},
  };
  for (const auto& [csv, errorPart] : bad) {
    std::string error;
    EXPECT_FALSE(loc.LoadCsv(csv, &error)) << csv;
    EXPECT_NE(error.find(errorPart), std::string::npos) << csv << " gave: " << error;
  }
  // The first table is still in use after every failed load, so a bad file cannot leave the game
  // without texts.
  EXPECT_EQ(loc.Get("Hello"), "Hi");
}

TEST_F(LocalisationTest, MissingTermGivesTheTermAndWarnsOnce) {
  Localisation loc;
  ASSERT_TRUE(loc.LoadCsv("Term,English\nHello,Hi\nBlank,\n"));
  EXPECT_EQ(loc.Get("Language support"), "Language support");
  EXPECT_EQ(loc.Get("Language support"), "Language support");
  // An empty cell counts as missing, just like a term that is not in the table.
  EXPECT_EQ(loc.Get("Blank"), "Blank");
  EXPECT_EQ(loc.Get("Hello"), "Hi");
  EXPECT_EQ(LinesWith("Missing translation: Language support"), 1);
  EXPECT_EQ(LinesWith("Missing translation: Blank"), 1);
  // Two lines in all: neither the load nor the successful lookup logged anything.
  EXPECT_EQ(context.log.Count(), 2);
}

// Sets the locale variables for one case and puts them back afterwards.
class LocaleEnvironment {
 public:
  // An empty string means that the variable is unset for this case.
  LocaleEnvironment(const char* all, const char* messages, const char* lang) {
    Apply("LC_ALL", all);
    Apply("LC_MESSAGES", messages);
    Apply("LANG", lang);
  }
  ~LocaleEnvironment() {
    for (auto& [name, value] : saved_) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }

 private:
  void Apply(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // Copies the old value, since setenv may invalidate the pointer from getenv. An empty optional
    // records that the variable was unset, so it can be removed again and not left as an empty
    // string.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    *value ? setenv(name, value, 1) : unsetenv(name);
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(LocalisationTest, ChoosesSettingThenSystemLocaleThenEnglish) {
  struct Case {
    const char *setting, *all, *messages, *lang, *expected;
  };
  // LC_ALL wins over LC_MESSAGES, which wins over LANG. With de_DE.UTF-8, fr_FR and es_ES the
  // result is German. C.UTF-8 in LC_ALL hides a French LANG and gives English.
  const Case cases[] = {
      {"French", "", "", "de_DE.UTF-8", "French"},
      {"es", "de_DE.UTF-8", "", "", "Spanish"},
      {"Klingon", "", "", "fr_FR.UTF-8", "French"},
      {"", "de_DE.UTF-8", "fr_FR", "es_ES", "German"},
      {"", "", "fr_FR@euro", "de_DE", "French"},
      {"", "", "", "es_ES.UTF-8", "Spanish"},
      {"", "", "", "ja_JP.UTF-8", "English"},
      {"", "C.UTF-8", "", "fr_FR.UTF-8", "English"},
      {"", "", "", "", "English"},
  };
  Localisation loc;
  // French comes first so that an English result proves a real fallback and not just the first
  // column.
  ASSERT_TRUE(loc.LoadCsv("Term,French,English,German,Spanish\nHello,Salut,Hi,Hallo,Hola\n"));
  for (const auto& c : cases) {
    // Destroyed at the end of each round, so the next case starts from the original environment.
    LocaleEnvironment env(c.all, c.messages, c.lang);
    loc.SetLanguage("German");  // a choice must not depend on the language before it
    loc.ChooseLanguage(c.setting);
    EXPECT_EQ(loc.Language(), c.expected) << c.setting << " / " << c.all << " / " << c.messages << " / " << c.lang;
  }
  EXPECT_EQ(platform::LanguageCode("Portuguese"), "pt");
  // An unknown name gives an empty code, not an error.
  EXPECT_EQ(platform::LanguageCode("Elvish"), "");
}

}  // namespace
