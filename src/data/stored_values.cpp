// Stored values that are not of the form the game writes: read what can be read, keep a copy
// of the rest.
#include "data/stored_values.h"

#include <algorithm>
#include <climits>

#include "foundation/log.h"
#include "services/context.h"
#include "services/device.h"

namespace stored {

void KeepUnreadable(const std::string& key, const std::string& why) {
  platform::Prefs& prefs = platform::PrefsStore();
  std::optional<platform::PrefValue> value = prefs.Get(key);
  if (!value) return;
  // An earlier copy of a different value is kept too: the next free name is used.
  std::string copyKey;
  for (int n = 1;; ++n) {
    copyKey = key + ".unreadable" + (n == 1 ? "" : "." + std::to_string(n));
    std::optional<platform::PrefValue> existing = prefs.Get(copyKey);
    if (existing && *existing != *value) continue;
    if (!existing) {
      if (const int* i = std::get_if<int>(&*value))
        prefs.SetInt(copyKey, *i);
      else
        prefs.SetString(copyKey, std::get<std::string>(*value));
    }
    break;
  }
  platform::LogWarning("Preference \"" + key + "\" " + why + "; it is kept under \"" + copyKey + "\"");
}

std::optional<int> Int(const std::string& key) {
  std::optional<platform::PrefValue> value = platform::PrefsStore().Get(key);
  if (!value) return std::nullopt;
  if (const int* i = std::get_if<int>(&*value)) return *i;
  const std::string& text = std::get<std::string>(*value);
  if (std::optional<int> parsed = platform::ParseInt32(text)) {
    KeepUnreadable(key, "holds a text where a number belongs");
    return parsed;
  }
  // A whole number beyond what the game counts (written by something else) is read as the
  // nearest number it can count, rather than as nothing.
  size_t digits = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  bool whole = digits < text.size() &&
               std::all_of(text.begin() + long(digits), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (whole) {
    int nearest = text[0] == '-' ? INT_MIN : INT_MAX;
    KeepUnreadable(key,
                   "holds " + text + ", a number beyond what the game counts; " + std::to_string(nearest) + " is used");
    return nearest;
  }
  KeepUnreadable(key, "holds a text that is not a number");
  return std::nullopt;
}

std::optional<std::string> Text(const std::string& key) {
  std::optional<platform::PrefValue> value = platform::PrefsStore().Get(key);
  if (!value) return std::nullopt;
  if (const std::string* text = std::get_if<std::string>(&*value)) return *text;
  KeepUnreadable(key, "holds a number where a text belongs");
  return std::to_string(std::get<int>(*value));
}

std::vector<int> Ids(const std::string& key) {
  std::vector<int> ids;
  std::optional<std::string> text = Text(key);
  if (!text || text->empty()) return ids;
  bool unreadable = false;
  size_t start = 0;
  while (true) {
    size_t slash = text->find('/', start);
    std::string piece = text->substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (std::optional<int> id = platform::ParseInt32(piece))
      ids.push_back(*id);
    else
      unreadable = true;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (unreadable) KeepUnreadable(key, "has pieces that are not ids");
  return ids;
}

}  // namespace stored
