// The direct reader's tokens: white space, plain texts and numbers as the document reads them.
#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/json_direct.h"

namespace platform {

void JsonCursor::SkipSpace() {
  while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
    ++at_;
}

bool JsonCursor::Take(char c) {
  SkipSpace();
  if (at_ < text_.size() && text_[at_] == c) {
    ++at_;
    return true;
  }
  return false;
}

bool JsonCursor::AtEnd() {
  SkipSpace();
  return at_ == text_.size();
}

bool JsonCursor::PlainText(std::string_view& out) {
  if (!Take('"')) return false;
  size_t start = at_;
  for (; at_ < text_.size(); ++at_) {
    unsigned char ch = static_cast<unsigned char>(text_[at_]);
    if (ch == '"') {
      out = text_.substr(start, at_ - start);
      ++at_;
      return true;
    }
    if (ch < 0x20 || ch >= 0x80 || ch == '\\') return false;  // controls, escapes, UTF-8: the document's
  }
  return false;
}

bool JsonCursor::Key(std::string_view& out) { return PlainText(out); }

bool JsonCursor::Number(bool& integer, int64_t& whole, double& value) {
  SkipSpace();
  const size_t start = at_;
  auto digits = [&] {
    size_t from = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ - from;
  };
  if (at_ < text_.size() && text_[at_] == '-') ++at_;
  size_t first = at_;
  if (digits() == 0 || (text_[first] == '0' && at_ - first > 1)) return false;
  integer = true;
  if (at_ < text_.size() && text_[at_] == '.') {
    ++at_;
    if (digits() == 0) return false;
    integer = false;
  }
  if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
    ++at_;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
    if (digits() == 0) return false;
    integer = false;
  }
  const char* begin = text_.data() + start;
  const char* end = text_.data() + at_;
  if (integer) {
    if (at_ - start > 18) return false;  // near or beyond 64 bits: the document's
    auto res = std::from_chars(begin, end, whole);
    value = static_cast<double>(whole);
    return res.ec == std::errc() && res.ptr == end;
  }
  auto res = std::from_chars(begin, end, value);
  return res.ec == std::errc() && res.ptr == end && std::isfinite(value);
}

bool JsonCursor::Read(int64_t& out) {
  bool integer = false;
  int64_t whole = 0;
  double value = 0;
  if (!Number(integer, whole, value) || !integer) return false;  // 2.0 and the like: the document's
  out = whole;
  return true;
}

bool JsonCursor::Read(int& out) {
  int64_t v = 0;
  if (!Read(v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(v);
  return true;
}

bool JsonCursor::Read(double& out) {
  bool integer = false;
  int64_t whole = 0;
  return Number(integer, whole, out);
}

bool JsonCursor::Read(float& out) {
  double d = 0;
  // Beyond the range of a float the document refuses it, with its message.
  static const double kFloatOverflow = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
  if (!Read(d) || std::fabs(d) >= kFloatOverflow) return false;
  out = static_cast<float>(d);
  return true;
}

bool JsonCursor::Read(bool& out) {
  SkipSpace();
  if (text_.substr(at_, 4) == "true") {
    at_ += 4;
    out = true;
    return true;
  }
  if (text_.substr(at_, 5) == "false") {
    at_ += 5;
    out = false;
    return true;
  }
  return false;
}

bool JsonCursor::Read(std::string& out) {
  std::string_view text;
  if (!PlainText(text)) return false;
  out.assign(text);
  return true;
}

}  // namespace platform
