#pragma once
// minisign Ed25519 signatures, verified with OpenSSL: the plain form ("Ed",
// over the file itself) and the prehashed form ("ED", over its BLAKE2b-512
// digest), the key id, and the global signature that binds the trusted comment.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_update/result.hpp"

namespace pixmora::app_update::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Strict standard base64 (with padding); nothing on failure.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
std::string base64_encode(std::span<const std::uint8_t> bytes);

// The key id as minisign prints it: 16 upper-case hex digits, last byte first.
std::string key_id_hex(const KeyId& id);

// The public key as configured: the base64 form of the two-line public-key file.
Result<PublicKey> parse_public_key(std::string_view base64_file);

// A signature file, as its text or as the base64 form of its text.
Result<Signature> parse_signature(std::string_view text);

// Checks the algorithm, the key id, the signature over `data` and the global
// signature; every failure text names the signature.
Status verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data);

}  // namespace pixmora::app_update::minisign
