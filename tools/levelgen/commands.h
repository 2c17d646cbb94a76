// The tool's commands, each with its own options: drawing the sample content (the default),
// auditing a catalogue, finding the places of picture pairs, and a level from a photograph.
#pragma once
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

namespace levelgen {

int GenerateCommand(int argc, char** argv);  // tavrin-levelgen --out DIR ...
int AuditCommand(int argc, char** argv);     // tavrin-levelgen audit --content DIR ...
int DetectCommand(int argc, char** argv);    // tavrin-levelgen detect --a A --b B ...
int MakeCommand(int argc, char** argv);      // tavrin-levelgen make --photo FILE --out DIR ...

// Whole-text number in [lo, hi].
template <typename T>
bool ParseNumber(std::string_view text, T lo, T hi, T& out) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi) return false;
  out = value;
  return true;
}

}  // namespace levelgen
