// Settings: a flat JSON object of texts from the settings asset, plus overrides given as
// "key=value" on the command line.
#include "services/settings.h"

#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "services/device.h"

namespace platform {

namespace {
std::string Trim(const std::string& s) {
  const char* space = " \t\r\n\f\v";
  size_t begin = s.find_first_not_of(space);
  // Needed for empty or blank text: substr with npos as its start would throw.
  if (begin == std::string::npos) return "";
  size_t end = s.find_last_not_of(space);
  return s.substr(begin, end - begin + 1);
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}
}  // namespace

bool Settings::LoadFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(error, "cannot read settings file " + path);
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  // rfind with position 0 tests the prefix only. The mark must go before parsing because its
  // length is three bytes of text, not JSON content.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte-order mark from an editor

  // With exceptions off, a syntax error comes back as a discarded value, which must be tested
  // before the type.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    SetError(error, "settings file " + path + " is not valid JSON");
    return false;
  }
  if (!doc.is_object()) {
    SetError(error, "settings file " + path + " is not a JSON object");
    return false;
  }
  // Read everything first, so a bad file changes nothing.
  std::map<std::string, std::string> read;
  for (const auto& [key, value] : doc.items()) {
    if (value.is_string())
      read[key] = value.get<std::string>();
    else if (value.is_number() || value.is_boolean())
      read[key] = value.dump();
    else {
      SetError(error, "settings file " + path + ": \"" + key + "\" is not a text, number or boolean");
      return false;
    }
  }
  // File values replace those already held under the same key, and other keys stay. Command-line
  // overrides must therefore be set after the file is loaded, or the file wins.
  for (auto& [key, value] : read) values_[key] = std::move(value);
  return true;
}

void Settings::Set(const std::string& key, const std::string& value) { values_[key] = value; }

bool Settings::SetFromArgument(const std::string& keyEqualsValue) {
  size_t eq = keyEqualsValue.find('=');
  // An empty key is refused as well; an empty value, as in "key=", is accepted.
  if (eq == std::string::npos || eq == 0) return false;
  // Only the first '=' splits, so "a=b=c" stores "b=c" under "a".
  Set(keyEqualsValue.substr(0, eq), keyEqualsValue.substr(eq + 1));
  return true;
}

std::optional<std::string> Settings::Find(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::string Settings::Get(const std::string& key, const std::string& fallback) const {
  // The fallback stands in for a missing key only; a key stored with empty text returns that empty
  // text.
  return Find(key).value_or(fallback);
}

int Settings::GetInt(const std::string& key, int fallback) const {
  auto text = Find(key);
  if (!text) return fallback;
  return ParseInt32(*text).value_or(fallback);
}

double Settings::GetDouble(const std::string& key, double fallback) const {
  auto text = Find(key);
  if (!text) return fallback;
  std::string t = Trim(*text);
  double value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // from_chars skips no leading white space, hence the Trim, and stops at the first character it
  // cannot use. The end check makes "1.5x" give the fallback instead of 1.5.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return fallback;
  return value;
}

// "base//" and "/a/b" give "base/a/b"; a path that is empty or all slashes gives "base/". With no
// value under the key the result is just "/a/b".
std::string Settings::Address(const std::string& key, const std::string& path) const {
  std::string base = Get(key);
  while (!base.empty() && base.back() == '/') base.pop_back();
  size_t start = path.find_first_not_of('/');
  return base + "/" + (start == std::string::npos ? std::string() : path.substr(start));
}

}  // namespace platform
