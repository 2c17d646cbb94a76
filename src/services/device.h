// Device information and small system helpers: model and system description, regular-
// expression replacement, form-style escaping, local date and time, a general random source.
#pragma once
#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace platform {

// Local civil date and time, to the second, as seconds since 1970-01-01 00:00:00 of the local
// calendar (no time zone arithmetic is ever needed by the game).
struct DateTime {
  int64_t seconds = 0;
  DateTime AddSeconds(int64_t s) const { return DateTime{seconds + s}; }
  DateTime AddDays(int64_t d) const { return DateTime{seconds + d * 86400}; }
  DateTime AddYears(int years) const;  // calendar years; 29 February becomes 28 February
  // "yyyy-MM-dd HH:mm:ss"
  std::string Format() const;
  static std::optional<DateTime> Parse(const std::string& text);
  static DateTime FromCivil(int year, int month, int day, int hour, int minute, int second);
  auto operator<=>(const DateTime&) const = default;
};

class Device {
 public:
  // From the settings "device_model" / "device_system" when given, else from uname and
  // /etc/os-release.
  std::string Model() const;
  std::string SystemDescription() const;
  void SetModel(const std::string& m) { model_ = m; }
  void SetSystem(const std::string& s) { system_ = s; }

  // The local date and time now, shifted by the clock offset.
  DateTime Now() const;
  void SetClockOffset(double seconds) { offsetSeconds_ = seconds; }
  double ClockOffset() const { return offsetSeconds_; }

  // Uniform integer in [minInclusive, maxExclusive). Never seeded by the game.
  int RandomRange(int minInclusive, int maxExclusive);

  // The locale numbers are shown in: the setting "locale" when given (SetLocale), else the
  // system's (SystemNumberLocale). A POSIX name such as "fr_FR.UTF-8".
  std::string Locale() const;
  void SetLocale(const std::string& posixName) { locale_ = posixName; }
  // Fixed-point text with `decimals` digits and the locale's decimal separator ("F1" on a
  // French device: 12.25 -> "12,3").
  std::string FormatFixedLocal(double value, int decimals) const;

 private:
  std::optional<std::string> model_, system_, locale_;
  double offsetSeconds_ = 0;
  std::mt19937 random_{std::random_device{}()};
};

// Replaces every match of the regular expression `pattern` (ICU syntax, close to ECMAScript;
// "$1" in the replacement is the first group) in `input` by `replacement`. The text is UTF-8;
// \w matches letters, combining marks, digits and connector punctuation of every script.
std::string RegexReplace(const std::string& input, const std::string& pattern, const std::string& replacement);
// Form-style escaping of UTF-8 bytes: space to '+', reserved and non-printable bytes to %xx
// (lower-case hex), everything else unchanged.
std::string FormEscape(const std::string& text);
// Fixed-point text with a fixed number of decimals ("F1": 83.27 -> "83.3"); a value exactly
// halfway between two such texts rounds away from zero (12.25 -> "12.3", -0.25 -> "-0.3").
// `separator` stands between the whole part and the decimals.
std::string FormatFixed(double value, int decimals, const std::string& separator = ".");
// The system's locale for numbers, as POSIX orders the variables: LC_ALL, then LC_NUMERIC,
// then LANG, the first that is set and not empty; "C" when none is.
std::string SystemNumberLocale();
// The decimal separator of a POSIX locale name ("fr_FR.UTF-8" -> ",", "en_GB" -> ".", "C" ->
// "."), from ICU's own locale data, so the locale need not be installed on the machine.
std::string DecimalSeparator(const std::string& posixName);
// The shortest text that reads back as the same float ("0.1", "12.34", "3").
std::string FormatFloat(float value);
// A whole decimal integer within 32 bits, white space around it allowed.
std::optional<int> ParseInt32(const std::string& text);

}  // namespace platform
