// The direct reader's tokens: white space, plain texts and numbers as the document reads them.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/json_direct.h"

namespace platform {

bool JsonCursor::AtEnd() {
  SkipSpace();
  return at_ == text_.size();
}

bool JsonCursor::PlainText(std::string_view& out) {
  if (!Take('"')) return false;
  const size_t start = at_;
  const void* quote = std::memchr(text_.data() + start, '"', text_.size() - start);
  if (!quote) return false;
  const size_t end = static_cast<size_t>(static_cast<const char*>(quote) - text_.data());
  bool plain = true;  // controls, escapes, UTF-8: the document's
  for (size_t i = start; i < end; ++i) {
    const unsigned char ch = static_cast<unsigned char>(text_[i]);
    plain &= ch >= 0x20 && ch < 0x80 && ch != '\\';
  }
  if (!plain) return false;
  out = text_.substr(start, end - start);
  at_ = end + 1;
  return true;
}

bool JsonCursor::Key(std::string_view& out) { return PlainText(out); }

bool JsonCursor::Number(bool& integer, int64_t& whole, double& value, bool convertFraction) {
  SkipSpace();
  const size_t start = at_;
  auto digits = [&] {
    size_t from = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ - from;
  };
  const bool negative = at_ < text_.size() && text_[at_] == '-';
  if (negative) ++at_;
  size_t first = at_;
  if (digits() == 0 || (text_[first] == '0' && at_ - first > 1)) return false;
  const size_t wholeDigits = at_ - first;
  if (wholeDigits + negative <= 18 &&
      (at_ == text_.size() || (text_[at_] != '.' && text_[at_] != 'e' && text_[at_] != 'E'))) {
    // A plain whole number that fits: its digits, without a call.
    int64_t sum = 0;
    for (size_t i = first; i < at_; ++i) sum = sum * 10 + (text_[i] - '0');
    integer = true;
    whole = negative ? -sum : sum;
    value = static_cast<double>(whole);
    return true;
  }
  integer = true;
  if (at_ < text_.size() && text_[at_] == '.') {
    ++at_;
    if (digits() == 0) return false;
    integer = false;
  }
  bool exponent = false;
  if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
    ++at_;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
    if (digits() == 0) return false;
    integer = false;
    exponent = true;
  }
  // No exponent, fewer than 39 digits before the point and a short token: below 1e38 and
  // either 0 or above 1e-64, so it converts, finite and within the range of a float.
  if (!integer && !convertFraction && !exponent && wholeDigits <= 38 && at_ - start <= 64) return true;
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
  double value = 0;
  if (!Number(integer, whole, value, !numbersUnread_)) return false;
  if (!numbersUnread_) out = value;
  return true;
}

bool JsonCursor::Read(float& out) {
  bool integer = false;
  int64_t whole = 0;
  double d = 0.5;  // stays so when the form alone was checked: within range
  // Beyond the range of a float the document refuses it, with its message.
  constexpr double kFloatOverflow = 0x1.ffffffp127;  // halfway past the largest float
  if (!Number(integer, whole, d, !numbersUnread_) || std::fabs(d) >= kFloatOverflow) return false;
  if (!numbersUnread_) out = static_cast<float>(d);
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
