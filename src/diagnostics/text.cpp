/*
 * Walks UTF-8 text character by character, to trim white space from its ends and to measure or cut
 * it in characters instead of bytes. The trims decode one character at an end and test it against
 * the white-space set, while counting and cutting only tell continuation bytes from the rest.
 * Trimmed and cut results are views into the caller's buffer, which must outlive them.
 */
#include "diagnostics/text.hpp"

namespace pixmora::diagnostics {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The scalar value starting at `i` and its length; malformed bytes count as one byte.
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  // A sequence cut off by the end of the text is read as one byte, so the loop below stays in
  // bounds.
  if (i + n > s.size()) n = 1;
  std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if (!continuation(b)) {
      len = 1;
      return c;
    }
    // Each continuation byte adds six bits: E2 80 A8 goes 0x02, 0x80, 0x2028, a line separator.
    cp = (cp << 6) | (b & 0x3F);
  }
  len = n;
  return cp;
}

}  // namespace

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && continuation(static_cast<unsigned char>(s[start]))) --start;
    std::size_t len = 0;
    std::uint32_t cp = decode_at(s, start, len);
    // The character must reach the very end: for "a" plus a stray 0x80 the decoded length is 1 of
    // 2 bytes, so trimming stops.
    if (start + len != s.size() || !is_white_space(cp)) break;
    s.remove_suffix(len);
  }
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    std::size_t len = 0;
    if (!is_white_space(decode_at(s, 0, len))) break;
    s.remove_prefix(len);
  }
  return trim_end(s);
}

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += !continuation(c);
  return n;
}

std::string_view prefix_code_points(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  while (i < s.size() && n > 0) {
    ++i;
    while (i < s.size() && continuation(static_cast<unsigned char>(s[i]))) ++i;
    --n;
  }
  return s.substr(0, i);
}

}  // namespace pixmora::diagnostics
