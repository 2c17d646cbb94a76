// Object paths, one reading for the tree, the engine's root lookup and layout references:
// segments split by '/', "Name[k]" for the k-th child of that name (from 0), "." for the
// object itself and ".." for its parent; empty segments are skipped.
#pragma once
#include <string>
#include <vector>

namespace engine {

struct PathStep {
  enum class Kind { Child, Self, Parent };
  Kind kind = Kind::Child;
  std::string name;  // Child: the name to match
  int index = 0;     // Child: which of the children of that name
};

std::vector<PathStep> ParsePath(const std::string& path);

}  // namespace engine
