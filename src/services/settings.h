// Settings: base addresses and ids read from assets/settings.json, each overridable on the
// command line with --set key=value.
#pragma once
#include <map>
#include <optional>
#include <string>

namespace platform {

class Settings {
 public:
  // Reads a flat JSON object of texts (numbers and booleans are kept as their JSON text).
  // Returns false and fills `error` when the file cannot be read or is not such an object.
  bool LoadFile(const std::string& path, std::string* error = nullptr);
  void Set(const std::string& key, const std::string& value);
  // "key=value"; false when there is no '='.
  bool SetFromArgument(const std::string& keyEqualsValue);
  std::optional<std::string> Find(const std::string& key) const;
  std::string Get(const std::string& key, const std::string& fallback = "") const;
  int GetInt(const std::string& key, int fallback) const;
  double GetDouble(const std::string& key, double fallback) const;
  // The base address under `key` joined with `path` by exactly one '/', whether or not the
  // base ends with one or the path starts with one.
  std::string Address(const std::string& key, const std::string& path) const;
  const std::map<std::string, std::string>& All() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace platform
