// Line-level editing of one TOML entry: the tables that belong to it are
// found by their headers and replaced or removed; every other line is kept.
#include <algorithm>

#include <toml++/toml.h>

#include "config_edit/config_edit.hpp"

namespace pixmora::mcp_host::config_edit {

namespace {

using Path = std::vector<std::string>;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::string unquote(std::string_view part) {
  part = trim(part);
  if (part.size() >= 2 && part.front() == '"' && part.back() == '"') {
    auto j = nlohmann::json::parse(part, nullptr, false);
    if (j.is_string()) return j.get<std::string>();
  }
  if (part.size() >= 2 && part.front() == '\'' && part.back() == '\'') return std::string(part.substr(1, part.size() - 2));
  return std::string(part);
}

// Splits a dotted key at dots outside quotes; stops at `stop` outside quotes.
Path dotted(std::string_view s, char stop, std::size_t* consumed = nullptr) {
  Path parts;
  std::string current;
  char quote = 0;
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      current += c;
      if (c == '\\' && quote == '"' && i + 1 < s.size()) current += s[++i];
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == stop) break;
    if (c == '"' || c == '\'') quote = c, current += c;
    else if (c == '.') parts.push_back(unquote(current)), current.clear();
    else current += c;
  }
  parts.push_back(unquote(current));
  if (consumed) *consumed = i;
  return parts;
}

struct Line {
  std::string_view text;  // with its line end
  bool header = false;
  bool in_string = false;  // inside a multi-line string
  Path table;              // for headers
};

std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  bool in_ml = false;
  std::string_view delim;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    Line line{text.substr(pos, end - pos)};
    line.in_string = in_ml;
    std::string_view t = trim(line.text);
    if (!in_ml && t.starts_with("[")) {
      line.header = true;
      std::string_view inner = t.substr(t.starts_with("[[") ? 2 : 1);
      line.table = dotted(inner, ']');
    }
    // Multi-line strings run over lines; single-line strings and comments end here.
    for (std::size_t i = 0; i < line.text.size(); ++i) {
      std::string_view rest = line.text.substr(i);
      if (in_ml) {
        if (rest.starts_with(delim)) in_ml = false, i += 2;
        else if (delim == "\"\"\"" && rest.front() == '\\') ++i;
        continue;
      }
      if (rest.front() == '#') break;
      if (rest.starts_with("\"\"\"") || rest.starts_with("'''")) {
        delim = rest.substr(0, 3);
        in_ml = true;
        i += 2;
      } else if (rest.front() == '"') {
        for (++i; i < line.text.size() && line.text[i] != '"'; ++i)
          if (line.text[i] == '\\') ++i;
      } else if (rest.front() == '\'') {
        std::size_t close = line.text.find('\'', i + 1);
        i = close == std::string_view::npos ? line.text.size() : close;
      }
    }
    lines.push_back(line);
    pos = end;
  }
  return lines;
}

bool starts_with(const Path& path, const Path& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

bool is_key_line(std::string_view t) { return !t.empty() && t.front() != '#' && t.find('=') != std::string_view::npos; }

struct Block {
  std::size_t first, last;  // lines [first, last)
};

// The entry's tables, and whether the entry also appears in a form we leave alone.
struct Scan {
  std::vector<Block> blocks;
  bool foreign_form = false;
};

Scan scan(const std::vector<Line>& lines, const Path& table) {
  Scan s;
  Path current;  // the table the current line belongs to
  Path parent(table.begin(), table.end() - 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (l.header) {
      current = l.table;
      if (starts_with(l.table, table)) {
        std::size_t j = i + 1;
        while (j < lines.size() && !lines[j].header) ++j;
        // Comments and blank lines at the end belong to what follows.
        std::size_t end = j;
        while (end > i + 1 && !lines[end - 1].in_string) {
          std::string_view t = trim(lines[end - 1].text);
          if (!t.empty() && t.front() != '#') break;
          --end;
        }
        s.blocks.push_back({i, end});
      }
      continue;
    }
    if (l.in_string) continue;
    std::string_view t = trim(l.text);
    if (!is_key_line(t)) continue;
    Path key = current;
    for (auto& p : dotted(t, '=')) key.push_back(p);
    if (starts_with(current, table)) continue;  // inside the entry's own tables
    if (starts_with(key, table)) s.foreign_form = true;
    else if (key == parent && t.find(table.back()) != std::string_view::npos) s.foreign_form = true;
  }
  return s;
}

std::string joined(const std::vector<Line>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += lines[i].text;
  return out;
}

const char* kForeign = "the entry is written in a form that cannot be changed safely";
const char* kInvalid = "config.toml is not valid TOML; fix or remove it first";

// A file that does not read as TOML is refused whole, as an invalid JSON file is:
// line edits in it could not be trusted to mean what they say.
bool valid_toml(std::string_view text) {
  try {
    (void)toml::parse(text);
    return true;
  } catch (const toml::parse_error&) {
    return false;
  }
}

// The line end the file uses, for what is added to it.
std::string_view line_end_of(std::string_view text) {
  auto nl = text.find('\n');
  return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

std::string with_line_ends(std::string_view lines, std::string_view eol) {
  std::string out;
  for (char c : lines) {
    if (c == '\n' && !(out.size() && out.back() == '\r')) out += eol;
    else out += c;
  }
  return out;
}

}  // namespace

// Later tables of the entry take the blank lines before them along.
static void widen(const std::vector<Line>& lines, std::vector<Block>& blocks, std::size_t from) {
  for (std::size_t b = from; b < blocks.size(); ++b) {
    std::size_t floor = b == 0 ? 0 : blocks[b - 1].last;
    while (blocks[b].first > floor && !lines[blocks[b].first - 1].in_string &&
           trim(lines[blocks[b].first - 1].text).empty())
      --blocks[b].first;
  }
}

Result<std::string> toml_upsert(std::string_view text, const Path& table, std::string_view new_lines) {
  if (!valid_toml(text)) return Result<std::string>::fail(kInvalid);
  auto lines = lines_of(text);
  auto s = scan(lines, table);
  if (s.foreign_form) return Result<std::string>::fail(kForeign);
  const std::string_view eol = line_end_of(text);
  std::string block = with_line_ends(new_lines, eol);
  if (!block.ends_with('\n')) block += eol;
  if (s.blocks.empty()) {
    std::string out(text);
    if (!out.empty() && !out.ends_with('\n')) out += eol;
    if (!out.empty()) out += eol;
    return {out + block, {}};
  }
  widen(lines, s.blocks, 1);
  std::string out;
  std::size_t pos = 0;
  for (std::size_t b = 0; b < s.blocks.size(); ++b) {
    out += joined(lines, pos, s.blocks[b].first);
    if (b == 0) out += block;
    pos = s.blocks[b].last;
  }
  // Keep a blank line between the entry and a table that follows it.
  if (pos < lines.size() && !trim(lines[pos].text).empty()) out += eol;
  out += joined(lines, pos, lines.size());
  return {out, {}};
}

Result<Removal> toml_remove(std::string_view text, const Path& table) {
  if (!valid_toml(text)) return Result<Removal>::fail(kInvalid);
  auto lines = lines_of(text);
  auto s = scan(lines, table);
  if (s.foreign_form) return Result<Removal>::fail(kForeign);
  if (s.blocks.empty()) return {Removal{std::string(text), false}, {}};
  widen(lines, s.blocks, 0);
  std::string out;
  std::size_t pos = 0;
  for (const auto& b : s.blocks) {
    out += joined(lines, pos, b.first);
    pos = b.last;
  }
  out += joined(lines, pos, lines.size());
  return {Removal{out, true}, {}};
}

TomlEntry toml_entry(std::string_view text, const Path& table, std::string_view key) {
  TomlEntry entry;
  auto lines = lines_of(text);
  auto s = scan(lines, table);
  for (const auto& b : s.blocks) {
    if (lines[b.first].table != table) continue;
    entry.present = true;
    for (std::size_t i = b.first + 1; i < b.last; ++i) {
      if (lines[i].in_string) continue;
      std::string_view t = trim(lines[i].text);
      if (!is_key_line(t)) continue;
      std::size_t eq = 0;
      Path k = dotted(t, '=', &eq);
      if (k.size() != 1 || k[0] != key) continue;
      std::string_view v = trim(t.substr(eq + 1));
      if (v.starts_with("\"")) {
        std::size_t j = 1;
        while (j < v.size() && v[j] != '"') j += v[j] == '\\' ? 2 : 1;
        auto parsed = nlohmann::json::parse(v.substr(0, std::min(j + 1, v.size())), nullptr, false);
        if (parsed.is_string()) entry.command = parsed.get<std::string>();
      } else if (v.starts_with("'")) {
        std::size_t j = v.find('\'', 1);
        if (j != std::string_view::npos) entry.command = std::string(v.substr(1, j - 1));
      }
      return entry;
    }
    return entry;
  }
  if (s.foreign_form) entry.present = true;
  return entry;
}

}  // namespace pixmora::mcp_host::config_edit
