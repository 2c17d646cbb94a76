// What one catalogue line may hold (docs/content.md): the one definition of these limits. The
// game's boot refuses a line beyond them (boot/loader.cpp); the studio's tools include this
// header too, so the level generator and the change finder never write such a line, the audit
// reports one and the level editor refuses to save one.
//
// The limits and their checks, with no includes but the standard library's: the tools, which stand outside
// the game's layers, may include this header and nothing else of src/.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

namespace content_limits {

// One line of a catalogue asset, in bytes, before it is read.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;
// Places (`points`) of one level.
inline constexpr std::size_t kMaxPlaces = 64;
// A text field (`name`, `url1`, `url2` of a level; `name`, `imageName` of a category), in bytes.
inline constexpr std::size_t kMaxTextBytes = 255;

// Empty when a line of `bytes` is within the limit, else "longer than ... bytes".
inline std::string LineBeyond(std::size_t bytes) {
  return bytes > kMaxLineBytes ? "longer than " + std::to_string(kMaxLineBytes) + " bytes" : "";
}

// Empty when the record's text fields (name and value) and its places are within the limits,
// else why not, naming the first field or the count beyond them.
inline std::string RecordBeyond(std::initializer_list<std::pair<const char*, const std::string*>> texts,
                                std::size_t places = 0) {
  for (const auto& [field, text] : texts)
    if (text->size() > kMaxTextBytes)
      return std::string(field) + " is longer than " + std::to_string(kMaxTextBytes) + " bytes";
  if (places > kMaxPlaces) return std::to_string(places) + " places, more than " + std::to_string(kMaxPlaces);
  return "";
}

}  // namespace content_limits
