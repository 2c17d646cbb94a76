// Floating-point std::to_chars / std::from_chars for the web build: the WebAssembly
// toolchain's C++ library has them for integers only. Forced in front of every C++ file of the
// web build. Shortest form: the fewest significant digits that read back to the same value
// (like the standard's, though the choice between fixed and exponent form follows printf's %g).
#pragma once
#ifdef __cplusplus
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000
namespace std {

namespace tavrin_charconv {
inline to_chars_result Copy(char* first, char* last, const char* text, int n) {
  if (n < 0 || n > last - first) return {last, errc::value_too_large};
  std::memcpy(first, text, size_t(n));
  return {first + n, errc()};
}
template <class T>
to_chars_result Shortest(char* first, char* last, T value, int maxDigits) {
  char buf[64];
  int n = 0;
  for (int digits = 1; digits <= maxDigits; ++digits) {
    n = std::snprintf(buf, sizeof buf, "%.*g", digits, double(value));
    if (T(std::strtod(buf, nullptr)) == value || std::isnan(value)) break;
  }
  return Copy(first, last, buf, n);
}
template <class T>
from_chars_result Read(const char* first, const char* last, T& value) {
  // No leading space or '+', as the standard's; the text is copied to end it with a zero.
  if (first == last || *first == '+' || std::isspace(static_cast<unsigned char>(*first)))
    return {first, errc::invalid_argument};
  std::string text(first, last);
  if (text.find_first_of("xX") != std::string::npos && text.find_first_of("nN") == std::string::npos)
    text = text.substr(0, text.find_first_of("xX"));  // no hex form: stop at the 'x', as the standard's "0"
  char* end = nullptr;
  errno = 0;
  double d = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return {first, errc::invalid_argument};
  const char* stop = first + (end - text.c_str());
  if (errno == ERANGE || (sizeof(T) < sizeof(double) && std::isfinite(d) && !std::isfinite(T(d))))
    return {stop, errc::result_out_of_range};
  value = T(d);
  return {stop, errc()};
}
}  // namespace tavrin_charconv

inline to_chars_result to_chars(char* first, char* last, float value) {
  return tavrin_charconv::Shortest(first, last, value, 9);
}
inline to_chars_result to_chars(char* first, char* last, double value) {
  return tavrin_charconv::Shortest(first, last, value, 17);
}
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format, int precision) {
  char buf[512];
  const char* pattern = format == chars_format::fixed ? "%.*f" : format == chars_format::scientific ? "%.*e" : "%.*g";
  int n = std::snprintf(buf, sizeof buf, pattern, precision, value);
  return tavrin_charconv::Copy(first, last, buf, n);
}
inline to_chars_result to_chars(char* first, char* last, float value, chars_format format, int precision) {
  return to_chars(first, last, double(value), format, precision);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
  return tavrin_charconv::Read(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format = chars_format::general) {
  return tavrin_charconv::Read(first, last, value);
}

}  // namespace std
#endif
#endif
