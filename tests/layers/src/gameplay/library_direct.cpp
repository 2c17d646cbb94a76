// A play-screen file that reads JSON with the library itself instead of foundation/json.h.
#include <nlohmann/json.hpp>
