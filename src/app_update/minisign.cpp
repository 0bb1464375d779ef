/*
 * Reads minisign public keys and signatures and checks data against them. Both parsers undo the
 * base64, split the text into lines and cut the decoded bytes at fixed offsets; they judge the
 * form alone. verify() then takes the parsed key, the parsed signature and the complete data.
 * Until it returns Done, neither the data nor the trusted comment is proven to come from the key's
 * holder.
 */
#include "app_update/minisign.hpp"

#include <openssl/evp.h>

#include <memory>

namespace pixmora::app_update::minisign {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUntrusted = "untrusted comment:";
// Ends with a space, which parse_signature() cuts off together with the label.
constexpr std::string_view kTrusted = "trusted comment: ";
// Two algorithm letters, an 8-byte key id and the 64-byte signature make 74 bytes; the key line
// below has 32 key bytes instead and makes 42.
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;

// The position in the alphabet is the 6-bit value: 'A' is 0, 'a' is 26, '/' is 63. Other
// characters, '=' among them, give -1.
int sextet(char c) {
  auto at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  return s;
}

// The lines are views into text, which must outlive them. Blank lines at the end are dropped, but
// those in between are kept, so they still count towards the number of lines the parsers demand.
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && trim(out.back()).empty()) out.pop_back();
  return out;
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// A wrong signature and an OpenSSL error both give false.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& sig,
                    std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // No digest is named, because Ed25519 does its own hashing and OpenSSL requires null here.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), message.data(), message.size()) == 1;
}

std::optional<std::array<std::uint8_t, 64>> blake2b512(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 64> out{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_blake2b512(), nullptr) != 1 || len != out.size())
    return std::nullopt;
  return out;
}

}  // namespace

// White space is accepted at the two ends only; a line break inside fails. Empty text decodes to
// no bytes, which is not a failure, so callers check the size themselves.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  text = trim(text);
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      // Padding may stand only in the last two places of the last group; elsewhere '=' falls
      // through to sextet() and is refused.
      if (c == '=' && last && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      if (pad) return std::nullopt;  // data after padding
      v[j] = sextet(c);
      if (v[j] < 0) return std::nullopt;
    }
    // Four 6-bit values make 24 bits. "TWE=" gives 19, 22, 4 and 0, so n is 0x4D6100; one pad
    // drops the last byte and leaves 0x4D 0x61.
    const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

// A last group of one or two bytes is filled up with zero bits and marked with '='. The single
// byte 0x4D becomes "TQ==".
std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t n = bytes[i] << 16;
    if (left > 1) n |= bytes[i + 1] << 8;
    if (left > 2) n |= bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += left > 1 ? kAlphabet[(n >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[n & 63] : '=';
  }
  return out;
}

std::string key_id_hex(const KeyId& id) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes 01 02 03 04 05 06 07 08 come out as 0807060504030201.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out += hex[*it >> 4];
    out += hex[*it & 15];
  }
  return out;
}

// Two layers of base64: the outer one holds the whole file, the inner one is its second line with
// the key bytes.
Result<PublicKey> parse_public_key(std::string_view base64_file) {
  const Failure bad{"the update public key is not a minisign public key"};
  auto file = base64_decode(base64_file);
  if (!file) return bad;
  auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return bad;
  auto raw = base64_decode(lines[1]);
  // The size is tested before the letters are read and before the copies below, which rely on
  // exactly 42 bytes.
  if (!raw || raw->size() != kKeyLineBytes || (*raw)[0] != 'E' || (*raw)[1] != 'd') return bad;
  PublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  const Failure bad{"the update signature is not a minisign signature"};
  // Declared outside the branch because text, and later the lines, point into it.
  std::string decoded;
  // The plain form is recognised by its first label; text without it is taken as base64.
  if (!trim(text).starts_with(kUntrusted)) {
    auto bytes = base64_decode(text);
    if (!bytes) return bad;
    decoded.assign(bytes->begin(), bytes->end());
    text = decoded;
  }
  auto lines = lines_of(trim(text));
  // The order is fixed: untrusted comment, signature, trusted comment, global signature. The
  // untrusted comment is not kept, as no signature covers it.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return bad;

  auto line = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!line || line->size() != kSignatureLineBytes || !global || global->size() != 64) return bad;
  Signature sig;
  const std::uint8_t a = (*line)[0], b = (*line)[1];
  if (a != 'E' || (b != 'd' && b != 'D')) return Failure{"the update signature uses an unknown signature algorithm"};
  // The second letter decides what was signed: 'D' the digest, 'd' the data itself.
  sig.prehashed = b == 'D';
  std::copy(line->begin() + 2, line->begin() + 10, sig.key_id.begin());
  std::copy(line->begin() + 10, line->end(), sig.signature.begin());
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy(global->begin(), global->end(), sig.global_signature.begin());
  return sig;
}

Status verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data) {
  // Comparing ids gives a clear message for the wrong key; a matching id proves nothing until the
  // signature checks below pass.
  if (sig.key_id != key.key_id)
    return Failure{"the update signature was made with key " + key_id_hex(sig.key_id) + ", not with the trusted key " +
                   key_id_hex(key.key_id)};
  bool good;
  if (sig.prehashed) {
    auto digest = blake2b512(data);
    // The 64 digest bytes are the signed message here. A failed digest counts as a bad signature.
    good = digest && ed25519_verify(key.key, sig.signature, *digest);
  } else {
    good = ed25519_verify(key.key, sig.signature, data);
  }
  if (!good) return Failure{"the update signature does not verify"};

  // The trusted comment is covered by its own signature over signature || comment.
  std::vector<std::uint8_t> bound(sig.signature.begin(), sig.signature.end());
  // Only the text after the label is signed: a comment of 20 bytes makes 84 bytes with the
  // signature. Without this check a changed comment would pass alongside valid data.
  bound.insert(bound.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (!ed25519_verify(key.key, sig.global_signature, bound))
    return Failure{"the update signature's trusted comment does not verify"};
  return Done{};
}

}  // namespace pixmora::app_update::minisign
