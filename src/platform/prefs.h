// Key-value preferences: integer and text values in one SQLite file in the data directory.
// Every set is committed at once, so an acknowledged write survives a killed process.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace platform {

using PrefValue = std::variant<int, std::string>;

class Prefs {
 public:
  virtual ~Prefs() = default;
  virtual bool HasKey(const std::string& key) const = 0;
  // The stored integer; `fallback` when the key is absent or holds a text.
  virtual int GetInt(const std::string& key, int fallback = 0) const = 0;
  // The stored text; `fallback` when the key is absent or holds an integer.
  virtual std::string GetString(const std::string& key, const std::string& fallback = "") const = 0;
  virtual void SetInt(const std::string& key, int value) = 0;
  virtual void SetString(const std::string& key, const std::string& value) = 0;
  virtual void DeleteKey(const std::string& key) = 0;
  virtual std::map<std::string, PrefValue> All() const = 0;

  // ---- Writes that belong together
  // Runs `writes` (sets, deletes and reads of this store, from the calling thread) as one
  // transaction: at its end every write of it is committed, or none is. Reads inside see the
  // writes made so far. False, with nothing of it stored, when a write or the commit failed
  // (a full disk, a read-only file); `writes` is then not run at all if the transaction could
  // not even begin. A call inside `writes` joins the transaction around it.
  virtual bool Transaction(const std::function<void()>& writes) = 0;
};

// Opens (creating when needed) the preferences file at `path`. Throws std::runtime_error with
// a clear message when the file cannot be opened or is not a preferences database.
std::unique_ptr<Prefs> OpenSqlitePrefs(const std::string& path);

}  // namespace platform
