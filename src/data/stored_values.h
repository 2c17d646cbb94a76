// Reading back what the game stored in preferences, when the stored value may not be of the
// form the game writes (an older build, a damaged or edited file).
//
// Such a value never stops loading: what can be read of it is used, a warning names the key,
// and the value is first copied under key + ".unreadable" so that nothing the player had is
// lost when the key is written again.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace stored {

// An integer preference; a text holding a decimal integer is read as that integer.
std::optional<int> Int(const std::string& key);
// A text preference; an integer stored there is read as its decimal text.
std::optional<std::string> Text(const std::string& key);
// The ids of a list stored as decimal ids joined by "/". An empty text is an empty list.
std::vector<int> Ids(const std::string& key);
// Copies the key's value under the first free key + ".unreadable" (or ".unreadable.N") name,
// or finds it already copied there, and logs a warning naming both with `why`.
void KeepUnreadable(const std::string& key, const std::string& why);

}  // namespace stored
