// Key-value preferences: integer and text values in one SQLite file in the data directory.
// Every set is committed at once, so an acknowledged write survives a killed process.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform {

using PrefValue = std::variant<int, std::string>;

class Prefs {
 public:
  virtual ~Prefs() = default;
  // The stored value with its kind (an integer or a text); nothing when the key is absent.
  // An integer outside int's range (written by something else) reads as its decimal text.
  virtual std::optional<PrefValue> Get(const std::string& key) const = 0;
  virtual void SetInt(const std::string& key, int value) = 0;
  virtual void SetString(const std::string& key, const std::string& value) = 0;
  virtual void DeleteKey(const std::string& key) = 0;
  virtual std::map<std::string, PrefValue> All() const = 0;

  bool HasKey(const std::string& key) const { return Get(key).has_value(); }
  // The stored integer; `fallback` when the key is absent or holds a text.
  int GetInt(const std::string& key, int fallback = 0) const {
    std::optional<PrefValue> value = Get(key);
    const int* i = value ? std::get_if<int>(&*value) : nullptr;
    return i ? *i : fallback;
  }
  // The stored text; `fallback` when the key is absent or holds an integer.
  std::string GetString(const std::string& key, const std::string& fallback = "") const {
    std::optional<PrefValue> value = Get(key);
    const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
    return text ? *text : fallback;
  }

  // ---- Writes that belong together
  // Runs `writes` (sets, deletes and reads of this store, from the calling thread) as one
  // transaction: at its end every write of it is committed, or none is. Reads inside see the
  // writes made so far. False, with nothing of it stored, when a write or the commit failed
  // (a full disk, a read-only file); `writes` is then not run at all if the transaction could
  // not even begin. A call inside `writes` joins the transaction around it.
  virtual bool Transaction(const std::function<void()>& writes) = 0;
};

}  // namespace platform
