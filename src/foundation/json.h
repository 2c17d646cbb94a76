// JSON for plain records. Each record lists its fields once (a JsonFields specialisation);
// that one list drives both reading and writing. A key is the exact field name, an absent key
// leaves the field's default, an unknown key is ignored, and a text that is not one JSON
// object of the record's shape is a failure the caller sees.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/json_direct.h"

namespace platform {

// A JSON value. The game reaches JSON only through this type.
class Json {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Json();  // null
  static Json Bool(bool v);
  static Json Int(int64_t v);
  static Json Float(float v);  // written with the shortest text that reads back the same float
  static Json Double(double v);
  static Json String(const std::string& v);
  static Json Array();
  static Json Object();
  // Parses one JSON value (white space around it allowed). On failure returns false and
  // describes the fault in `error`.
  static bool Parse(const std::string& text, Json& out, std::string* error = nullptr);

  Kind kind() const;
  bool IsObject() const { return kind() == Kind::Object; }
  bool IsNumber() const { return kind() == Kind::Number; }
  bool IsInteger() const;  // a number with no fractional part
  bool IsString() const { return kind() == Kind::String; }
  bool IsArray() const { return kind() == Kind::Array; }

  bool AsBool() const;
  int64_t AsInt() const;  // integers only
  double AsDouble() const;
  std::string AsString() const;

  // Objects
  bool Has(const std::string& key) const;
  Json Get(const std::string& key) const;  // null when absent
  void Set(const std::string& key, const Json& value);
  std::vector<std::string> Keys() const;  // in the object's order
  // Arrays
  size_t Size() const;
  Json At(size_t index) const;
  void Push(const Json& value);

  // Compact form (no spaces or line breaks) unless `pretty`.
  std::string Dump(bool pretty = false) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  explicit Json(std::shared_ptr<Impl> impl);
  friend struct JsonAccess;
};

// Specialise for each record type: static void List(FieldList<T>& f) { f("id", &T::id); ... }
template <class T>
struct JsonFields;

template <class T>
class FieldList;

// Value conversions. Each read returns false and fills `error` on a type mismatch.
bool JsonRead(const Json& j, int& out, std::string* error);
bool JsonRead(const Json& j, int64_t& out, std::string* error);
bool JsonRead(const Json& j, float& out, std::string* error);
bool JsonRead(const Json& j, double& out, std::string* error);
bool JsonRead(const Json& j, bool& out, std::string* error);
bool JsonRead(const Json& j, std::string& out, std::string* error);
Json JsonWrite(int v);
Json JsonWrite(int64_t v);
Json JsonWrite(float v);
Json JsonWrite(double v);
Json JsonWrite(bool v);
Json JsonWrite(const std::string& v);

template <class T>
bool JsonRead(const Json& j, std::vector<T>& out, std::string* error);
template <class T>
Json JsonWrite(const std::vector<T>& v);
template <class T, class = decltype(JsonFields<T>::List)>
bool JsonRead(const Json& j, T& out, std::string* error);
template <class T, class = decltype(JsonFields<T>::List)>
Json JsonWrite(const T& v);

template <class T>
class FieldList {
 public:
  struct Field {
    std::string name;
    std::function<bool(const Json&, T&, std::string*)> read;
    std::function<Json(const T&)> write;
    std::function<bool(JsonCursor&, T&)> direct;  // declines what only the document reads
  };
  template <class M>
  void operator()(const std::string& name, M T::*member) {
    fields_.push_back(Field{name,
                            [member](const Json& j, T& rec, std::string* err) { return JsonRead(j, rec.*member, err); },
                            [member](const T& rec) { return JsonWrite(rec.*member); },
                            [member](JsonCursor& c, T& rec) { return DirectRead(c, rec.*member); }});
  }
  const std::vector<Field>& fields() const { return fields_; }
  static const FieldList& Instance() {
    static const FieldList list = [] {
      FieldList l;
      JsonFields<T>::List(l);
      return l;
    }();
    return list;
  }

 private:
  std::vector<Field> fields_;
};

template <class T>
bool JsonRead(const Json& j, std::vector<T>& out, std::string* error) {
  if (!j.IsArray()) {
    if (error) *error = "expected an array";
    return false;
  }
  std::vector<T> items(j.Size());
  for (size_t i = 0; i < items.size(); ++i)
    if (!JsonRead(j.At(i), items[i], error)) return false;
  out = std::move(items);
  return true;
}

template <class T>
Json JsonWrite(const std::vector<T>& v) {
  Json a = Json::Array();
  for (const auto& item : v) a.Push(JsonWrite(item));
  return a;
}

template <class T, class>
bool JsonRead(const Json& j, T& out, std::string* error) {
  if (!j.IsObject()) {
    if (error) *error = "expected an object";
    return false;
  }
  for (const auto& f : FieldList<T>::Instance().fields()) {
    if (!j.Has(f.name)) continue;
    std::string inner;
    if (!f.read(j.Get(f.name), out, &inner)) {
      if (error) *error = "field \"" + f.name + "\": " + inner;
      return false;
    }
  }
  return true;
}

template <class T, class>
Json JsonWrite(const T& v) {
  Json o = Json::Object();
  for (const auto& f : FieldList<T>::Instance().fields()) o.Set(f.name, f.write(v));
  return o;
}

// Reads `text` as one record of type T into `out`. On failure returns false, leaves `out`
// unchanged, and describes the fault in `error`.
template <class T>
bool FromJson(const std::string& text, T& out, std::string* error = nullptr) {
  if constexpr (IsJsonRecord<T>::value) {
    T direct = out;
    JsonCursor cursor(text);
    if (DirectRead(cursor, direct) && cursor.AtEnd()) {
      out = std::move(direct);
      return true;
    }
  }
  Json j;
  if (!Json::Parse(text, j, error)) return false;
  if (!j.IsObject()) {
    if (error) *error = "the text is not a JSON object";
    return false;
  }
  T tmp = out;
  if (!JsonRead(j, tmp, error)) return false;
  out = std::move(tmp);
  return true;
}

template <class T>
std::string ToJson(const T& value, bool pretty = false) {
  return JsonWrite(value).Dump(pretty);
}

}  // namespace platform
