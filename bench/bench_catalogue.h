// The level line the catalogue benchmarks write: a name, two pictures and seven places, about
// 1 KB, as a studio's levels look.
#pragma once
#include <string>

inline std::string LevelLine(int id, int category) {
  std::string line = "{\"id\":" + std::to_string(id) + ",\"category_id\":" + std::to_string(category) +
                     ",\"name\":\"Level " + std::to_string(id) + "\",\"url1\":\"l" + std::to_string(id) +
                     "a.jpg\",\"url2\":\"l" + std::to_string(id) + "b.jpg\",\"points\":[";
  for (int i = 0; i < 7; ++i)
    line += std::string(i ? "," : "") + "{\"type\":" + std::to_string(i % 3) +
            ",\"size\":{\"x\":0.08,\"y\":0.06},\"position\":{\"x\":-0.31,\"y\":0.125,\"z\":0},"
            "\"rotation\":{\"x\":0,\"y\":0,\"z\":12.5},\"scale\":{\"x\":1,\"y\":1,\"z\":1}}";
  return line + "]}";
}
