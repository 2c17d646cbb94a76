// Local date and time, device text, regular-expression cleaning and number text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <tuple>

#include "services/context.h"
#include "services/device.h"

namespace {
using platform::DateTime;

// Checks the device helpers with tables of input and expected text: civil times as seconds since
// 1970, the device's clock and description, regular-expression cleaning, and numbers to and from
// text. The clock and locale tests change environment variables, which belong to the whole
// process, and put them back at the end. Values set on a Device take precedence over what the
// system reports.
TEST(DateTime, FormatsAndParsesCivilTimes) {
  EXPECT_EQ(DateTime::FromCivil(1970, 1, 2, 0, 0, 0).seconds, 86400);
  EXPECT_EQ(DateTime::FromCivil(2001, 9, 9, 1, 46, 40).seconds, 1000000000);
  // Counts below zero must round down to the day before: -1 is the last second of 1969, not a
  // negative time on the first day of 1970.
  EXPECT_EQ(DateTime{-1}.Format(), "1969-12-31 23:59:59");
  for (const char* text : {"2024-02-29 23:59:59", "1970-01-01 00:00:00", "1969-12-31 23:59:59", "2000-03-01 12:05:09",
                           "9999-12-31 23:59:59", "0001-01-01 00:00:00"}) {
    auto parsed = DateTime::Parse(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->Format(), text);
  }
  EXPECT_EQ(DateTime::Parse("2024-02-29 23:59:59")->AddSeconds(1).Format(), "2024-03-01 00:00:00");
  // Out-of-range parts carry over when building a time from parts.
  EXPECT_EQ(DateTime::FromCivil(2023, 13, 32, 24, 0, 0).Format(), "2024-02-02 00:00:00");
}

TEST(DateTime, ParseRefusesAnythingElse) {
  // The first rows have the right shape but name no real time: 2023 has no 29 February, and hour
  // 24, minute 60 and second 60 are out of range. The others break the shape by a missing zero, a
  // T, an outer space, absent seconds, a sign or slashes. Parse does not carry over or trim.
  for (const char* text : {"2023-02-29 00:00:00", "2024-13-01 00:00:00", "2024-00-10 00:00:00", "2024-01-32 00:00:00",
                           "2024-04-31 00:00:00", "2024-01-01 24:00:00", "2024-01-01 23:60:00", "2024-01-01 23:59:60",
                           "2024-1-01 00:00:00", "2024-01-01T00:00:00", "2024-01-01 00:00:00 ", " 2024-01-01 00:00:00",
                           "2024-01-01 00:00", "+024-01-01 00:00:00", "2024/01/01 00:00:00", ""}) {
    EXPECT_FALSE(DateTime::Parse(text)) << '"' << text << '"';
  }
}

TEST(DateTime, AddYearsKeepsTheDayOrTakesTheMonthsLast) {
  const std::pair<int, const char*> cases[] = {
      {1, "2025-02-28 10:30:00"}, {4, "2028-02-29 10:30:00"}, {-1, "2023-02-28 10:30:00"}, {0, "2024-02-29 10:30:00"}};
  // From 29 February, one year on gives 28 February 2025, as that year has no 29th, while four
  // years on reaches 2028 and keeps the day.
  DateTime leapDay = *DateTime::Parse("2024-02-29 10:30:00");
  for (const auto& [years, expected] : cases) EXPECT_EQ(leapDay.AddYears(years).Format(), expected) << years;
  EXPECT_EQ(DateTime::Parse("2023-03-31 00:00:01")->AddYears(1).Format(), "2024-03-31 00:00:01");
}

TEST(Device, NowIsTheLocalClockPlusTheOffset) {
  const char* oldTz = std::getenv("TZ");
  // Copied because the text getenv returns may change once setenv runs; oldTz itself is later used
  // only to tell an unset variable from an empty one.
  std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  // Makes the C library read the changed TZ.
  tzset();
  platform::Device device;
  int64_t expected = static_cast<int64_t>(std::time(nullptr));
  // The clock is read twice, so a second may turn between the readings; two seconds of slack cover
  // that, and the half second in the offset below.
  EXPECT_LE(std::llabs(device.Now().seconds - expected), 2);
  device.SetClockOffset(86400.0 * 3 + 0.5);
  EXPECT_LE(std::llabs(device.Now().seconds - (expected + 3 * 86400)), 2);

  setenv("TZ", "UTC-2", 1);  // two hours east of UTC
  tzset();
  device.SetClockOffset(0);
  EXPECT_LE(std::llabs(device.Now().seconds - (expected + 7200)), 2);
  if (oldTz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(Device, DescribesTheMachineUnlessOverridden) {
  platform::Device device;
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(device.Model().rfind("Desktop ", 0), 0u) << device.Model();
  EXPECT_FALSE(device.SystemDescription().empty());
  device.SetModel("Moto G (5)");
  // An empty override still counts as one: the description becomes empty and does not fall back to
  // the machine's.
  device.SetSystem("");
  EXPECT_EQ(device.Model(), "Moto G (5)");
  EXPECT_EQ(device.SystemDescription(), "");
}

TEST(Device, RandomRangeStaysInsideAndCoversTheRange) {
  platform::Device device;
  std::set<int> seen;
  for (int i = 0; i < 300; ++i) {
    int v = device.RandomRange(3, 6);
    // The upper end is excluded, so only 3, 4 and 5 can occur, and 300 draws make it practically
    // certain that all three do.
    ASSERT_TRUE(v >= 3 && v < 6) << v;
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 3u);
  // An empty range gives its lower end.
  EXPECT_EQ(device.RandomRange(5, 5), 5);
}

TEST(RegexReplace, CleansDeviceTextKeepingLettersOfEveryScript) {
  // Matches whatever is not a word character, a dot, an underscore or a space. In the first row
  // the slash goes but the spaces on both sides of it stay, which leaves two in a row.
  const char* kClean = "[^\\w\\._ ]";
  const std::pair<const char*, const char*> cases[] = {
      {"Moto G (5)  Android OS 8.1 / API-27", "Moto G 5  Android OS 8.1  API27"},
      {"Téléphone X", "Téléphone X"},
      {"Ελληνικά_Ωμέγα-1", "Ελληνικά_Ωμέγα1"},
      {"Te\u0301le\u0301phone X", "Te\u0301le\u0301phone X"},          // "e" + combining acute accent
      {"Pad\u203Fmini\uFF3F2 \u2022 ok", "Pad\u203Fmini\uFF3F2  ok"},  // connector punctuation stays
      {"\u0661\u0662 \u0915\u093F", "\u0661\u0662 \u0915\u093F"},      // Arabic-Indic digits, a Devanagari vowel sign
      {"(){}  ", "  "},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(platform::RegexReplace(input, kClean, ""), expected) << input;
  // $1 puts back the captured letter: "a-" becomes "a+", "b-" becomes "b+", and the final c has no
  // hyphen to match.
  EXPECT_EQ(platform::RegexReplace("a-b-c", "(\\w)-", "$1+"), "a+b+c");
  // Bytes that are not UTF-8 come back unchanged when the pattern does not touch them.
  EXPECT_EQ(platform::RegexReplace("x\xff\xc3 y", "y", "z"), "x\xff\xc3 z");
}

TEST(RegexReplace, InvalidPatternLeavesTheTextAndWarns) {
  platform::Context context;
  context.log.SetEcho(false);
  EXPECT_EQ(platform::RegexReplace("Moto (5)", "[unclosed", ""), "Moto (5)");
  // Exactly one line is expected, and it must quote the pattern so that the faulty one can be
  // found.
  auto lines = context.log.Since(0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, platform::LogLevel::Warning);
  EXPECT_NE(lines[0].text.find("[unclosed"), std::string::npos);
}

TEST(NumberText, FormatsWithAPointAndTheShortestFloat) {
  // The halfway rows use values that binary stores exactly, such as 12.25 and 0.125, so they are
  // true ties. printf usually rounds ties to the even digit and would give 12.2 and 2 where 12.3
  // and 3 are expected here.
  const std::tuple<double, int, const char*> fixed[] = {
      {83.27, 1, "83.3"},
      {2, 1, "2.0"},
      {0, 1, "0.0"},
      {1234567.891, 2, "1234567.89"},
      {-1.25, 0, "-1"},
      {7.5, 3, "7.500"},
      // Exactly halfway: away from zero. Just off halfway: to the nearer.
      {12.25, 1, "12.3"},
      {-12.25, 1, "-12.3"},
      {0.25, 1, "0.3"},
      {2.5, 0, "3"},
      {-0.5, 0, "-1"},
      {0.125, 2, "0.13"},
      {12.2499999, 1, "12.2"},
      {12.25f + 1e-5f, 1, "12.3"},
      {40, 1, "40.0"}};
  for (const auto& [value, decimals, expected] : fixed)
    EXPECT_EQ(platform::FormatFixed(value, decimals), expected) << value;
  EXPECT_EQ(platform::FormatFixed(12.25, 1, ","), "12,3");

  // The float nearest to 0.1 is really about 0.1000000015; the text wanted is the shortest that
  // still stands for that float.
  const std::pair<float, const char*> shortest[] = {{0.1f, "0.1"}, {12.34f, "12.34"}, {3.0f, "3"}, {-0.5f, "-0.5"}};
  for (const auto& [value, expected] : shortest) EXPECT_EQ(platform::FormatFloat(value), expected);
}

TEST(NumberText, TheDecimalSeparatorFollowsTheLocaleWhetherOrNotItIsInstalled) {
  // The answer must come from the name alone, with or without an encoding or a modifier after it,
  // because a locale that is not installed cannot be asked.
  const std::pair<const char*, const char*> separators[] = {{"fr_FR.UTF-8", ","},
                                                            {"de_DE", ","},
                                                            {"fr_CA.UTF-8@euro", ","},
                                                            {"pt_BR.utf8", ","},
                                                            {"en_US.UTF-8", "."},
                                                            {"en_GB", "."},
                                                            {"ja_JP.UTF-8", "."},
                                                            {"C", "."},
                                                            {"POSIX", "."},
                                                            {"C.UTF-8", "."},
                                                            {"", "."}};
  for (const auto& [name, expected] : separators) EXPECT_EQ(platform::DecimalSeparator(name), expected) << name;

  // The system's locale, in POSIX order; the setting wins over it.
  const char* names[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
  // An optional keeps a variable that was unset apart from one that was empty, so the last line
  // can restore either state.
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i)
    if (const char* v = getenv(names[i])) saved[i] = v;
  struct Case {
    const char *all, *numeric, *lang, *expected;
  };
  // The first non-empty variable wins, in the order LC_ALL, LC_NUMERIC, LANG. An empty one is
  // passed over, and with all three empty the result is "C".
  const Case cases[] = {
      {"", "", "fr_FR.UTF-8", "fr_FR.UTF-8"},
      {"", "de_DE.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"},
      {"en_US.UTF-8", "fr_FR.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8"},
      {"", "", "", "C"},
  };
  // Made once, before the variables change, so the checks in the loop also show that Locale
  // follows the environment as it is at each call.
  platform::Device device;
  for (const Case& c : cases) {
    setenv("LC_ALL", c.all, 1);
    setenv("LC_NUMERIC", c.numeric, 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(platform::SystemNumberLocale(), c.expected) << c.all << "|" << c.numeric << "|" << c.lang;
    EXPECT_EQ(device.Locale(), c.expected);
  }
  // The last row left the other two variables empty, so LANG alone decides here.
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(device.FormatFixedLocal(12.25, 1), "12,3");
  device.SetLocale("en_US.UTF-8");
  EXPECT_EQ(device.FormatFixedLocal(12.25, 1), "12.3");
  device.SetLocale("");  // an empty setting: the system's
  // The double nearest to 0.05 lies slightly above it, so this is no tie and rounds up to 0.1,
  // written with the French comma.
  EXPECT_EQ(device.FormatFixedLocal(0.05, 1), "0,1");
  for (int i = 0; i < 3; ++i) saved[i] ? setenv(names[i], saved[i]->c_str(), 1) : unsetenv(names[i]);
}

TEST(NumberText, ParseInt32TakesOnlyAWholeNumberInRange) {
  // White space around the number is accepted, but not inside it or after the sign. The smallest
  // int is written as a subtraction because 2147483648 does not fit an int before the minus is
  // applied. One step beyond either limit gives no value instead of wrapping round.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"42", 42},
      {"  -7\t\n", -7},
      {"+15", 15},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"1 2", std::nullopt},
      {"1.0", std::nullopt},
      {"12abc", std::nullopt},
      {"0x10", std::nullopt},
      {"- 1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(platform::ParseInt32(text), expected) << '"' << text << '"';
}

}  // namespace
