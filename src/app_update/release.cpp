/*
 * Parses and orders version numbers, turns the feed's JSON into an Offer, and holds a signature's
 * trusted comment against the expected identity. read_manifest and check_claims both go through
 * parse_version and compare, so the feed and the signature are judged by one rule for what is
 * newer. Malformed input comes back as nullopt or a Failure, and the functions share no state.
 */
#include "app_update/release.hpp"

#include <charconv>
#include <map>

#include <nlohmann/json.hpp>

namespace pixmora::app_update {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "0" is accepted, "01" and "" are not. A value beyond 64 bits makes from_chars report an error
// and gives nullopt instead of wrapping round.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Keeps empty pieces, so "1..2" gives "1", "" and "2", and callers can reject them. The views
// point into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

std::optional<std::string> text_field(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Build metadata goes first because it may contain a "-" itself: "1.2.3+a-b" has no pre-release.
  // "v1.2.3-beta.2+build.5" leaves the core "1.2.3" and the identifiers "beta" and "2".
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view core = text, pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
  }
  auto parts = split(core, '.');
  if (parts.size() != 3) return std::nullopt;
  Version v;
  auto a = number(parts[0]), b = number(parts[1]), c = number(parts[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a, v.minor = *b, v.patch = *c;
  if (!pre.empty()) {
    for (auto id : split(pre, '.')) {
      if (id.empty() || id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                            std::string_view::npos)
        return std::nullopt;
      v.pre.emplace_back(id);
    }
  }
  return v;
}

int compare(const Version& a, const Version& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above its pre-releases.
  if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    int c;
    // The longer digit string ranks higher and equal lengths compare as text, so "10" ranks above
    // "9" and no conversion can overflow.
    if (xn && yn) c = x.size() != y.size() ? cmp(x.size(), y.size()) : cmp(x.compare(y), 0);
    else if (xn != yn) c = xn ? -1 : 1;  // numeric identifiers rank lower
    else c = cmp(x.compare(y), 0);
    if (c) return c;
  }
  // When all shared identifiers are equal, the longer list ranks higher: 1.0.0-beta comes before
  // 1.0.0-beta.1.
  return cmp(a.pre.size(), b.pre.size());
}

Result<std::optional<Offer>> read_manifest(std::string_view body, const Version& running, std::string_view platform) {
  // With exceptions turned off, a syntax error yields a discarded value, which is tested next.
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Failure{"the update manifest is not a JSON object"};
  auto version_text = text_field(j, "version");
  if (!version_text) return Failure{"the update manifest names no version"};
  auto version = parse_version(*version_text);
  if (!version) return Failure{"the update manifest's version \"" + *version_text + "\" is not a version number"};
  // Returns before the package fields are read, so a feed for the running version may lack a url
  // or signature.
  if (compare(*version, running) <= 0) return std::optional<Offer>{};

  Offer offer;
  // Only the leading "v" is dropped and build metadata stays, so this text must equal the signed
  // version exactly. parse_version has accepted it, so it is not empty and [0] exists.
  offer.version = (*version_text)[0] == 'v' || (*version_text)[0] == 'V' ? version_text->substr(1) : *version_text;
  offer.notes = text_field(j, "notes");
  const nlohmann::json* entry = &j;
  // If "platforms" is present, it decides alone: a url at the top is not used as a fallback.
  if (auto p = j.find("platforms"); p != j.end()) {
    if (!p->is_object() || !p->contains(std::string(platform)) || !(*p)[std::string(platform)].is_object())
      return Failure{"the update manifest has no package for " + std::string(platform)};
    entry = &(*p)[std::string(platform)];
  }
  auto url = text_field(*entry, "url");
  auto signature = text_field(*entry, "signature");
  if (!url || url->empty() || !signature || signature->empty())
    return Failure{"the update manifest's package for " + std::string(platform) + " lacks its url or signature"};
  offer.url = *url;
  offer.signature = *signature;
  return std::optional<Offer>{std::move(offer)};
}

// Splits the comment at tabs and spaces, and each field at its first colon. Pieces without a colon
// are skipped, and emplace keeps the first of two fields with the same name.
Status check_claims(std::string_view trusted_comment, const PackageIdentity& expected) {
  std::map<std::string, std::string, std::less<>> fields;
  std::string_view rest = trusted_comment;
  while (!rest.empty()) {
    auto end = rest.find_first_of("\t ");
    std::string_view field = rest.substr(0, end);
    if (auto colon = field.find(':'); colon != std::string_view::npos)
      fields.emplace(std::string(field.substr(0, colon)), std::string(field.substr(colon + 1)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  auto named = [&](std::string_view name, std::string_view want) -> Status {
    auto it = fields.find(name);
    if (it == fields.end())
      return Failure{"the update signature's trusted comment names no " + std::string(name)};
    if (it->second != want)
      return Failure{"the update signature's trusted comment names " + std::string(name) + " \"" + it->second +
                     "\", not \"" + std::string(want) + "\""};
    return Done{};
  };
  for (auto [name, want] : {std::pair<std::string_view, std::string_view>{"product", expected.product},
                            {"target", expected.target},
                            {"arch", expected.arch},
                            {"version", expected.version}})
    if (auto s = named(name, want); !s) return s;
  // The manifest is unsigned; the signed version alone decides that this is no downgrade.
  auto signed_version = parse_version(fields.find("version")->second);
  if (!signed_version || compare(*signed_version, expected.running) <= 0)
    return Failure{"the update signature's trusted comment names version " + fields.find("version")->second +
                   ", which is not newer than the running version"};
  return Done{};
}

}  // namespace pixmora::app_update
