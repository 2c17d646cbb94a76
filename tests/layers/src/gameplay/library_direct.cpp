// A play-screen file that reads JSON with the library itself instead of platform/json.h.
#include <nlohmann/json.hpp>
