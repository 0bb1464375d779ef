#pragma once
// What of an engine's output may reach the window: text trimmed, every word
// that looks like a credential replaced, and a bounded length.
#include <cstddef>
#include <string>
#include <string_view>

namespace pixmora::ai_engines {

// Key forms redacted by their prefix (compared in ASCII lower case).
inline constexpr std::string_view kKestroLiveKeyPrefix = "ks_live_";
inline constexpr std::string_view kKestroTestKeyPrefix = "ks_test_";
inline constexpr std::string_view kVendorSecretKeyPrefix = "sk-";
inline constexpr std::string_view kBearerPrefix = "bearer";
inline constexpr std::string_view kRedacted = "[redacted]";
inline constexpr std::size_t kClipChars = 4000;

// One word, or "[redacted]" when it has a key's prefix, is a JSON web token
// or a long token-like run.
std::string scrub(std::string_view word);

// Trimmed, each word scrubbed (the white space between them kept), the first
// 4000 characters.
std::string clip(std::string_view text);

}  // namespace pixmora::ai_engines
