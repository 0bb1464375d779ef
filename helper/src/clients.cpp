// "clients", "install" and "uninstall": the entry "pixmora" in each AI
// client's own configuration file, changed through config_edit only.
#include "clients.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "config_edit/config_edit.hpp"
#include "mcp_shared/mcp_shared.hpp"
#include "platform/paths.hpp"

namespace pixmora::helper {

namespace fs = std::filesystem;
namespace ce = mcp_host::config_edit;
using json = nlohmann::json;

namespace {

// Reports, adds and removes one server entry in the configuration files of four AI clients.
// client() turns an id into a file, its format and whether the client seems present; the status,
// install and uninstall paths all start from it. A change reads the file, edits the text in memory
// and replaces the file only after the edit succeeded, so an unparsable configuration is left as
// it was. A failed step is returned as a code in the JSON result.
constexpr std::string_view kEntry = "pixmora";
// Names the same table as the header in toml_lines; the two must change together.
const std::vector<std::string> kCodexTable = {"mcp_servers", "pixmora"};

enum class Format { Json, Toml };

// Built afresh for each request, so detected reflects the disk and PATH at that moment.
// restart_needed is reported only after the file was changed.
struct Client {
  std::string id;
  Format format;
  fs::path file;
  bool detected = false;
  bool restart_needed = true;
};

// The error_code overload makes a path that cannot be examined count as absent instead of
// throwing.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH item means the current folder to a shell; it is not searched here.
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::optional<Client> client(std::string_view id) {
  auto home = platform::home_dir();
  auto config = platform::user_config_dir();
  // Gives the same nullopt as an unknown id, so change_client answers unknownClient in both cases.
  if (!home || !config) return std::nullopt;
  if (id == "claude-desktop") {
    fs::path dir = *config / "Claude";
    // The folder decides detection, not the file, so a client that has no configuration file yet
    // can still be installed to.
    return Client{"claude-desktop", Format::Json, dir / "claude_desktop_config.json", path_exists(dir), true};
  }
  if (id == "claude-code") {
    fs::path file = *home / ".claude.json";
    return Client{"claude-code", Format::Json, file, path_exists(file) || path_exists(*home / ".claude") || on_path("claude"),
                  false};
  }
  if (id == "codex") {
    const char* codex_home = std::getenv("CODEX_HOME");
    // An empty CODEX_HOME counts as unset.
    fs::path dir = codex_home && *codex_home ? fs::path(codex_home) : *home / ".codex";
    return Client{"codex", Format::Toml, dir / "config.toml", path_exists(dir) || on_path("codex"), true};
  }
  if (id == "cursor") {
    fs::path dir = *home / ".cursor";
    return Client{"cursor", Format::Json, dir / "mcp.json", path_exists(dir) || on_path("cursor"), true};
  }
  return std::nullopt;
}

std::string self_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  // The path ends up in JSON, which must be UTF-8, while a Linux path can hold any bytes.
  return mcp_shared::lossy_utf8(p.native());
}

// Different spellings still match when both resolve to one file, for example a symlink and its
// target. canonical fails for a missing file, so an entry whose program is gone matches only by
// identical text.
bool same_program(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code e1, e2;
  auto ca = fs::canonical(a, e1), cb = fs::canonical(b, e2);
  return !e1 && !e2 && ca == cb;
}

json entry_for(const Client& c, const std::string& helper) {
  json entry = {{"args", json::array({"mcp"})}, {"command", helper}};
  if (c.id == "claude-code") {
    entry["type"] = "stdio";
    entry["env"] = json::object();
  }
  return entry;
}

std::string toml_lines(const std::string& helper) {
  // JSON quoting serves for the TOML string, since both escape quotes and backslashes the same
  // way.
  return "[mcp_servers.pixmora]\ncommand = " + json(helper).dump() +
         "\nargs = [\"mcp\"]\nstartup_timeout_sec = 30\ntool_timeout_sec = 200\n";
}

struct State {
  bool configured = false;
  bool current = false;
};

// configured without current means the entry exists but starts another program, such as a helper
// at an earlier path. A file without readable text or with unparsable JSON counts as not
// configured.
State state_of(const Client& c, const std::string& helper) {
  auto file = ce::read_text_file(c.file);
  if (!file.text) return {};
  if (c.format == Format::Toml) {
    auto entry = ce::toml_entry(*file.text, kCodexTable, "command");
    return {entry.present, entry.command && same_program(*entry.command, helper)};
  }
  auto entry = ce::json_entry(*file.text, "mcpServers", kEntry);
  if (!entry || entry->is_discarded()) return {};
  // The order of the tests matters: get<std::string>() would throw on a command that is not a
  // string.
  bool current = entry->is_object() && entry->contains("command") && (*entry)["command"].is_string() &&
                 same_program((*entry)["command"].get<std::string>(), helper);
  return {true, current};
}

json result(const Client& c, bool ok, bool restart, std::optional<std::string> code = std::nullopt) {
  json r = {{"id", c.id}, {"ok", ok}, {"restartNeeded", restart}};
  if (code) r["code"] = *code;
  return r;
}

json install_one(const Client& c, const std::string& helper) {
  if (!c.detected) return result(c, false, false, "notDetected");
  // An error and a missing text are different cases: the first stops the install, the second
  // starts a new configuration.
  auto file = ce::read_text_file(c.file);
  if (file.error) return result(c, false, false, "readFailed");
  std::optional<std::string> text;
  if (c.format == Format::Toml) {
    auto r = ce::toml_upsert(file.text.value_or(""), kCodexTable, toml_lines(helper));
    if (!r.ok()) return result(c, false, false, "invalidConfig");
    text = std::move(r.value);
  } else {
    auto existing = file.text ? std::optional<std::string_view>(*file.text) : std::nullopt;
    auto r = ce::json_upsert(existing, "mcpServers", kEntry, entry_for(c, helper), c.file.filename().string());
    if (!r.ok()) return result(c, false, false, "invalidConfig");
    text = std::move(r.value);
  }
  // replace_file returns a value that is true on failure.
  if (ce::replace_file(c.file, *text)) return result(c, false, false, "writeFailed");
  return result(c, true, c.restart_needed);
}

// Does not ask for detected, so the entry can still be removed after the client itself is gone. A
// missing file or entry is a success without a write or restart, which makes a second uninstall
// harmless.
json uninstall_one(const Client& c) {
  auto file = ce::read_text_file(c.file);
  if (file.error) return result(c, false, false, "readFailed");
  if (!file.text) return result(c, true, false);
  std::optional<ce::Removal> removal;
  if (c.format == Format::Toml) {
    auto r = ce::toml_remove(*file.text, kCodexTable);
    if (!r.ok()) return result(c, false, false, "invalidConfig");
    removal = std::move(r.value);
  } else {
    auto r = ce::json_remove(std::string_view(*file.text), "mcpServers", kEntry, c.file.filename().string());
    if (!r.ok()) return result(c, false, false, "invalidConfig");
    removal = std::move(r.value);
  }
  if (!removal->removed) return result(c, true, false);
  if (ce::replace_file(c.file, removal->text)) return result(c, false, false, "writeFailed");
  return result(c, true, c.restart_needed);
}

}  // namespace

json clients_status() {
  std::string helper = self_path();
  json list = json::array();
  for (auto id : {"claude-desktop", "claude-code", "codex", "cursor"}) {
    auto c = client(id);
    if (!c) {
      // A client that cannot be located still gets a row, so the list has the same four ids in the
      // same order.
      list.push_back({{"id", id}, {"detected", false}, {"configured", false}, {"current", false}});
      continue;
    }
    auto s = state_of(*c, helper);
    list.push_back({{"id", c->id}, {"detected", c->detected}, {"configured", s.configured}, {"current", s.current}});
  }
  return {{"clients", list}};
}

json change_client(bool install, std::string_view id) {
  auto c = client(id);
  if (!c) return {{"results", json::array({{{"id", id}, {"ok", false}, {"restartNeeded", false}, {"code", "unknownClient"}}})}};
  // self_path() is needed only for an install; removal finds the entry by name, whichever program
  // it starts.
  return {{"results", json::array({install ? install_one(*c, self_path()) : uninstall_one(*c)})}};
}

}  // namespace pixmora::helper
