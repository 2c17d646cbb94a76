// Lists as JSON: written as an object whose single key "array" holds the list; a bare JSON
// array is read by wrapping it the same way.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "foundation/json.h"

struct JsonHelper {
  template <class T>
  struct Wrapper {
    std::vector<T> array;
  };

  // The list a bare JSON array holds; nothing when the text is not an array of T.
  template <class T>
  static std::optional<std::vector<T>> getJsonArray(const std::string& json, std::string* error = nullptr) {
    Wrapper<T> wrapper;
    if (!platform::FromJson("{ \"array\": " + json + "}", wrapper, error)) return std::nullopt;
    return std::move(wrapper.array);
  }

  template <class T>
  static std::string ToJson(const std::vector<T>& array) {
    return ToJson(array, false);
  }

  template <class T>
  static std::string ToJson(const std::vector<T>& array, bool prettyPrint) {
    return platform::ToJson(Wrapper<T>{array}, prettyPrint);
  }
};

namespace platform {

template <class T>
struct JsonFields<JsonHelper::Wrapper<T>> {
  static void List(FieldList<JsonHelper::Wrapper<T>>& f) { f("array", &JsonHelper::Wrapper<T>::array); }
};

}  // namespace platform
