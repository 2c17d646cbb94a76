// Reading files of a folder a line at a time and by range: every piece between line feeds,
// with its offset, across the reader's blocks.
#include <gtest/gtest.h>

#include "foundation/files.h"
#include "support/temp_dir.h"

namespace {

struct Piece {
  std::string text;
  uint64_t offset;
  bool operator==(const Piece&) const = default;
};

std::vector<Piece> Pieces(const platform::FileStore& files, const std::string& name, bool* read = nullptr) {
  std::vector<Piece> out;
  bool ok = files.ForEachLine(name, [&](std::string_view line, uint64_t offset) {
    out.push_back({std::string(line), offset});
    return true;
  });
  if (read) *read = ok;
  return out;
}

}  // namespace

TEST(FileLines, EveryPieceBetweenLineFeedsWithItsOffset) {
  TempDir dir;
  platform::FileStore files(dir.path());
  const std::string longLine(3 << 20, 'x');  // longer than a block of the reader
  struct Case {
    const char* name;
    std::string text;
    std::vector<Piece> pieces;
  } cases[] = {
      {"empty", "", {{"", 0}}},
      {"one line", "ab", {{"ab", 0}}},
      {"a line feed at the end", "ab\n", {{"ab", 0}, {"", 3}}},
      {"an empty line and a CR", "a\r\n\nb", {{"a\r", 0}, {"", 3}, {"b", 4}}},
      {"only line feeds", "\n\n", {{"", 0}, {"", 1}, {"", 2}}},
      {"across blocks", "a\n" + longLine + "\nb", {{"a", 0}, {longLine, 2}, {"b", 3 + longLine.size()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "lines.txt", c.text);
    bool read = false;
    EXPECT_EQ(Pieces(files, "lines.txt", &read), c.pieces);
    EXPECT_TRUE(read);
    for (const Piece& p : c.pieces) EXPECT_EQ(files.ReadRange("lines.txt", p.offset, p.text.size()), p.text);
  }
  // Lines of a block boundary, many of them: each piece as the text cut at its line feeds.
  std::string many;
  std::vector<Piece> expected;
  for (int i = 0; i < 200000; ++i) {
    expected.push_back({std::to_string(i * 7919 % 100003), many.size()});
    many += expected.back().text + (i + 1 < 200000 ? "\n" : "");
  }
  WriteFile(dir / "many.txt", many);
  EXPECT_EQ(Pieces(files, "many.txt"), expected);

  // Stopping early, a missing file, a range past the end.
  int given = 0;
  EXPECT_TRUE(files.ForEachLine("many.txt", [&](std::string_view, uint64_t) { return ++given < 3; }));
  EXPECT_EQ(given, 3);
  bool read = true;
  EXPECT_TRUE(Pieces(files, "missing.txt", &read).empty());
  EXPECT_FALSE(read);
  EXPECT_FALSE(files.ReadRange("lines.txt", 3, longLine.size() + 2));
  EXPECT_FALSE(files.ReadRange("../lines.txt", 0, 1));
}
