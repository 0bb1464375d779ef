// Taking off the disguises a secret or a path may wear in a free text before
// the redaction rules look at it: JSON and percent escapes, invisible
// characters, full-width forms and look-alike letters from other scripts.
// The page's twin (ui/src/diagnostics/redact.ts) does the same steps.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/report.hpp"

namespace pixmora::diagnostics {

namespace {

// The digit's value from 0 to 15, or -1 for any other character; callers test the sign before they
// use it.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Picks the length by size: U+0430 lies below 0x800 and becomes the two bytes D0 B0. It checks
// nothing itself, so json_unescaped keeps lone surrogates away from it.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The scalar value at `i` of valid UTF-8 and its length.
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto c = static_cast<unsigned char>(s[i]);
  // The lead byte alone decides the length, which is why the text must already be valid UTF-8. If
  // the sequence would run past the end, the length falls back to 1 and the raw byte is the
  // answer, so the loop below cannot read outside the text.
  len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + len > s.size()) len = 1;
  std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // Lead bytes C0 and C1 are refused because they could only spell an ASCII character in two
    // bytes.
    if (n == 0 || (n == 2 && c < 0xC2) || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

bool control(std::uint32_t cp) { return cp < 0x20 || cp == 0x7F; }

// "\uXXXX" (with surrogate pairs), "\/", "\"" and "\\" as the characters they
// stand for; control characters stay escaped.
std::string json_unescaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Four hex digits at `at` as a number from 0 to 65535, or -1 when the text ends too early or
  // another character stands among them.
  auto hex4 = [&](std::size_t at) -> int {
    if (at + 4 > s.size()) return -1;
    int v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int d = hex_value(s[at + k]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  // One pass whose output is not read again: an escaped backslash followed by "u0041" gives a
  // single backslash and the plain text "u0041", not "A".
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char next = s[i + 1];
    if (next == '/' || next == '"' || next == '\\') {
      out += next;
      ++i;
      continue;
    }
    if (next == 'u') {
      int v = hex4(i + 2);
      if (v >= 0) {
        std::uint32_t cp = static_cast<std::uint32_t>(v);
        std::size_t used = 6;
        // A high surrogate needs a second escape right behind it; the length test covers all
        // twelve characters before s[i + 6] is read. D83D followed by DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 12 <= s.size() && s[i + 6] == '\\' && s[i + 7] == 'u') {
          int low = hex4(i + 8);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
            used = 12;
          }
        }
        // A surrogate still here has no partner and no UTF-8 form, so its escape is left as text,
        // as is that of a control character.
        if (!control(cp) && !(cp >= 0xD800 && cp <= 0xDFFF)) {
          append_utf8(out, cp);
          // One less than the escape's length, since the loop's own step adds the last one.
          i += used - 1;
          continue;
        }
      }
    }
    // Only the backslash is copied; the rest of an escape that was not decoded follows as ordinary
    // characters.
    out += s[i];
  }
  return out;
}

// Runs of "%XX" that spell valid UTF-8 without control characters.
std::string percent_decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '%') {
      out += s[i++];
      continue;
    }
    std::string bytes;
    std::size_t j = i;
    // The whole run is collected before judging it, because one character may span several
    // escapes: "%D0%B0" is valid only as a pair.
    while (j + 2 < s.size() && s[j] == '%' && hex_value(s[j + 1]) >= 0 && hex_value(s[j + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(s[j + 1]) * 16 + hex_value(s[j + 2]));
      j += 3;
    }
    bool plain = !bytes.empty() && valid_utf8(bytes);
    for (std::size_t k = 0; plain && k < bytes.size(); ++k) plain = !control(static_cast<unsigned char>(bytes[k]));
    if (plain) {
      out += bytes;
      i = j;
    } else {
      // A refused run gives up just its "%", and the scan tries again from the next character. In
      // "%0A%41" the line feed spoils the full run, but the later "%41" is still decoded, which
      // gives "%0AA".
      out += s[i++];
    }
  }
  return out;
}

// Zero-width characters, the word joiner, the byte order mark, the soft hyphen and the Mongolian
// vowel separator: each could split a secret without showing.
bool invisible(std::uint32_t cp) {
  return (cp >= 0x200B && cp <= 0x200D) || cp == 0x2060 || cp == 0xFEFF || cp == 0x00AD || cp == 0x180E;
}

// Letters of other scripts that look like ASCII ones.
char look_alike(std::uint32_t cp) {
  // Cyrillic letters, then Greek ones. Zero means no counterpart, and word_part and plain_letters
  // rely on that as their test.
  switch (cp) {
    case 0x0430: return 'a';
    case 0x0435: return 'e';
    case 0x043E: return 'o';
    case 0x0440: return 'p';
    case 0x0441: return 'c';
    case 0x0443: return 'y';
    case 0x0445: return 'x';
    case 0x0455: return 's';
    case 0x0456: return 'i';
    case 0x0458: return 'j';
    case 0x0501: return 'd';
    case 0x051B: return 'q';
    case 0x051D: return 'w';
    case 0x0405: return 'S';
    case 0x0406: return 'I';
    case 0x0408: return 'J';
    case 0x0410: return 'A';
    case 0x0412: return 'B';
    case 0x0415: return 'E';
    case 0x041A: return 'K';
    case 0x041C: return 'M';
    case 0x041D: return 'H';
    case 0x041E: return 'O';
    case 0x0420: return 'P';
    case 0x0421: return 'C';
    case 0x0422: return 'T';
    case 0x0423: return 'Y';
    case 0x0425: return 'X';
    case 0x0391: return 'A';
    case 0x0392: return 'B';
    case 0x0395: return 'E';
    case 0x0396: return 'Z';
    case 0x0397: return 'H';
    case 0x0399: return 'I';
    case 0x039A: return 'K';
    case 0x039C: return 'M';
    case 0x039D: return 'N';
    case 0x039F: return 'O';
    case 0x03A1: return 'P';
    case 0x03A4: return 'T';
    case 0x03A5: return 'Y';
    case 0x03A7: return 'X';
    case 0x03BF: return 'o';
  }
  return 0;
}

bool ascii_letter(std::uint32_t cp) { return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'); }
// What plain_letters gathers as one word. The marks "_", "-", "." and "@" belong to it, so an
// e-mail address or a key is judged as a whole and an ASCII letter anywhere in it counts for all
// of it.
bool word_part(std::uint32_t cp) {
  return ascii_letter(cp) || (cp >= '0' && cp <= '9') || cp == '_' || cp == '-' || cp == '.' || cp == '@' ||
         look_alike(cp);
}

// Invisible characters dropped, full-width forms as ASCII, and look-alike
// letters as ASCII inside words that mix them with ASCII letters (a word
// wholly in another script stays as it is).
std::string plain_letters(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool has_ascii = false, has_look_alike = false;
  std::vector<std::uint32_t> points;
  // Writes out the gathered word and resets its flags. The choice must wait for the word's end,
  // since the ASCII letter that settles it may come after the look-alike.
  auto flush = [&] {
    for (std::uint32_t cp : points) {
      // "p", U+0430, "ssword" mixes both kinds and becomes "password"; a word made only of
      // look-alikes has no ASCII letter and is kept.
      char a = has_ascii && has_look_alike ? look_alike(cp) : 0;
      if (a) out += a;
      else append_utf8(out, cp);
    }
    points.clear();
    has_ascii = has_look_alike = false;
  };
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    std::uint32_t cp = decode_at(s, i, len);
    i += len;
    // Skipped without a flush, so the letters on both sides join into one word.
    if (invisible(cp)) continue;
    // The full-width block lies at a fixed distance from ASCII: U+FF21 less 0xFEE0 is 0x41, "A".
    // This comes before the word test, so these letters count as ASCII ones there.
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
    else if (cp == 0x3000) cp = ' ';
    if (word_part(cp)) {
      points.push_back(cp);
      has_ascii = has_ascii || ascii_letter(cp);
      has_look_alike = has_look_alike || look_alike(cp) != 0;
    } else {
      // The word has to go out before the character that ended it, or the text would change order.
      flush();
      append_utf8(out, cp);
    }
  }
  flush();
  return out;
}

}  // namespace

// Each step feeds the next: a JSON escape may spell a "%" that starts a percent escape, and either
// kind may spell a look-alike or invisible character, so the letters come last.
std::string undisguise(std::string_view text) { return plain_letters(percent_decoded(json_unescaped(text))); }

}  // namespace pixmora::diagnostics
