// tavrin-levelgen audit: measures every place of a catalogue against its two pictures and
// prints the table; exits 1 when a level is unfair. Optionally draws the contact sheet.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "audit.h"
#include "commands.h"
#include "review.h"

namespace levelgen {

namespace {

// Parses the options, measures the catalogue once and reports the outcome in three forms from the
// same rows: a table, an optional contact sheet and the exit code. FindContent supplies whichever
// of the levels file and the picture folder was not named on the command line, and AuditCatalogue
// then fills the rows. The table is printed before the sheet is drawn, so a sheet that cannot be
// saved still leaves the measurements on standard output.
constexpr const char* kAuditUsage =
    "usage: tavrin-levelgen audit --content DIR [--levels FILE] [--pictures DIR] [--sheet FILE.png]\n"
    "  --content DIR     a content folder: levels.txt (or catalogue/levels.txt) and pictures/ (or the pictures in "
    "DIR)\n"
    "  --levels FILE     the levels asset, instead of the one in DIR\n"
    "  --pictures DIR    where the levels' pictures are, instead of DIR/pictures\n"
    "  --sheet FILE.png  also draw every level's two pictures with its places (unfair ones framed in red)\n"
    "exit: 0 every level fair, 1 an unfair level or an unreadable catalogue, 2 a bad option\n";

}  // namespace

int AuditCommand(int argc, char** argv) {
  std::filesystem::path content, levels, pictures, sheet;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--help" || name == "-h") {
      std::fputs(kAuditUsage, stdout);
      return 0;
    }
    // An empty value is refused like a missing one, so further down an empty path can mean "this
    // option was not given".
    if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
      std::fprintf(stderr, "tavrin-levelgen audit: %s needs a value\n%s", argv[i], kAuditUsage);
      return 2;
    }
    const char* value = argv[++i];
    if (name == "--content")
      content = value;
    else if (name == "--levels")
      levels = value;
    else if (name == "--pictures")
      pictures = value;
    else if (name == "--sheet")
      sheet = value;
    else {
      // The index has already moved on to the value, so the option's own name is one step back.
      std::fprintf(stderr, "tavrin-levelgen audit: unknown option %s\n%s", argv[i - 1], kAuditUsage);
      return 2;
    }
  }
  // A content folder can be left out only when both things it would supply are named directly.
  if (content.empty() && (levels.empty() || pictures.empty())) {
    std::fprintf(stderr, "tavrin-levelgen audit: --content DIR is required\n%s", kAuditUsage);
    return 2;
  }
  std::string error;
  if (!content.empty()) {
    std::filesystem::path foundLevels, foundPictures;
    if (!FindContent(content, foundLevels, foundPictures, error)) {
      std::fprintf(stderr, "tavrin-levelgen audit: %s\n", error.c_str());
      return 1;
    }
    // An explicit option wins over what was found in the folder. The folder is still searched when
    // both are given, so a failed search ends the command either way.
    if (levels.empty()) levels = foundLevels;
    if (pictures.empty()) pictures = foundPictures;
  }
  const FairnessRule rule;
  std::vector<AuditRow> rows;
  if (!AuditCatalogue(levels, pictures, rule, rows, error)) {
    std::fprintf(stderr, "tavrin-levelgen audit: %s\n", error.c_str());
    return 1;
  }
  std::fputs(AuditTable(rows, rule).c_str(), stdout);

  if (!sheet.empty()) {
    std::vector<SheetEntry> entries;
    for (const AuditRow& row : rows) {
      SheetEntry e;
      e.label = row.level.name.empty() ? std::to_string(row.level.id) : row.level.name;
      std::string ignored;
      // Both names must pass before either picture is loaded; otherwise the entry keeps its
      // default pictures. A load error is dropped on purpose here, so one bad picture does not
      // stop the sheet.
      if (PlainFileName(row.level.url1) && PlainFileName(row.level.url2)) {
        e.a = LoadPicture(pictures / row.level.url1, ignored);
        e.b = LoadPicture(pictures / row.level.url2, ignored);
      }
      e.places = row.level.places;
      e.fair = row.Fair();
      entries.push_back(std::move(e));
    }
    if (!SavePicture(sheet, ContactSheet(entries, 240, 4), error)) {
      std::fprintf(stderr, "tavrin-levelgen audit: %s\n", error.c_str());
      return 1;
    }
  }
  // The verdict comes last, so an unfair level still gets its table and sheet.
  for (const AuditRow& row : rows) {
    if (!row.Fair()) return 1;
  }
  return 0;
}

}  // namespace levelgen
