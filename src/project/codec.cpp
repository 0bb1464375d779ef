/*
 * Converts between bytes and base64, measures base64 runs inside longer text, hashes bytes to
 * SHA-256 hex and checks UTF-8. Decoding and run measuring share one value table built from the
 * alphabet that encoding uses, so the directions cannot drift apart. The functions keep no state
 * between calls except a pair table, built on first use and constant afterwards.
 */
#include "project/codec.hpp"

#include <openssl/evp.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace pixmora::project {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes outside the alphabet, "=" among them, map to -1. Its sign bit survives an OR, so the
// decoder can test several lookups with one comparison.
constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> v{};
  v.fill(-1);
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return v;
}();

}  // namespace

// Two characters at once: 12 bits, or -1 when either is outside the alphabet.
const std::int16_t* pair_values() {
  // Initialising a local static is thread-safe, so concurrent first calls build the table once.
  // The first character is the high byte of the index: "BA" gives (1 << 6) | 0 = 64.
  static const std::vector<std::int16_t> table = [] {
    std::vector<std::int16_t> t(65536, -1);
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b)
        if (kValues[a] >= 0 && kValues[b] >= 0)
          t[(a << 8) | b] = static_cast<std::int16_t>((kValues[a] << 6) | kValues[b]);
    return t;
  }();
  return table.data();
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::string();
  // At least four characters are present here, so looking at the last two stays in bounds. "TQ=="
  // has pad 2 and decodes to 1 * 3 - 2 = 1 byte.
  std::size_t pad = text.back() == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
  std::string out(text.size() / 4 * 3 - pad, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::int16_t* pairs = pair_values();
  // A padded last group is left for after the loop, since the pair table refuses "=".
  std::size_t full = text.size() / 4 - (pad ? 1 : 0);
  for (std::size_t g = 0; g < full; ++g, in += 4, o += 3) {
    int hi = pairs[(in[0] << 8) | in[1]], lo = pairs[(in[2] << 8) | in[3]];
    if ((hi | lo) < 0) return std::nullopt;
    std::uint32_t v = (std::uint32_t(hi) << 12) | std::uint32_t(lo);
    o[0] = static_cast<unsigned char>(v >> 16);
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v);
  }
  if (pad) {
    int a = kValues[in[0]], b = kValues[in[1]];
    int c = pad == 1 ? kValues[in[2]] : 0;
    if ((a | b | c) < 0) return std::nullopt;
    std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6);
    // Canonical form: the bits the padding leaves over are zero.
    if (pad == 2 && (v & 0xFFFF) != 0) return std::nullopt;
    // "TWE=" passes, but "TWF=" leaves 0x40 in the low byte and is refused, although both would
    // give "Ma".
    if (pad == 1 && (v & 0xFF) != 0) return std::nullopt;
    o[0] = static_cast<unsigned char>(v >> 16);
    if (pad == 1) o[1] = static_cast<unsigned char>(v >> 8);
  }
  return out;
}

// Counts "=" wherever it stands and ignores the length, so a run found here can still be refused
// by base64_decode.
std::size_t base64_run(std::string_view text, std::size_t from) {
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = from, n = text.size();
#ifdef __SSE2__
  // Sixteen characters a time: A-Z, a-z, 0-9, "+", "/" and "=".
  auto in_range = [](__m128i v, char lo, char hi) {
    // The comparisons are signed: bytes from 0x80 up are negative, fall below each lower bound and
    // end the run.
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
  };
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i ok = _mm_or_si128(_mm_or_si128(in_range(v, 'A', 'Z'), in_range(v, 'a', 'z')),
                              _mm_or_si128(in_range(v, '0', '9'), in_range(v, '+', '+')));
    ok = _mm_or_si128(ok, _mm_or_si128(in_range(v, '/', '/'), in_range(v, '=', '=')));
    int mask = _mm_movemask_epi8(ok);
    // The lowest clear bit marks the first character outside the set: mask 0xFFF7 gives 3.
    if (mask != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~mask & 0xFFFF)) - from;
  }
#endif
  while (i < n && (kValues[p[i]] >= 0 || p[i] == '=')) ++i;
  return i - from;
}

// Rounds up to whole groups, padding included: 4 bytes give 6 / 3 * 4 = 8 characters.
std::size_t base64_length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// `bytes` must not point into `out`, because the resize may move its buffer.
void base64_append(std::string& out, std::string_view bytes) {
  std::size_t start = out.size();
  out.resize(start + base64_length(bytes.size()));
  base64_encode_into(out.data() + start, bytes);
}

// The caller provides room for base64_length(bytes.size()) characters; no terminating zero is
// written.
void base64_encode_into(char* o, std::string_view bytes) {
  auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, o += 4) {
    std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  // One byte left over ends in two "=", two bytes in one.
  if (i < n) {
    std::uint32_t v = std::uint32_t(in[i]) << 16;
    if (i + 1 < n) v |= std::uint32_t(in[i + 1]) << 8;
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1 || len != 32)
    throw std::runtime_error("sha256 unavailable");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(64, '0');
  for (unsigned i = 0; i < 32; ++i) {
    hex[2 * i] = kHex[md[i] >> 4];
    hex[2 * i + 1] = kHex[md[i] & 15];
  }
  return hex;
}

bool valid_utf8(std::string_view s) {
  auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    // Runs of ASCII go eight bytes at a time.
    if (i + 8 <= n) {
      std::uint64_t w;
      // Copied because p + i need not be aligned for a 64-bit load.
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 upwards would lie beyond 0x10FFFF.
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return false;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Refuses what the lead byte alone cannot rule out: overlong forms such as E0 80 80, values
    // beyond 0x10FFFF, and surrogates, such as ED A0 80 for 0xD800.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

}  // namespace pixmora::project
