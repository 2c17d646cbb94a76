// The Json value of json.h over nlohmann::ordered_json (object keys keep their order), and
// the strict conversions between JSON values and the record field types.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "foundation/json.h"
#include "foundation/log.h"

namespace platform {

using Value = nlohmann::ordered_json;

// A value of its own, or a view of a member or element inside a value that `owner` keeps
// alive (what Get and At give, so reading a record copies nothing).
struct Json::Impl {
  Value value;
  const Value* view = nullptr;
  std::shared_ptr<const Impl> owner;
  const Value& get() const { return view ? *view : value; }
};

// Reaches the private value; copies and views share it until one of them changes (copy on
// write: a view, or a value something else shares, is copied before it is written).
struct JsonAccess {
  static const Value& Read(const Json& j) { return j.impl_->get(); }
  static Value& Write(Json& j) {
    if (j.impl_->view || j.impl_.use_count() > 1)
      j.impl_ = std::make_shared<Json::Impl>(Json::Impl{j.impl_->get(), nullptr, nullptr});
    return j.impl_->value;
  }
  static Json Make(Value v) { return Json(std::make_shared<Json::Impl>(Json::Impl{std::move(v), nullptr, nullptr})); }
  static Json View(const Json& parent, const Value& inner) {
    auto impl = std::make_shared<Json::Impl>();
    impl->view = &inner;
    impl->owner = parent.impl_->view ? parent.impl_->owner : parent.impl_;
    return Json(std::move(impl));
  }
};

namespace {

constexpr int kMaxDepth = 512;  // deeper texts are refused rather than risking the stack later

struct TooDeep : std::runtime_error {
  TooDeep() : std::runtime_error("nesting deeper than 512 levels") {}
};

std::string Text(const Value& v) {
  std::string text = v.dump(-1, ' ', false, Value::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

std::string Describe(const Value& v) { return std::string(v.type_name()) + " " + Text(v); }

// The library's message without its "[json.exception.parse_error.101] " prefix.
std::string Message(const std::exception& e) {
  std::string message = e.what();
  size_t close = message.find("] ");
  if (message.rfind("[json.exception", 0) == 0 && close != std::string::npos) message.erase(0, close + 2);
  return message;
}

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// The value as a whole number within [lo, hi], or nothing.
bool IntegralIn(const Value& v, double lo, double hi, int64_t& out) {
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    int64_t i = v.get<int64_t>();
    if (i < lo || i > hi) return false;
    out = i;
    return true;
  }
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (static_cast<double>(u) > hi || u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(u);
    return true;
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d || d < lo || d >= hi + 1.0) return false;
    out = static_cast<int64_t>(d);
    return true;
  }
  return false;
}

bool ReadIntegral(const Json& j, double lo, double hi, const char* what, int64_t& out, std::string* error) {
  const Value& v = JsonAccess::Read(j);
  if (!v.is_number()) return Fail(error, std::string("expected ") + what + ", got " + Describe(v));
  if (IntegralIn(v, lo, hi, out)) return true;
  if (v.is_number_float() && std::trunc(v.get<double>()) != v.get<double>())
    return Fail(error, std::string("expected ") + what + ", got " + Text(v));
  return Fail(error, Text(v) + " is out of range for " + what);
}

}  // namespace

Json::Json() : impl_(std::make_shared<Impl>()) {}
Json::Json(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Json Json::Bool(bool v) { return JsonAccess::Make(Value(v)); }
Json Json::Int(int64_t v) { return JsonAccess::Make(Value(v)); }

Json Json::Float(float v) {
  if (!std::isfinite(v)) return JsonAccess::Make(Value(static_cast<double>(v)));  // written as null
  // Store the double nearest to the float's shortest text, so the text written is that text.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  double d = static_cast<double>(v);
  double shortest = 0;
  if (std::from_chars(buf, res.ptr, shortest).ec == std::errc() && static_cast<float>(shortest) == v) d = shortest;
  return JsonAccess::Make(Value(d));
}

Json Json::Double(double v) { return JsonAccess::Make(Value(v)); }
Json Json::String(const std::string& v) { return JsonAccess::Make(Value(v)); }
Json Json::Array() { return JsonAccess::Make(Value::array()); }
Json Json::Object() { return JsonAccess::Make(Value::object()); }

namespace {

// The deepest nesting of brackets outside strings: a bound on the parser's depth.
int BracketDepth(const std::string& text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

bool Json::Parse(const std::string& text, Json& out, std::string* error) {
  try {
    // Texts that cannot come near the depth limit skip the watching parser, which is slower.
    Value v = BracketDepth(text) < kMaxDepth / 2 ? Value::parse(text)
                                                 : Value::parse(text, [](int depth, Value::parse_event_t, Value&) {
                                                     if (depth > kMaxDepth) throw TooDeep();
                                                     return true;
                                                   });
    out = JsonAccess::Make(std::move(v));
    return true;
  } catch (const std::exception& e) {
    return Fail(error, Message(e));
  }
}

Json::Kind Json::kind() const {
  switch (impl_->get().type()) {
    case Value::value_t::boolean: return Kind::Bool;
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return Kind::Number;
    case Value::value_t::string: return Kind::String;
    case Value::value_t::array: return Kind::Array;
    case Value::value_t::object: return Kind::Object;
    default: return Kind::Null;
  }
}

bool Json::IsInteger() const {
  const Value& v = impl_->get();
  if (v.is_number_integer()) return true;  // signed and unsigned
  if (!v.is_number_float()) return false;
  double d = v.get<double>();
  return std::isfinite(d) && std::trunc(d) == d;
}

bool Json::AsBool() const { return impl_->get().is_boolean() && impl_->get().get<bool>(); }

int64_t Json::AsInt() const {
  int64_t out = 0;
  constexpr double lo = -9223372036854775808.0, hi = 9223372036854775807.0;
  return IntegralIn(impl_->get(), lo, hi, out) ? out : 0;
}

double Json::AsDouble() const { return impl_->get().is_number() ? impl_->get().get<double>() : 0.0; }

std::string Json::AsString() const { return impl_->get().is_string() ? impl_->get().get<std::string>() : ""; }

bool Json::Has(const std::string& key) const { return impl_->get().is_object() && impl_->get().contains(key); }

Json Json::Get(const std::string& key) const {
  if (!impl_->get().is_object()) return Json();
  auto it = impl_->get().find(key);
  return it == impl_->get().end() ? Json() : JsonAccess::View(*this, *it);
}

void Json::Set(const std::string& key, const Json& value) {
  if (!impl_->get().is_object() && !impl_->get().is_null()) {
    LogWarning("Json: Set(\"" + key + "\") on a " + impl_->get().type_name() + ", not an object");
    return;
  }
  Value copy = JsonAccess::Read(value);  // before writing: `value` may share this one
  JsonAccess::Write(*this)[key] = std::move(copy);
}

std::vector<std::string> Json::Keys() const {
  std::vector<std::string> keys;
  if (impl_->get().is_object())
    for (const auto& item : impl_->get().items()) keys.push_back(item.key());
  return keys;
}

size_t Json::Size() const {
  const Value& v = impl_->get();
  return v.is_array() || v.is_object() ? v.size() : 0;
}

Json Json::At(size_t index) const {
  const Value& v = impl_->get();
  if (!v.is_array() || index >= v.size()) return Json();
  return JsonAccess::View(*this, v[index]);
}

void Json::Push(const Json& value) {
  if (!impl_->get().is_array() && !impl_->get().is_null()) {
    LogWarning(std::string("Json: Push on a ") + impl_->get().type_name() + ", not an array");
    return;
  }
  Value copy = JsonAccess::Read(value);
  JsonAccess::Write(*this).push_back(std::move(copy));
}

std::string Json::Dump(bool pretty) const {
  // Invalid UTF-8 in a text is written as U+FFFD rather than failing the whole dump.
  return impl_->get().dump(pretty ? 2 : -1, ' ', false, Value::error_handler_t::replace);
}

bool JsonRead(const Json& j, int& out, std::string* error) {
  int64_t v = 0;
  if (!ReadIntegral(j, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), "a 32-bit integer", v, error))
    return false;
  out = static_cast<int>(v);
  return true;
}

bool JsonRead(const Json& j, int64_t& out, std::string* error) {
  constexpr double lo = -9223372036854775808.0, hi = 9223372036854775807.0;
  return ReadIntegral(j, lo, hi, "a 64-bit integer", out, error);
}

bool JsonRead(const Json& j, float& out, std::string* error) {
  const Value& v = JsonAccess::Read(j);
  if (!v.is_number()) return Fail(error, "expected a number, got " + Describe(v));
  const double d = v.get<double>();
  // Beyond the range of a float it would become infinity (and be written back as null). From
  // halfway between the largest float and the next power of two on, a double rounds to infinity.
  static const double kFloatOverflow = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
  if (!std::isfinite(d) || std::fabs(d) >= kFloatOverflow)
    return Fail(error, "the number " + v.dump() + " is beyond the range of a float");
  out = static_cast<float>(d);
  return true;
}

bool JsonRead(const Json& j, double& out, std::string* error) {
  const Value& v = JsonAccess::Read(j);
  if (!v.is_number()) return Fail(error, "expected a number, got " + Describe(v));
  out = v.get<double>();
  if (!std::isfinite(out)) return Fail(error, "the number " + v.dump() + " is not finite");
  return true;
}

bool JsonRead(const Json& j, bool& out, std::string* error) {
  const Value& v = JsonAccess::Read(j);
  if (!v.is_boolean()) return Fail(error, "expected a boolean, got " + Describe(v));
  out = v.get<bool>();
  return true;
}

bool JsonRead(const Json& j, std::string& out, std::string* error) {
  const Value& v = JsonAccess::Read(j);
  if (!v.is_string()) return Fail(error, "expected a string, got " + Describe(v));
  out = v.get<std::string>();
  return true;
}

Json JsonWrite(int v) { return Json::Int(v); }
Json JsonWrite(int64_t v) { return Json::Int(v); }
Json JsonWrite(float v) { return Json::Float(v); }
Json JsonWrite(double v) { return Json::Double(v); }
Json JsonWrite(bool v) { return Json::Bool(v); }
Json JsonWrite(const std::string& v) { return Json::String(v); }

}  // namespace platform
