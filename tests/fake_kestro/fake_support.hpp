/*
 * Converts text to and from percent-encoding, computes SHA-256 digests and produces filler content
 * for media. Pairs are split at & and = before either side is decoded, so an encoded separator
 * stays inside its value. The two digest functions each feed a short-lived Sha256 and read it
 * once, because GLib accepts no more data after a digest is read. Apart from constant tables, no
 * state is kept between calls.
 */
#pragma once
// Small text and digest helpers of the fake service.
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace pixmora::fake {

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; `plus_is_space` for form bodies and queries.
inline std::string decode_component(std::string_view s, bool plus_is_space = false) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (plus_is_space && s[i] == '+') out += ' ';
    else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else out += s[i];
  }
  return out;
}

inline std::map<std::string, std::string> parse_pairs(std::string_view s) {
  std::map<std::string, std::string> out;
  while (!s.empty()) {
    std::string_view pair = s.substr(0, s.find('&'));
    // Skips the pair and its '&'; the min covers the last pair, which has no '&' after it.
    s.remove_prefix(std::min(s.size(), pair.size() + 1));
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    // A repeated key keeps its last value, and a key without '=' gets an empty one.
    out[decode_component(pair.substr(0, eq), true)] =
        eq == pair.npos ? "" : decode_component(pair.substr(eq + 1), true);
  }
  return out;
}

inline std::string encode_component(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so bytes above 127 index the hex table correctly: 0xE9 gives "%E9".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// SHA-256 fed piece by piece.
class Sha256 {
 public:
  Sha256() : sum_(g_checksum_new(G_CHECKSUM_SHA256)) {}
  ~Sha256() { g_checksum_free(sum_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view data) {
    g_checksum_update(sum_, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
  }
  // GLib owns the returned text, so it is copied before the checksum is freed.
  std::string hex() { return g_checksum_get_string(sum_); }
  std::string raw() {
    guint8 digest[32];
    gsize len = sizeof digest;
    g_checksum_get_digest(sum_, digest, &len);
    return std::string(reinterpret_cast<const char*>(digest), len);
  }

 private:
  GChecksum* sum_;
};

inline std::string sha256_hex(std::string_view data) {
  Sha256 s;
  s.update(data);
  return s.hex();
}

// The PKCE S256 challenge of a verifier.
inline std::string s256_base64url(std::string_view verifier) {
  Sha256 s;
  s.update(verifier);
  std::string digest = s.raw();
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(digest.data()), digest.size());
  std::string out(b64);
  g_free(b64);
  // Swaps the two characters that are not URL-safe and then drops the padding: 32 digest bytes
  // make 44 base64 characters, of which 43 remain.
  for (auto& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

// Generated media bytes from `offset` on: a repeating pattern of letters,
// cheap to make at memory speed.
inline void generated_bytes(char* into, std::size_t n, std::uint64_t offset) {
  static const std::string pattern = [] {
    std::string p(4093, '\0');  // a prime length, so chunks do not line up with it
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>('a' + (i * 7 + i / 31) % 26);
    return p;
  }();
  while (n > 0) {
    // The position depends on the absolute offset, so chunk sizes do not change the content.
    // Offset 4090 with n = 10 copies 3 bytes from the end of the pattern, then 7 from its start.
    std::size_t at = static_cast<std::size_t>(offset % pattern.size());
    std::size_t take = std::min(n, pattern.size() - at);
    std::memcpy(into, pattern.data() + at, take);
    into += take;
    n -= take;
    offset += take;
  }
}

}  // namespace pixmora::fake
