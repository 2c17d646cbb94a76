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
  explicit JsonCursor(std::string_view text) : text_(text) {}
  void SkipSpace();
  bool Take(char c);  // after white space
  bool AtEnd();       // only white space is left
  bool Key(std::string_view& out);
  bool Read(int& out);
  bool Read(int64_t& out);
  bool Read(float& out);
  bool Read(double& out);
  bool Read(bool& out);
  bool Read(std::string& out);

 private:
  bool PlainText(std::string_view& out);
  // A number token: `integer` when it has no fraction or exponent and fits an int64 (`whole`).
  bool Number(bool& integer, int64_t& whole, double& value);
  std::string_view text_;
  size_t at_ = 0;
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

template <class T>
bool DirectReadRecord(JsonCursor& c, T& out) {
  const auto& fields = FieldList<T>::Instance().fields();
  if (!c.Take('{')) return false;
  if (c.Take('}')) return true;
  uint64_t seen = 0;
  do {
    std::string_view key;
    if (!c.Key(key) || !c.Take(':')) return false;
    size_t i = 0;
    while (i < fields.size() && fields[i].name != key) ++i;
    if (i == fields.size() || i >= 64 || (seen >> i & 1)) return false;  // unknown or repeated
    seen |= uint64_t(1) << i;
    if (!fields[i].direct(c, out)) return false;
  } while (c.Take(','));
  return c.Take('}');
}

}  // namespace platform
