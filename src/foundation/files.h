// Files in one folder (the persistent data directory or the assets folder): reads, atomic
// writes, removal, listing and use times, with names that cannot leave the folder.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class FileStore {
 public:
  struct Entry {
    std::string name;  // within the listed folder
    uint64_t bytes = 0;
    int64_t modifiedNs = 0;  // modification time, nanoseconds since 1970
  };

  explicit FileStore(std::string root) : root_(std::move(root)) {}
  const std::string& root() const { return root_; }
  std::string PathOf(const std::string& name) const { return root_ + "/" + name; }
  bool Exists(const std::string& name) const;
  std::optional<std::vector<uint8_t>> Read(const std::string& name) const;
  std::optional<std::string> ReadText(const std::string& name) const;
  // Cuts the file at every line feed and gives each piece, in order, with its offset in the
  // file: every piece, so an empty file gives one empty piece and a file ending with a line
  // feed an empty last one. Reads a block at a time; stops early when `line` returns false.
  // False when the file cannot be read (some pieces may have been given by then).
  bool ForEachLine(const std::string& name,
                   const std::function<bool(std::string_view line, uint64_t offset)>& line) const;
  // `bytes` bytes of the file from `offset`; nothing when the file is shorter or unreadable.
  std::optional<std::string> ReadRange(const std::string& name, uint64_t offset, size_t bytes) const;
  // Atomic: writes a temporary file beside it, then renames it over the name.
  bool Write(const std::string& name, const std::vector<uint8_t>& bytes, std::string* error = nullptr);
  bool Remove(const std::string& name);
  // Renames `from` to `to`, both inside the folder (creating `to`'s folder); false when it cannot.
  bool Move(const std::string& from, const std::string& to);
  // Sets the file's modification time to now (to the nanosecond the clock gives, so uses in
  // quick succession stay in order); false when it cannot.
  bool Touch(const std::string& name);
  // The plain files directly in the folder `sub` ("" for the root itself): no folders, no links.
  std::vector<Entry> List(const std::string& sub = "") const;
  // Removes what writes cut short by a kill leave in the folder `sub` ("" for the root itself):
  // the "NAME.tmp-XXXXXX" files of Write, and in the root also "NAME.tmp". Returns how many.
  int RemoveLeftoverTemps(const std::string& sub = "");

 private:
  std::string root_;
};

}  // namespace platform
