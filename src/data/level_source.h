// The catalogue's levels in one block, each with where it came from: its line in the levels
// asset. The boot checks every line but keeps only what the menus need in each record (id,
// category, position); the rest of a level (name, pictures, places) is read from its line
// again the first time the level is wanted whole (played, preloaded, looked up by id).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/classes.h"

namespace level_source {

// Where one level's line is in the levels asset.
struct Line {
  uint64_t offset = 0;
  uint32_t bytes = 0;
  uint32_t number = 0;  // 1-based, for the messages
};

// Gathers the levels of one catalogue as the boot reads the levels asset, then makes their
// records in one allocation: the records share it, and it goes when the last of them does.
class Builder {
 public:
  explicit Builder(std::string asset) : asset_(std::move(asset)) {}
  void Add(int id, int category_id, Line line) { pending_.push_back({id, category_id, line}); }
  size_t size() const { return pending_.size(); }
  // The records, in the order added: id and category_id set, the rest to be read from the line.
  std::vector<classes::LevelPtr> Build();

 private:
  struct Pending {
    int id, category_id;
    Line line;
  };
  std::string asset_;
  std::vector<Pending> pending_;
};

// Empty when `piece`, one line of the levels asset, reads as a level within what one line may
// hold (data/content_limits.h), else why not: the verdict and the message that reading the
// whole record gives. The form the studio's tools write goes through a checker made for it;
// any other, or any doubt, through the general reader. `level` gets the line's id, category_id
// and texts, and as many places as the line has; their numbers are checked but not kept. The same `level` may serve line after line (its buffers are used
// again).
std::string CheckLine(std::string_view piece, classes::Level& level);

// Fills in the rest of a catalogue level's record from its line, the first time it is asked
// for. True when the record is whole: read now or before, or made elsewhere (a level not from
// the asset is whole as it is). False, with an error in the log, when the line cannot be read
// again as the same level (the asset changed under the running game).
bool Complete(const classes::LevelPtr& level);

}  // namespace level_source
