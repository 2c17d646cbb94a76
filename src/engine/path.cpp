// Reading object paths.
#include "engine/path.h"

#include <climits>

namespace engine {

namespace {

// "Name[k]" -> name and k; anything else is a plain name (so "[0]" and "A[x]" are names).
PathStep ChildStep(const std::string& segment) {
  PathStep step{PathStep::Kind::Child, segment, 0};
  if (segment.size() <= 3 || segment.back() != ']') return step;
  size_t open = segment.rfind('[');
  if (open == std::string::npos || open + 2 > segment.size() - 1) return step;
  long long index = 0;
  for (size_t i = open + 1; i + 1 < segment.size(); ++i) {
    char c = segment[i];
    if (c < '0' || c > '9') return step;
    index = index * 10 + (c - '0');
    if (index > INT_MAX) index = INT_MAX;  // far past any child: finds nothing
  }
  step.name = segment.substr(0, open);
  step.index = static_cast<int>(index);
  return step;
}

}  // namespace

std::vector<PathStep> ParsePath(const std::string& path) {
  std::vector<PathStep> steps;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    std::string segment = path.substr(start, end - start);
    if (segment == ".")
      steps.push_back({PathStep::Kind::Self, {}, 0});
    else if (segment == "..")
      steps.push_back({PathStep::Kind::Parent, {}, 0});
    else if (!segment.empty())
      steps.push_back(ChildStep(segment));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return steps;
}

}  // namespace engine
