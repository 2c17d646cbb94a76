// The levels' block and the reading of a level's whole record from its line when it is wanted.
#include "data/level_source.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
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

// A checker made for the form the studio's tools write a level line in: the keys of a level,
// a place and its vectors (in any order, each once), plain ASCII texts within the limits,
// whole numbers that fit an int and decimals without an exponent, at most 64 places. It only
// says yes or "not sure": anything else (an escape, an unknown key, an exponent, a limit
// passed, a fault) goes to the general reader, which gives the verdict and the message of
// reading the whole record. What it takes, the general reader takes with the same record; it
// is several times faster, as it calls nothing per field or number.
class PlainLine {
 public:
  explicit PlainLine(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool Level(classes::Level& level) {
    size_t places = 0;
    unsigned seen = 0;
    bool ok = Object(seen, [&](std::string_view key, unsigned& bit) {
      switch (key.size()) {
        case 2:
          return key == "id" && Once(bit, 0) && Int(level.id);
        case 4:
          if (key == "name") return Once(bit, 1) && Text(level.name);
          if (key == "url1") return Once(bit, 2) && Text(level.url1);
          if (key == "url2") return Once(bit, 3) && Text(level.url2);
          return false;
        case 5:
          return key == "ordre" && Once(bit, 4) && Int(level.ordre);
        case 6:
          return key == "points" && Once(bit, 5) && Places(places);
        case 11:
          return key == "category_id" && Once(bit, 6) && Int(level.category_id);
        default:
          return false;
      }
    });
    if (!ok) return false;
    Space();
    if (p_ != end_) return false;
    level.points.resize(places);  // their count, as the whole record has them
    return true;
  }

 private:
  void Space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool Take(char c) {
    Space();
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  static bool Once(unsigned& seen, int bit) {
    if (seen >> bit & 1) return false;
    seen |= 1u << bit;
    return true;
  }
  // A quoted text of plain printable ASCII, no escapes, at most the limit of a text field.
  bool Plain(std::string_view& out) {
    if (!Take('"')) return false;
    const char* start = p_;
    const char* stop = p_ + std::min(static_cast<size_t>(end_ - p_), content_limits::kMaxTextBytes + 1);
    while (p_ < stop) {
      const unsigned char ch = static_cast<unsigned char>(*p_);
      if (ch == '"') {
        out = std::string_view(start, static_cast<size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (ch < 0x20 || ch >= 0x80 || ch == '\\') return false;
      ++p_;
    }
    return false;
  }
  bool Text(std::string& out) {
    std::string_view text;
    if (!Plain(text)) return false;
    out.assign(text);
    return true;
  }
  // -?(0|[1-9][0-9]*): the number of its digits, or 0 when it is not that.
  size_t Digits() {
    Space();
    if (p_ < end_ && *p_ == '-') ++p_;
    const char* first = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    const size_t n = static_cast<size_t>(p_ - first);
    return n == 0 || (*first == '0' && n > 1) ? 0 : n;
  }
  bool Int(int& out) {
    Space();
    const char* start = p_;
    const size_t n = Digits();
    if (n == 0 || n > 10 || (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E'))) return false;
    int64_t sum = 0;
    for (const char* d = p_ - n; d < p_; ++d) sum = sum * 10 + (*d - '0');
    if (*start == '-') sum = -sum;
    if (sum < std::numeric_limits<int>::min() || sum > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(sum);
    return true;
  }
  // A number for a float field, checked but not kept: few enough whole digits to be within
  // range whatever its fraction, and a short token. Right after the colon: with white space
  // before it, the place is read key by key.
  [[gnu::always_inline]] bool Float() {
    const char* q = p_;
    if (q < end_ && *q == '-') ++q;
    const char* first = q;
    while (q < end_ && static_cast<unsigned char>(*q - '0') < 10) ++q;
    const size_t n = static_cast<size_t>(q - first);
    if (n == 0 || n > 17 || (*first == '0' && n > 1)) return false;
    if (q < end_ && *q == '.') {
      const char* point = ++q;
      while (q < end_ && static_cast<unsigned char>(*q - '0') < 10) ++q;
      if (q == point) return false;
    }
    if ((q < end_ && (*q == 'e' || *q == 'E')) || q - p_ > 64) return false;
    p_ = q;
    return true;
  }
  // The same after any white space, for a place read key by key.
  bool SpacedFloat() {
    Space();
    return Float();
  }
  // An object whose every key `member(key, seen)` reads.
  template <class Member>
  bool Object(unsigned& seen, Member member) {
    if (!Take('{') || Take('}')) return false;
    do {
      std::string_view key;
      if (!Plain(key) || !Take(':') || !member(key, seen)) return false;
    } while (Take(','));
    return Take('}');
  }
  bool Vector(bool withZ) {
    unsigned seen = 0;
    return Object(seen, [&](std::string_view key, unsigned& bit) {
      if (key.size() != 1) return false;
      const int axis = key[0] - 'x';
      return axis >= 0 && axis < (withZ ? 3 : 2) && Once(bit, axis) && SpacedFloat();
    });
  }
  // The next bytes are `literal`, taken.
  // Eight bytes at a time, inline: a call to compare a dozen bytes costs more than comparing them.
  template <size_t N>
  [[gnu::always_inline]] bool Literal(const char (&literal)[N]) {
    constexpr size_t n = N - 1;
    if (static_cast<size_t>(end_ - p_) < n) return false;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t a, b;
      std::memcpy(&a, p_ + i, 8);
      std::memcpy(&b, literal + i, 8);
      if (a != b) return false;
    }
    for (; i < n; ++i)
      if (p_[i] != literal[i]) return false;
    p_ += n;
    return true;
  }
  // A place as the tools write it, keys in the order of the record and no white space: its
  // bytes between the numbers compared whole. Else the place key by key.
  bool Place() {
    const char* start = p_;
    int type = 0;
    Space();
    if (Literal("{\"type\":") && Int(type) && Literal(",\"size\":{\"x\":") && Float() && Literal(",\"y\":") &&
        Float() && Literal("},\"position\":{\"x\":") && Float() && Literal(",\"y\":") && Float() &&
        Literal(",\"z\":") && Float() && Literal("},\"rotation\":{\"x\":") && Float() && Literal(",\"y\":") &&
        Float() && Literal(",\"z\":") && Float() && Literal("},\"scale\":{\"x\":") && Float() &&
        Literal(",\"y\":") && Float() && Literal(",\"z\":") && Float() && Literal("}}"))
      return true;
    p_ = start;
    return KeyedPlace();
  }
  bool KeyedPlace() {
    unsigned seen = 0;
    int type = 0;
    return Object(seen, [&](std::string_view key, unsigned& bit) {
      if (key == "type") return Once(bit, 0) && Int(type);
      if (key == "size") return Once(bit, 1) && Vector(false);
      if (key == "position") return Once(bit, 2) && Vector(true);
      if (key == "rotation") return Once(bit, 3) && Vector(true);
      if (key == "scale") return Once(bit, 4) && Vector(true);
      return false;
    });
  }
  bool Places(size_t& count) {
    if (!Take('[')) return false;
    count = 0;
    if (Take(']')) return true;
    do {
      if (++count > content_limits::kMaxPlaces || !Place()) return false;
    } while (Take(','));
    return Take(']');
  }

  const char* p_;
  const char* end_;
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
  // The studio's own form by the checker made for it; else the plain form straight into the
  // record; any other through the document, as reading the whole record would go.
  if (PlainLine(piece).Level(level)) return "";
  level.id = level.category_id = level.ordre = 0;
  level.name.clear();
  level.url1.clear();
  level.url2.clear();
  level.points.clear();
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
