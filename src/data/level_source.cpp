// The levels' block and the reading of a level's whole record from its line when it is wanted.
#include "data/level_source.h"

#include <memory>

#include "data/content_limits.h"
#include "foundation/log.h"
#include "services/context.h"

namespace level_source {

namespace {

// One catalogue's levels and their lines, index for index.
struct Block {
  std::string asset;
  std::vector<classes::Level> levels;
  std::vector<Line> lines;
  std::vector<bool> whole;
};

// The block's deleter: its records point into it, and std::get_deleter finds it from any of
// them, so a record leads back to its line without a table of its own.
struct BlockOwner {
  Block* block;
  void operator()(Block* b) const { delete b; }
};

}  // namespace

std::vector<classes::LevelPtr> Builder::Build() {
  auto* raw = new Block;
  std::shared_ptr<Block> block(raw, BlockOwner{raw});
  raw->asset = asset_;
  raw->levels.resize(pending_.size());
  raw->lines.reserve(pending_.size());
  raw->whole.assign(pending_.size(), false);
  std::vector<classes::LevelPtr> out;
  out.reserve(pending_.size());
  for (size_t i = 0; i < pending_.size(); ++i) {
    classes::Level& level = raw->levels[i];
    level.id = pending_[i].id;
    level.category_id = pending_[i].category_id;
    raw->lines.push_back(pending_[i].line);
    out.emplace_back(block, &level);
  }
  pending_.clear();
  pending_.shrink_to_fit();
  return out;
}

std::string CheckLine(std::string_view piece, classes::Level& level) {
  std::string error = content_limits::LineBeyond(piece.size());
  if (!error.empty()) return "it is " + error;
  level.id = level.category_id = level.ordre = 0;
  level.name.clear();
  level.url1.clear();
  level.url2.clear();
  level.points.clear();
  // The plain form straight into the record; any other through the document, as reading the
  // whole record would go.
  platform::JsonCursor cursor(piece, /*numbersUnread=*/true);
  if (!(platform::DirectRead(cursor, level) && cursor.AtEnd())) {
    level = classes::Level{};
    if (!platform::FromJson(std::string(piece), level, &error)) return error;
  }
  return content_limits::RecordBeyond({{"name", &level.name}, {"url1", &level.url1}, {"url2", &level.url2}},
                                      level.points.size());
}

bool Complete(const classes::LevelPtr& level) {
  const BlockOwner* owner = level ? std::get_deleter<BlockOwner>(level) : nullptr;
  if (!owner) return true;
  Block& block = *owner->block;
  const size_t i = static_cast<size_t>(level.get() - block.levels.data());
  if (i >= block.levels.size() || block.whole[i]) return true;
  const Line& line = block.lines[i];
  const std::string where = "Levels line " + std::to_string(line.number);
  std::optional<std::string> text = platform::Assets().files().ReadRange(block.asset, line.offset, line.bytes);
  if (!text) {
    platform::LogError(where + " cannot be read again from " + block.asset);
    return false;
  }
  classes::Level read;
  std::string error;
  if (platform::FromJson(*text, read, &error))
    error = content_limits::RecordBeyond({{"name", &read.name}, {"url1", &read.url1}, {"url2", &read.url2}},
                                         read.points.size());
  else if (error.empty())
    error = "it is not a level";
  if (error.empty() && (read.id != level->id || read.category_id != level->category_id))
    error = "it is no longer level " + std::to_string(level->id);
  if (!error.empty()) {
    platform::LogError(where + " has changed since the boot: " + error);
    return false;
  }
  level->name = std::move(read.name);
  level->url1 = std::move(read.url1);
  level->url2 = std::move(read.url2);
  level->points = std::move(read.points);
  block.whole[i] = true;
  return true;
}

}  // namespace level_source
