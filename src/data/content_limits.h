// What one catalogue line may hold (docs/content.md): the one definition of these limits. The
// game's boot refuses a line beyond them (boot/loader.cpp); the studio's tools include this
// header too, so the level generator and the change finder never write such a line, the audit
// reports one and the level editor refuses to save one.
//
// Constants only, and no includes but the standard library's: the tools, which stand outside
// the game's layers, may include this header and nothing else of src/.
#pragma once
#include <cstddef>

namespace content_limits {

// One line of a catalogue asset, in bytes, before it is read.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;
// Places (`points`) of one level.
inline constexpr std::size_t kMaxPlaces = 64;
// A text field (`name`, `url1`, `url2` of a level; `name`, `imageName` of a category), in bytes.
inline constexpr std::size_t kMaxTextBytes = 255;

}  // namespace content_limits
