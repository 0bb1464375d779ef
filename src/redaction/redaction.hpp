#pragma once
// Secrets the process holds (the sign-in tokens, the MCP bearer token) and the
// masking of text that leaves for standard error or a report: no token may
// reach either, whole, cut short or split.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pixmora::redaction {

inline constexpr std::string_view kMask = "<token>";
// A run of at least this many characters of a secret counts as the secret.
inline constexpr std::size_t kSecretRun = 8;
// The newest secrets an owner keeps masked (tokens rotate; old copies linger in texts).
inline constexpr std::size_t kSecretsPerOwner = 8;

// Adds `secrets` to those of `owner` ("kestro", "mcp", …); ones shorter than
// kSecretRun are ignored.
void remember(std::string_view owner, const std::vector<std::string>& secrets);
std::vector<std::string> known_secrets();

// Every secret found whole, or any run of kSecretRun or more of its characters,
// becomes "<token>"; shorter secrets are masked only whole.
std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets);

// One line for standard error: the known secrets masked; URLs without user
// info, query and fragment; the values after Bearer and Basic, of
// secret-named keys and JSON web tokens replaced by "<token>".
std::string for_log(std::string_view text);

}  // namespace pixmora::redaction
