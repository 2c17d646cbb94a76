// A direct reader of one JSON object into a record through its field list, without building
// a document. It takes only the plain, common form: known keys once each, ASCII texts without
// escapes, numbers that convert exactly as the document would, nothing after the object. Any
// other text it declines, and FromJson reads that text through the document instead, which
// gives every message and every rule of reading; so for the texts it takes, the record is the
// one the document would give.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform {

template <class T>
struct JsonFields;
template <class T>
class FieldList;

// Specialise as true for an enumeration that is written and read as its integer.
template <class E>
struct JsonEnumAsInteger : std::false_type {};

class JsonCursor {
 public:
  // `numbersUnread`: a fractional number (float, double) is checked as reading it would check
  // it, but not converted where its form alone shows it is within range; its field keeps
  // whatever it held. For a scan that checks every record and keeps only whole numbers and texts.
  explicit JsonCursor(std::string_view text, bool numbersUnread = false) : text_(text), numbersUnread_(numbersUnread) {}
  void SkipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool Take(char c) {  // after white space
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool AtEnd();  // only white space is left
  bool Key(std::string_view& out);
  // Takes the key `name` (plain letters, digits and underscores) when it is the next token.
  bool TakeKey(std::string_view name) {
    SkipSpace();
    const size_t n = name.size();
    if (at_ + n + 2 > text_.size() || text_[at_] != '"' || text_[at_ + n + 1] != '"') return false;
    for (size_t i = 0; i < n; ++i)
      if (text_[at_ + 1 + i] != name[i]) return false;
    at_ += n + 2;
    return true;
  }
  bool Read(int& out);
  bool Read(int64_t& out);
  bool Read(float& out);
  bool Read(double& out);
  bool Read(bool& out);
  bool Read(std::string& out);

 private:
  bool PlainText(std::string_view& out);
  // A number token: `integer` when it has no fraction or exponent and fits an int64 (`whole`).
  bool Number(bool& integer, int64_t& whole, double& value, bool convertFraction = true);
  std::string_view text_;
  size_t at_ = 0;
  bool numbersUnread_ = false;
};

// True for a record type (one with a field list).
template <class T, class = void>
struct IsJsonRecord : std::false_type {};
template <class T>
struct IsJsonRecord<T, std::void_t<decltype(JsonFields<T>::List)>> : std::true_type {};

template <class T>
bool DirectReadRecord(JsonCursor& c, T& out);

template <class M>
bool DirectRead(JsonCursor& c, M& out) {
  if constexpr (std::is_same_v<M, int> || std::is_same_v<M, int64_t> || std::is_same_v<M, float> ||
                std::is_same_v<M, double> || std::is_same_v<M, bool> || std::is_same_v<M, std::string>) {
    return c.Read(out);
  } else if constexpr (std::is_enum_v<M>) {
    if constexpr (JsonEnumAsInteger<M>::value) {
      int value = 0;
      if (!c.Read(value)) return false;
      out = static_cast<M>(value);
      return true;
    } else {
      return false;
    }
  } else if constexpr (IsJsonRecord<M>::value) {
    return DirectReadRecord(c, out);
  } else {
    return false;  // a type only the document reads
  }
}

template <class E>
bool DirectRead(JsonCursor& c, std::vector<E>& out) {
  if (!c.Take('[')) return false;
  std::vector<E> items;
  if (!c.Take(']')) {
    do {
      items.emplace_back();
      if (!DirectRead(c, items.back())) return false;
    } while (c.Take(','));
    if (!c.Take(']')) return false;
  }
  out = std::move(items);
  return true;
}

// Keys are short: byte by byte beats a call to compare them.
inline bool SameKey(const std::string& name, std::string_view key) {
  if (name.size() != key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (name[i] != key[i]) return false;
  return true;
}

template <class T>
bool DirectReadRecord(JsonCursor& c, T& out) {
  const auto& fields = FieldList<T>::Instance().fields();
  if (!c.Take('{')) return false;
  if (c.Take('}')) return true;
  uint64_t seen = 0;
  size_t next = 0;  // keys mostly come in the order of the list: the next field is tried first
  do {
    size_t i = fields.size();
    if (next < fields.size() && c.TakeKey(fields[next].name)) {
      i = next;
    } else {
      std::string_view key;
      if (!c.Key(key)) return false;
      for (size_t f = 0; f < fields.size(); ++f)
        if (SameKey(fields[f].name, key)) {
          i = f;
          break;
        }
    }
    if (!c.Take(':')) return false;
    if (i == fields.size() || i >= 64 || (seen >> i & 1)) return false;  // unknown or repeated
    seen |= uint64_t(1) << i;
    next = i + 1;
    if (!fields[i].direct(c, out)) return false;
  } while (c.Take(','));
  return c.Take('}');
}

}  // namespace platform
