#pragma once
// Edits one entry of an AI client's configuration file and keeps the rest of
// the file as it was: its key order, duplicates and each value's source text.
// Shared by the application and the MCP helper program.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pixmora::mcp_host::config_edit {

namespace fs = std::filesystem;

struct Pair {
  std::string key;         // decoded
  std::string value_text;  // exactly as in the source
};
// A JSON object as a list of pairs in file order, duplicates included.
using Ordered = std::vector<Pair>;

// A value or the error text that explains the failure.
template <class T>
struct Result {
  std::optional<T> value;
  std::string error;
  bool ok() const { return value.has_value(); }
  static Result fail(std::string e) { return {std::nullopt, std::move(e)}; }
};

// No text or only white space: an empty object. Otherwise exactly one JSON
// object, else "<label> is not a valid JSON object; fix or remove it first".
Result<Ordered> parse_object(std::optional<std::string_view> text, std::string_view label);

// "{}" for no pairs; else one pair a line at `indent` + 2 spaces.
std::string write_object(const Ordered& pairs, int indent);

// Sets `section`.`key` to `value`: the first such pair is replaced in place and
// later duplicates in that section dropped, or the pair is appended. The
// result ends in one newline.
Result<std::string> json_upsert(std::optional<std::string_view> text, std::string_view section, std::string_view key,
                                const nlohmann::json& value, std::string_view label);

// Drops every `key` pair of the first `section`. `removed` tells whether
// there was one; without one the text is given back unchanged.
struct Removal {
  std::string text;
  bool removed = false;
};
Result<Removal> json_remove(std::optional<std::string_view> text, std::string_view section, std::string_view key,
                            std::string_view label);

// The value of the first `key` pair of the first `section`, when both exist
// and the file reads as an object.
std::optional<nlohmann::json> json_entry(std::string_view text, std::string_view section, std::string_view key);

// TOML tables of one entry ("[mcp_servers.pixmora]" and its sub-tables).
// `lines` replaces the entry's tables where the first of them stood, or is
// appended; an entry written in a form this editor does not change in place
// (an inline table, dotted keys) is refused.
Result<std::string> toml_upsert(std::string_view text, const std::vector<std::string>& table, std::string_view lines);
Result<Removal> toml_remove(std::string_view text, const std::vector<std::string>& table);
// The string value of `key` directly in the entry's table, when present.
struct TomlEntry {
  bool present = false;
  std::optional<std::string> command;
};
TomlEntry toml_entry(std::string_view text, const std::vector<std::string>& table, std::string_view key);

// Dated backups kept beside a file besides the copy of the person's original.
inline constexpr std::size_t kDatedBackups = 5;

// Replaces `path` with `text`: the file behind a symbolic link is the one
// written (a dangling link's target is created); before the first change the
// old content goes to "<file>.pixmora-backup", which is never replaced, and
// before each later one to "<file>.pixmora-backup-<UTC time>" (the newest
// kDatedBackups kept); the new content goes to a temporary sibling, is synced
// and renamed over the file (its mode kept; 0600 for a new file). An error
// text on failure.
std::optional<std::string> replace_file(const fs::path& path, std::string_view text);

// The file's content; none when it does not exist; an error text otherwise.
struct ReadFile {
  std::optional<std::string> text;
  std::optional<std::string> error;
};
ReadFile read_text_file(const fs::path& path, std::size_t limit = 16u << 20);

}  // namespace pixmora::mcp_host::config_edit
