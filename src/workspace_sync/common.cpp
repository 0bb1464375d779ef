/*
 * Holds the small rules that the template, brand-kit and font requests share, so that ids, texts
 * and answers are treated alike. The functions keep no state and report unusable input as nothing
 * or as empty text.
 */
#include "workspace_sync/common.hpp"

#include "diagnostics/text.hpp"

namespace pixmora::workspace_sync {

using json = nlohmann::json;

std::string endpoint(std::string_view path) {
  return kestro::api_origin() + std::string(kestro::kApiPrefix) + std::string(path);
}

static bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the sequence length: 0xE2 >> 4 is 14, so three bytes. A stray
    // continuation byte gives 0 and fails.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

std::pair<std::uint16_t, std::string> read_answer(const kestro::Response& response) {
  return {response.status, valid_utf8(response.body) ? response.body : std::string()};
}

std::optional<std::string> safe_remote_id(std::string_view id) {
  std::string_view t = diagnostics::trim(id);
  if (t.empty() || t.size() > 128) return std::nullopt;
  auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  // A letter or digit in front rules out "." and "..", which would change the meaning of a path.
  if (!alnum(t.front())) return std::nullopt;
  for (char c : t)
    if (!alnum(c) && c != '-' && c != '.' && c != '_') return std::nullopt;
  return std::string(t);
}

std::string clean_text(std::string_view text, std::size_t max) {
  return std::string(diagnostics::prefix_code_points(diagnostics::trim(text), max));
}

std::optional<std::string> id_field(const json& value) {
  // Numbers become text, so 42 and "42" give the same id.
  if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
  if (value.is_number_float()) return value.dump();
  if (!value.is_string()) return std::nullopt;
  std::string out = clean_text(value.get_ref<const std::string&>(), 120);
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace pixmora::workspace_sync
