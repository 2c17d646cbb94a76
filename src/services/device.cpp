// Device information (model and system text), local civil date and time, random numbers,
// UTF-8 aware regular-expression replacement (ICU), and number formatting and parsing with the
// decimal separator of a locale taken from ICU's data rather than the machine's locales.
//
// Sections: civil date and time | Device | RegexReplace | number text
#include "services/device.h"

#include <sys/utsname.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#endif
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string_view>

#include "foundation/log.h"

namespace platform {

// ---- Civil date and time ---------------------------------------------------------------

namespace {

constexpr int64_t kSecondsPerDay = 86400;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::chrono::year_month_day DateOf(const DateTime& t) {
  return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{FloorDiv(t.seconds, kSecondsPerDay)}}};
}

int64_t SecondOfDay(const DateTime& t) { return t.seconds - FloorDiv(t.seconds, kSecondsPerDay) * kSecondsPerDay; }

int64_t DaysOf(const std::chrono::year_month_day& ymd) { return std::chrono::sys_days{ymd}.time_since_epoch().count(); }

}  // namespace

DateTime DateTime::FromCivil(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  // Months beyond 1..12 carry into the year, days beyond the month into the next months,
  // and the time of day into the days.
  int64_t monthIndex = static_cast<int64_t>(year) * 12 + (month - 1);
  int y = static_cast<int>(FloorDiv(monthIndex, 12));
  unsigned m = static_cast<unsigned>(monthIndex - static_cast<int64_t>(y) * 12 + 1);
  int64_t days = DaysOf(std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{1}) + (day - 1);
  return DateTime{days * kSecondsPerDay + static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 +
                  second};
}

DateTime DateTime::AddYears(int years) const {
  using namespace std::chrono;
  year_month_day ymd = DateOf(*this);
  year_month_day moved = ymd + std::chrono::years{years};
  if (!moved.ok()) moved = moved.year() / moved.month() / last;  // 29 February in a common year
  return DateTime{DaysOf(moved) * kSecondsPerDay + SecondOfDay(*this)};
}

std::string DateTime::Format() const {
  std::chrono::year_month_day ymd = DateOf(*this);
  int64_t s = SecondOfDay(*this);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(s / 3600),
                static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  return buf;
}

std::optional<DateTime> DateTime::Parse(const std::string& text) {
  // Exactly "yyyy-MM-dd HH:mm:ss": digits where digits belong, the separators in place.
  static const char kShape[] = "dddd-dd-dd dd:dd:dd";
  if (text.size() != sizeof kShape - 1) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  auto number = [&](size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  using namespace std::chrono;
  year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return FromCivil(year, month, day, hour, minute, second);
}

// ---- Device ----------------------------------------------------------------------------

namespace {

std::string Machine() {
  struct utsname u {};
  if (::uname(&u) != 0) return "";
  return u.machine;
}

std::string Kernel() {
  struct utsname u {};
  if (::uname(&u) != 0) return "";
  return std::string(u.sysname) + " " + u.release;
}

// PRETTY_NAME from an os-release file: shell-style value, quotes and backslashes removed.
std::string PrettyName() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      std::string raw = line.substr(12), value;
      char quote = 0;
      for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (!quote && (c == '"' || c == '\'')) {
          quote = c;
        } else if (quote && c == quote) {
          quote = 0;
        } else if (c == '\\' && quote != '\'' && i + 1 < raw.size()) {
          value += raw[++i];
        } else {
          value += c;
        }
      }
      return value;
    }
  }
  return "";
}

}  // namespace

std::string Device::Model() const {
  if (model_) return *model_;
  std::string machine = Machine();
  return machine.empty() ? "Desktop" : "Desktop " + machine;
}

std::string Device::SystemDescription() const {
  if (system_) return *system_;
  std::string pretty = PrettyName(), kernel = Kernel();
  if (pretty.empty()) return kernel;
  if (kernel.empty()) return pretty;
  return pretty + " / " + kernel;
}

DateTime Device::Now() const {
  // Shift the real clock first, then read it as local time, as a changed device clock would.
  auto now = std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                    std::chrono::duration<double>(offsetSeconds_));
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
  std::tm local{};
  if (!::localtime_r(&t, &local)) return DateTime{static_cast<int64_t>(t)};
  return DateTime::FromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                             local.tm_sec);
}

int Device::RandomRange(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  return std::uniform_int_distribution<int>(minInclusive, maxExclusive - 1)(random_);
}

// ---- RegexReplace ----------------------------------------------------------------------

namespace {

// Bytes that are not valid UTF-8 become U+DC80..U+DCFF on the way in and the same bytes on
// the way out, so text the pattern does not touch comes back unchanged.
constexpr char32_t kRawByteBase = 0xDC00;

std::wstring DecodeUtf8(const std::string& s) {
  std::wstring out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = len > 0 && i + static_cast<size_t>(len) <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8 either.
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out += static_cast<wchar_t>(cp);
      i += static_cast<size_t>(len);
    } else {
      out += static_cast<wchar_t>(kRawByteBase + c);
      ++i;
    }
  }
  return out;
}

std::string EncodeUtf8(const std::wstring& w) {
  std::string out;
  out.reserve(w.size());
  for (wchar_t wc : w) {
    auto cp = static_cast<char32_t>(wc);
    if (cp >= kRawByteBase + 0x80 && cp <= kRawByteBase + 0xFF) {
      out += static_cast<char>(cp - kRawByteBase);
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Code points to ICU's UTF-16 and back; the stand-ins for raw bytes travel as lone
// surrogates, which ICU keeps as they are.
icu::UnicodeString ToIcu(const std::wstring& w) {
  icu::UnicodeString out;
  for (wchar_t wc : w) out.append(static_cast<UChar32>(wc));
  return out;
}

std::wstring FromIcu(const icu::UnicodeString& u) {
  std::wstring out;
  for (int32_t i = 0; i < u.length();) {
    UChar32 cp = u.char32At(i);
    out += static_cast<wchar_t>(cp);
    i += U16_LENGTH(cp);
  }
  return out;
}

}  // namespace

std::string RegexReplace(const std::string& input, const std::string& pattern, const std::string& replacement) {
  // ICU's engine: \w is a letter, a combining mark, a digit or connector punctuation of any
  // script, whatever locales the machine has.
  UErrorCode status = U_ZERO_ERROR;
  icu::RegexMatcher matcher(ToIcu(DecodeUtf8(pattern)), 0, status);
  if (U_FAILURE(status)) {
    LogWarning("RegexReplace: pattern \"" + pattern + "\" cannot be used (" + u_errorName(status) +
               "); text left unchanged");
    return input;
  }
  icu::UnicodeString text = ToIcu(DecodeUtf8(input));
  matcher.reset(text);
  icu::UnicodeString result = matcher.replaceAll(ToIcu(DecodeUtf8(replacement)), status);
  if (U_FAILURE(status)) {
    LogWarning("RegexReplace: replacement \"" + replacement + "\" cannot be used (" + u_errorName(status) +
               "); text left unchanged");
    return input;
  }
  return EncodeUtf8(FromIcu(result));
}

// ---- Number text -----------------------------------------------------------------------

std::string FormatFixed(double value, int decimals, const std::string& separator) {
  decimals = std::clamp(decimals, 0, 60);
  char buf[400];  // the largest double has 309 digits before the point
  // A tie shows as a 5 followed by zeros well past the double's precision: nudge it one step
  // away from zero so that the round-to-nearest below goes that way.
  if (std::isfinite(value)) {
    constexpr int kExtra = 40;
    auto wide = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals + kExtra);
    if (wide.ec == std::errc()) {
      std::string_view tail(wide.ptr - kExtra, kExtra);
      if (tail[0] == '5' && tail.find_first_not_of('0', 1) == std::string_view::npos)
        value = std::nextafter(value, value < 0 ? -HUGE_VAL : HUGE_VAL);
    }
  }
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return "";
  std::string text(buf, res.ptr);
  if (size_t point = text.find('.'); point != std::string::npos) text.replace(point, 1, separator);
  return text;
}

std::string SystemNumberLocale() {
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"})
    if (const char* value = std::getenv(name); value && *value) return value;
  return "C";
}

std::string DecimalSeparator(const std::string& posixName) {
  // "fr_FR.UTF-8@euro" -> "fr_FR"; "C" and "POSIX" are the plain full stop.
  std::string name = posixName.substr(0, posixName.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return ".";
#ifdef __EMSCRIPTEN__
  // In a page the browser's own number data answers ("fr_FR" as "fr-FR"), so that the page
  // carries no locale data of ICU's.
  std::replace(name.begin(), name.end(), '_', '-');
  char separator[16] = {};
  EM_ASM(
      {
        var text = '.';
        try {
          var part = new Intl.NumberFormat(UTF8ToString($0)).formatToParts(1.5).find(function(p) {
            return p.type === 'decimal';
          });
          if (part && part.value) text = part.value;
        } catch (e) {
        }
        stringToUTF8(text, $1, $2);
      },
      name.c_str(), separator, int(sizeof separator));
  return separator[0] ? separator : ".";
#else
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(icu::Locale::createCanonical(name.c_str()), status);
  if (U_FAILURE(status)) return ".";
  std::string separator;
  symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(separator);
  return separator.empty() ? "." : separator;
#endif
}

std::string Device::Locale() const { return locale_ && !locale_->empty() ? *locale_ : SystemNumberLocale(); }

std::string Device::FormatFixedLocal(double value, int decimals) const {
  return FormatFixed(value, decimals, DecimalSeparator(Locale()));
}

std::string FormatFloat(float value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::optional<int> ParseInt32(const std::string& text) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  size_t begin = 0, end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  if (begin < end && text[begin] == '+') {
    ++begin;  // from_chars takes '-' but not '+'
    if (begin < end && text[begin] == '-') return std::nullopt;
  }
  if (begin == end) return std::nullopt;
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, value);
  if (ec != std::errc() || ptr != text.data() + end) return std::nullopt;
  return value;
}

}  // namespace platform
