/*
 * Turns a file's path, size and modification time into a fixed-length hex name, and image bytes
 * into base64 text. cache_key lays out a message with put_le and hashes it with siphash13, which
 * feeds the Sip state eight bytes at a time. The base64 helpers are independent of that and share
 * no state with it.
 */
#include "imaging/cache_key.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

namespace pixmora::imaging {

namespace {

// b must lie between 1 and 63; with 0 the right shift would be by 64, which is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct Sip {
  std::uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull, v2 = 0x6c7967656e657261ull,
                v3 = 0x7465646279746573ull;
  void round() {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  }
  // One round per block is the "1" of SipHash-1-3; the three rounds at the end of siphash13 are
  // the "3".
  void block(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Lowest byte first on every machine: 0x0102 in 4 bytes becomes 02 01 00 00.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> data) {
  Sip s;  // keys 0: the initial constants are used as they are
  const std::size_t n = data.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    for (int k = 0; k < 8; ++k) m |= std::uint64_t(data[i + k]) << (8 * k);
    s.block(m);
  }
  // The length modulo 256 fills the top byte, so trailing zero bytes still change the last block.
  // At most 7 bytes remain for the lower 56 bits: 19 bytes of input leave 3.
  std::uint64_t last = std::uint64_t(n & 0xFF) << 56;
  for (std::size_t k = 0; i + k < n; ++k) last |= std::uint64_t(data[i + k]) << (8 * k);
  s.block(last);
  s.v2 ^= 0xFF;
  for (int r = 0; r < 3; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string cache_key(const std::filesystem::path& path) {
  std::vector<std::uint8_t> message(path.native().begin(), path.native().end());
  // A separator so a path can never run into the numbers after it.
  message.push_back(0xFF);
  struct stat st {};
  // stat follows links, so a link's key changes when its target does.
  if (::stat(path.c_str(), &st) == 0) {
    put_le(message, static_cast<std::uint64_t>(st.st_size), 8);
    put_le(message, static_cast<std::uint64_t>(static_cast<std::int64_t>(st.st_mtim.tv_sec)), 8);
    put_le(message, static_cast<std::uint32_t>(st.st_mtim.tv_nsec), 4);
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(siphash13(message)));
  return hex;
}

std::string base64_encode(std::span<const std::uint8_t> b) {
  static constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((b.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    // Three bytes give 24 bits, cut into four 6-bit indices: "Man" becomes "TWFu".
    std::uint32_t v = std::uint32_t(b[i]) << 16 | b[i + 1] << 8 | b[i + 2];
    out += a[v >> 18], out += a[(v >> 12) & 63], out += a[(v >> 6) & 63], out += a[v & 63];
  }
  // A single byte left over gives two digits and two pads: "M" becomes "TQ==".
  if (b.size() - i == 1) {
    std::uint32_t v = std::uint32_t(b[i]) << 16;
    out += a[v >> 18], out += a[(v >> 12) & 63], out += "==";
  } else if (b.size() - i == 2) {
    std::uint32_t v = std::uint32_t(b[i]) << 16 | b[i + 1] << 8;
    out += a[v >> 18], out += a[(v >> 12) & 63], out += a[(v >> 6) & 63], out += '=';
  }
  return out;
}

// The result points into the caller's text, which must outlive it. The prefix has 22 characters,
// so a text of just the prefix becomes empty.
std::string_view strip_png_data_url(std::string_view text) {
  static constexpr std::string_view kPrefix = "data:image/png;base64,";
  if (text.size() > 21 && text.starts_with(kPrefix)) text.remove_prefix(kPrefix.size());
  return text;
}

}  // namespace pixmora::imaging
