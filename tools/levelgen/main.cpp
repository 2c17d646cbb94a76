// tavrin-levelgen: draws the sample content, audits catalogues against their pictures and
// finds the places of picture pairs, and makes a level from a photograph. The first word picks the command; without one it draws.
#include <string_view>

#include "commands.h"

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "audit") return levelgen::AuditCommand(argc - 1, argv + 1);
  if (command == "detect") return levelgen::DetectCommand(argc - 1, argv + 1);
  if (command == "make") return levelgen::MakeCommand(argc - 1, argv + 1);
  return levelgen::GenerateCommand(argc, argv);
}
