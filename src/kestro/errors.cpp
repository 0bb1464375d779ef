/*
 * Turns a refused HTTP answer into one key, either a code the service sent or one chosen here from
 * status and text. err_for() takes a whole Response: it asks error_code() and, for the server key,
 * also writes the masked and shortened body to stderr through loggable_body(). error_code() keeps
 * no state and writes nothing. sha256() and owner_tag_for() at the end stand apart from this path.
 */
#include "kestro/errors.hpp"

#include <glib.h>

#include <cstdio>

#include "context/asset_table.hpp"
#include "redaction/redaction.hpp"

namespace pixmora::kestro {

inline constexpr std::size_t kLoggedBodyChars = 240;

bool is_code(std::string_view text) {
  if (text.empty() || text.size() > 80) return false;
  if (text[0] < 'a' || text[0] > 'z') return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Folds A to Z only, whatever the locale; other bytes pass unchanged.
static std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

static nlohmann::json parse_or_null(std::string_view body) {
  // With exceptions turned off, bad JSON gives a discarded value. is_object() is false for it, so
  // the callers need no separate check.
  return nlohmann::json::parse(body, nullptr, false);
}

bool is_approval_required(std::string_view body) {
  auto j = parse_or_null(body);
  if (!j.is_object()) return false;
  auto member_is = [&](const char* name) {
    auto it = j.find(name);
    return it != j.end() && it->is_string() && it->get_ref<const std::string&>() == "approval_required";
  };
  return member_is("error") || member_is("code");
}

std::string error_code(std::uint16_t status, std::string_view body) {
  std::string message;
  auto j = parse_or_null(body);
  const nlohmann::json* error = nullptr;
  if (j.is_object())
    if (auto it = j.find("error"); it != j.end() && it->is_string()) error = &*it;
  if (error) {
    const auto& s = error->get_ref<const std::string&>();
    // A machine code passes through as it is: 409 with "slug_taken" gives "slug_taken". The
    // statuses left out here get their key from the switch below whatever code they carry, and so
    // does insufficient_scope.
    bool passes = status >= 400 && status <= 499 && status != 401 && status != 403 && status != 413 &&
                  status != 429 && is_code(s) && s != "insufficient_scope";
    if (passes) return s;
    message = lower(s);
  } else {
    // Without a string "error" the whole body becomes the message, so plain text answers are
    // matched too.
    message = lower(body);
  }
  auto has = [&](std::string_view part) { return message.find(part) != std::string::npos; };
  auto starts = [&](std::string_view prefix) { return message.starts_with(prefix); };

  switch (status) {
    case 401: return std::string(err::kAuth);
    case 403:
      // Asks the body again, because a 403 does not pass its code through above and the text may
      // sit in "code" instead of "error".
      if (is_approval_required(body)) return "approval_required";
      if (has("insufficient_scope") || has("requires a new login")) return std::string(err::kReconnect);
      return std::string(err::kPermission);
    case 404:
      if (starts("original project not found")) return std::string(err::kProjectMissing);
      if (starts("unknown account")) return "unknown_account";
      if (starts("not_found")) return "not_found";
      return std::string(err::kBridgeUnavailable);
    case 409:
      if (has("original project changed; export again")) return std::string(err::kStaleExport);
      if (has("original draft was deleted")) return std::string(err::kDeletedDraft);
      return std::string(err::kReconnect);
    case 413: return std::string(err::kTooLarge);
    case 429: return std::string(err::kBusy);
    case 400: {
      // Tried in order against the start of the message, so the first fitting row wins: "Carousel
      // needs 2 items" gives "carousel_count". The message is lower case by now, so the prefixes
      // must be as well.
      static const std::pair<std::string_view, std::string_view> kPrefixes[] = {
          {"unknown or invalid media", "invalid_media"},
          {"unknown cover", "unknown_cover"},
          {"carousel needs", "carousel_count"},
          {"format needs one item", "format_one_item"},
          {"reel needs video", "reel_requires_video"},
          {"unsupported media", "unsupported_media"},
          {"invalid draft request", "invalid_request"},
          {"invalid media role", "invalid_request"},
          {"file required", "invalid_request"},
      };
      for (const auto& [prefix, key] : kPrefixes)
        if (starts(prefix)) return std::string(key);
      return std::string(err::kRefused);
    }
    default:
      // Other 4xx answers are refusals; whatever else gets here, such as a 5xx or a redirect,
      // gives the server key.
      if (status >= 400 && status <= 499) return std::string(err::kRefused);
      return std::string(err::kServer);
  }
}

// The first `n` characters of valid UTF-8 text.
static std::string first_chars(const std::string& text, std::size_t n) {
  // The lead byte tells each character's length, which holds for valid UTF-8 only: "é" takes two
  // bytes and counts once. min() keeps the cut inside the text.
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  return text.substr(0, std::min(i, text.size()));
}

std::string loggable_body(std::string_view text, const std::vector<Token>& secrets) {
  // Masked before it is cut, so a token across the cut cannot show its first half.
  std::vector<std::string> used;
  // to_valid_utf8() runs before the masking and the cut, because first_chars() relies on lead
  // bytes.
  for (const auto& secret : secrets) used.push_back(secret.reveal());
  std::string body = redaction::for_log(redaction::mask_secrets(context::to_valid_utf8(text), used));
  return first_chars(body, kLoggedBodyChars);
}

std::string err_for(const Response& response, const std::vector<Token>& secrets) {
  std::string key = error_code(response.status, response.body);
  if (key == err::kServer) {
    std::string shown = loggable_body(response.body, secrets);
    std::fprintf(stderr, "[kestro] HTTP %u: %s\n", static_cast<unsigned>(response.status), shown.c_str());
  }
  return key;
}

std::string sha256(std::string_view data) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
  guint8 digest[32];
  // Goes in as the room in digest and comes back as the bytes written, 32 for SHA-256. The result
  // is raw and may contain zero bytes.
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  return std::string(reinterpret_cast<const char*>(digest), len);
}

std::string owner_tag_for(std::string_view user_id) {
  static const char* hex = "0123456789abcdef";
  // The prefix is part of the hashed text, so changing it changes the tag of every user.
  std::string digest = sha256("pixmora-template-owner:" + std::string(user_id));
  std::string out;
  for (int i = 0; i < 8; ++i) {
    // Goes through unsigned char, since a negative char would index hex out of range. Byte 0xAF
    // gives "af".
    auto b = static_cast<unsigned char>(digest[static_cast<std::size_t>(i)]);
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace pixmora::kestro
