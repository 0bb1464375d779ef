/*
 * Changes one entry two levels deep in a JSON object without passing the rest through a JSON
 * library's writer. parse_object checks the whole text with nlohmann::json, then cuts it into
 * pairs whose values stay raw source slices. The edit functions do this twice, for the root and
 * for the chosen section, change the pair list and let write_object join it again. So 1.0 stays
 * 1.0 and duplicate keys survive, while the line layout of those two levels is written anew. The
 * scanning helpers do no checking of their own and count on that validation having come first.
 */
#include "config_edit/config_edit.hpp"

#include <algorithm>

namespace pixmora::mcp_host::config_edit {

using json = nlohmann::json;

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_ws(std::string_view s, std::size_t i) {
  while (i < s.size() && is_ws(s[i])) ++i;
  return i;
}

// `s` is known to be valid JSON, so only string ends and nesting matter.
std::size_t string_end(std::string_view s, std::size_t i) {
  // Starts past the opening quote at `i`; the result is the index just after the closing one.
  for (++i; i < s.size(); ++i) {
    // Skips the escaped character, so the quote in \" does not end the string.
    if (s[i] == '\\') ++i;
    else if (s[i] == '"') return i + 1;
  }
  return s.size();
}

// Index just past the value that starts at `i`, which must not be on white space.
std::size_t value_end(std::string_view s, std::size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return string_end(s, i);
  if (s[i] == '{' || s[i] == '[') {
    int depth = 0;
    while (i < s.size()) {
      char c = s[i];
      // Strings are jumped over whole, so a brace or bracket inside one never changes the depth.
      if (c == '"') {
        i = string_end(s, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      else if (c == '}' || c == ']') {
        // One counter serves both bracket kinds because valid JSON nests them properly: {"a":[1]}
        // goes 1, 2, 1, 0 and ends after the last brace.
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return s.size();
  }
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !is_ws(s[i])) ++i;
  return i;
}

std::string invalid(std::string_view label) {
  return std::string(label) + " is not a valid JSON object; fix or remove it first";
}

bool blank(std::string_view s) {
  for (char c : s)
    if (!is_ws(c)) return false;
  return true;
}

// A file written with CRLF line ends keeps them in what is added to it. JSON
// holds no raw line break inside a string, so every lone LF is structure.
std::string keep_line_ends(std::string text, std::optional<std::string_view> original) {
  if (!original) return text;
  auto nl = original->find('\n');
  // The first line break decides for the whole file.
  if (nl == std::string_view::npos || nl == 0 || (*original)[nl - 1] != '\r') return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    // An LF already preceded by CR, as in value text copied from the source, is left as it is and
    // not turned into CR CR LF.
    if (c == '\n' && !(out.size() && out.back() == '\r')) out += "\r\n";
    else out += c;
  }
  return out;
}

// Shifts every line but the first by four spaces, the depth at which write_object(inner, 2) puts
// the section's keys. The first line follows its key and needs no indent.
std::string nest(const json& value) {
  std::string text = value.dump(2);
  std::string out;
  out.reserve(text.size() + 64);
  for (char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

}  // namespace

Result<Ordered> parse_object(std::optional<std::string_view> text, std::string_view label) {
  if (!text || blank(*text)) return {Ordered{}, {}};
  std::string_view s = *text;
  // The byte order mark has to go before the test for '{' below, which looks at the first
  // character after white space.
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  // Must come before the loop, which steps over ':' and ',' by position alone.
  if (!json::accept(s)) return Result<Ordered>::fail(invalid(label));
  std::size_t i = skip_ws(s, 0);
  if (i >= s.size() || s[i] != '{') return Result<Ordered>::fail(invalid(label));
  Ordered pairs;
  i = skip_ws(s, i + 1);
  if (i < s.size() && s[i] == '}') return {std::move(pairs), {}};
  while (i < s.size()) {
    std::size_t key_end = string_end(s, i);
    Pair pair;
    pair.key = json::parse(s.substr(i, key_end - i)).get<std::string>();
    i = skip_ws(s, key_end);
    i = skip_ws(s, i + 1);  // past ':'
    std::size_t end = value_end(s, i);
    pair.value_text = std::string(s.substr(i, end - i));
    pairs.push_back(std::move(pair));
    i = skip_ws(s, end);
    if (i < s.size() && s[i] == ',') i = skip_ws(s, i + 1);
    else break;
  }
  return {std::move(pairs), {}};
}

// `indent` is the column of the closing brace: with 2, pairs stand at column 4 and the brace at 2.
// The opening brace gets no padding, since it may follow a key.
std::string write_object(const Ordered& pairs, int indent) {
  if (pairs.empty()) return "{}";
  std::string out = "{\n";
  std::string pad(static_cast<std::size_t>(indent) + 2, ' ');
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    out += pad;
    out += json(pairs[i].key).dump();
    out += ": ";
    out += pairs[i].value_text;
    if (i + 1 < pairs.size()) out += ',';
    out += '\n';
  }
  out += std::string(static_cast<std::size_t>(indent), ' ');
  out += '}';
  return out;
}

static std::string section_label(std::string_view label, std::string_view section) {
  return std::string(label) + " \u2192 " + std::string(section);
}

Result<std::string> json_upsert(std::optional<std::string_view> text, std::string_view section, std::string_view key,
                                const json& value, std::string_view label) {
  auto root = parse_object(text, label);
  if (!root.ok()) return Result<std::string>::fail(root.error);
  Ordered& pairs = *root.value;
  auto found = std::find_if(pairs.begin(), pairs.end(), [&](const Pair& p) { return p.key == section; });
  Ordered inner;
  if (found != pairs.end()) {
    // A section that exists but holds null, an array or a scalar fails here and is not
    // overwritten; the label then names the section too.
    auto parsed = parse_object(std::string_view(found->value_text), section_label(label, section));
    if (!parsed.ok()) return Result<std::string>::fail(parsed.error);
    inner = std::move(*parsed.value);
  }
  std::string value_text = nest(value);
  auto first = std::find_if(inner.begin(), inner.end(), [&](const Pair& p) { return p.key == key; });
  if (first != inner.end()) {
    first->value_text = value_text;
    // Starts after the first match, so the entry keeps its place in the section.
    auto keep_end = std::remove_if(first + 1, inner.end(), [&](const Pair& p) { return p.key == key; });
    inner.erase(keep_end, inner.end());
  } else {
    inner.push_back({std::string(key), value_text});
  }
  std::string section_text = write_object(inner, 2);
  // `found` is still valid here, as nothing was added to or erased from `pairs` since the search.
  if (found != pairs.end()) found->value_text = section_text;
  else pairs.push_back({std::string(section), section_text});
  return {keep_line_ends(write_object(pairs, 0) + "\n", text), {}};
}

Result<Removal> json_remove(std::optional<std::string_view> text, std::string_view section, std::string_view key,
                            std::string_view label) {
  std::string original(text.value_or(""));
  auto root = parse_object(text, label);
  if (!root.ok()) return Result<Removal>::fail(root.error);
  Ordered& pairs = *root.value;
  auto found = std::find_if(pairs.begin(), pairs.end(), [&](const Pair& p) { return p.key == section; });
  // With nothing to remove, the caller gets the original bytes, not a newly laid out copy.
  if (found == pairs.end()) return {Removal{original, false}, {}};
  auto parsed = parse_object(std::string_view(found->value_text), section_label(label, section));
  if (!parsed.ok()) return Result<Removal>::fail(parsed.error);
  Ordered inner = std::move(*parsed.value);
  auto keep_end = std::remove_if(inner.begin(), inner.end(), [&](const Pair& p) { return p.key == key; });
  if (keep_end == inner.end()) return {Removal{original, false}, {}};
  inner.erase(keep_end, inner.end());
  // A section that loses its last key stays in the file as {}.
  found->value_text = write_object(inner, 2);
  return {Removal{keep_line_ends(write_object(pairs, 0) + "\n", text), true}, {}};
}

std::optional<json> json_entry(std::string_view text, std::string_view section, std::string_view key) {
  auto root = parse_object(text, "");
  if (!root.ok()) return std::nullopt;
  for (const auto& p : *root.value) {
    if (p.key != section) continue;
    auto inner = parse_object(std::string_view(p.value_text), "");
    if (!inner.ok()) return std::nullopt;
    for (const auto& q : *inner.value)
      if (q.key == key) return json::parse(q.value_text, nullptr, false);
    // The first matching section settles the answer; a later duplicate is not searched.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace pixmora::mcp_host::config_edit
