/*
 * Runs the helper program and reads its answer as JSON, and adds the helper to the Claude desktop
 * configuration. run_helper starts the process, lets a thread drain its output and polls for its
 * exit until the deadline; helper puts the installation checks in front and moves the wait to the
 * blocking pool. add_to_claude_desktop lets the user pick the folder, then reads the
 * configuration, merges the entry and replaces the file. Failures come back as error keys beside
 * an empty value.
 */
#include "mcp_host/clients.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include "config_edit/config_edit.hpp"
#include "language/language.hpp"
#include "mcp_host/mcp_host.hpp"
#include "mcp_shared/mcp_shared.hpp"
#include "platform/paths.hpp"

extern char** environ;

namespace pixmora::mcp_host {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::optional<std::string> client_flag(std::string_view id) {
  static constexpr std::string_view kClients[] = {"claude-desktop", "claude-code", "codex", "cursor"};
  for (auto c : kClients)
    if (c == id) return "--" + std::string(id);
  return std::nullopt;
}

namespace {

// Held by a shared pointer, so a reader thread that was detached can still store its result after
// run_helper has returned.
struct Reader {
  std::mutex mutex;
  std::string text;
  bool ok = true;
};

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

HelperAnswer run_helper(const std::vector<std::string>& args, std::chrono::milliseconds deadline) {
  auto path = helper_path();
  if (!path) return {std::nullopt, "mcpErr.noHelper"};

  int out[2];
  // Both ends close on exec in the child. The copy that dup2 puts on descriptor 1 lacks that flag,
  // so only standard output stays connected to the pipe.
  if (::pipe2(out, O_CLOEXEC) != 0) return {std::nullopt, "mcpErr.helper"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so a kill also reaches whatever it started.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> env_store;
  // An inherited value is left out before the new one is added, so the child sees the variable
  // once.
  for (char** e = environ; e && *e; ++e)
    if (!std::string_view(*e).starts_with("PIXMORA_MCP_FROM_APP=")) env_store.emplace_back(*e);
  env_store.emplace_back("PIXMORA_MCP_FROM_APP=1");
  std::vector<char*> envp;
  // Pointers are taken only when the vector is complete, because growing it could move the strings
  // and leave earlier pointers dangling.
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_store{path->string()};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return {std::nullopt, "mcpErr.helper"};
  }

  auto reader = std::make_shared<Reader>();
  int read_fd = out[0];
  // Reading runs beside the wait: a child that fills the pipe would otherwise block in its write
  // and not exit before the deadline. The thread owns the read end and closes it itself.
  std::thread read_thread([reader, read_fd] {
    std::string text;
    char buf[8192];
    bool ok = true;
    for (;;) {
      ssize_t n = ::read(read_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(read_fd);
    std::lock_guard lock(reader->mutex);
    reader->text = std::move(text);
    reader->ok = ok;
  });

  // The steady clock keeps the deadline independent of changes to the system time.
  auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int status = 0;
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got < 0 && errno != EINTR) {
      ::kill(-pid, SIGKILL);
      read_thread.detach();
      return {std::nullopt, "mcpErr.helper"};
    }
    if (got == pid) break;
    // The exit is looked for before the time, so a helper that finished during the last pause
    // still counts. The negative pid in the kill addresses the whole group, and the waitpid after
    // it collects the killed child.
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // A descendant that left the group may still hold the pipe open.
      read_thread.detach();
      return {std::nullopt, "mcpErr.helperTimeout"};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  read_thread.join();
  std::string text;
  {
    std::lock_guard lock(reader->mutex);
    // After a read error the text stays empty, which is not JSON, so a partial answer ends as
    // "mcpErr.helper" even if it would have parsed.
    if (reader->ok) text = std::move(reader->text);
  }
  auto value = json::parse(trim(text), nullptr, false);
  if (value.is_discarded()) return {std::nullopt, "mcpErr.helper"};
  return {std::move(value), {}};
}

HelperAnswer helper(app::App& app, const std::vector<std::string>& args, std::chrono::milliseconds deadline) {
  if (!helper_path()) return {std::nullopt, "mcpErr.noInstall"};
  if (!args.empty() && args.front() == "install") {
    // An install goes on only when the check gives 2; if the program's own path is unknown, the
    // check is skipped.
    if (auto exe = executable_path(); exe && mcp_shared::temporary_location(*exe) != 2)
      return {std::nullopt, "mcpErr.temporaryLocation"};
  }
  try {
    // The job uses args by reference, and whatever it throws is turned into an error key below.
    return app.runtime().blocking([&] { return run_helper(args, deadline); });
  } catch (...) {
    return {std::nullopt, "mcpErr.helper"};
  }
}

ConfigText claude_desktop_config(std::optional<std::string_view> existing, std::string_view helper_path) {
  json entry = {{"args", json::array({"mcp"})}, {"command", helper_path}};
  auto r = config_edit::json_upsert(existing, "mcpServers", "pixmora", entry, "claude_desktop_config.json");
  if (!r.ok()) return {std::nullopt, r.error};
  return {std::move(*r.value), {}};
}

std::optional<fs::path> claude_folder() {
  auto config = platform::user_config_dir();
  if (!config) return std::nullopt;
  return *config / "Claude";
}

HelperAnswer add_to_claude_desktop() {
  auto helper = helper_path();
  if (!helper) return {std::nullopt, "mcpErr.noHelper"};
  auto folder = claude_folder();
  if (!folder) return {std::nullopt, "mcpErr.client"};
  std::error_code ec;
  if (!fs::is_directory(*folder, ec)) return {std::nullopt, "mcpErr.claudeMissing"};
  // The picker opens only after the helper and the Claude folder were found, so the user is not
  // asked for a choice that could not be used.
  FolderPicker picker = app::folder_picker();
  if (!picker) return {std::nullopt, "mcpErr.unsupported"};
  std::string title = language::current() == language::Lang::Sv ? "V\u00e4lj mappen Claude f\u00f6r att l\u00e4gga till Pixmora"
                                                                 : "Choose the Claude folder to add Pixmora";
  auto choice = picker(title, *folder);
  // Cancelling is an answer and not an error: the value says so and the error key stays empty.
  if (!choice) return {json{{"canceled", true}, {"ok", false}}, {}};
  auto chosen = app::picked_path(*choice);
  if (!chosen) return {std::nullopt, "mcpErr.client"};
  fs::path tidy = chosen->lexically_normal();
  // A path with a trailing slash has an empty file name, so "/x/Claude/" is first cut to
  // "/x/Claude". Only the last name is compared; the folder may lie elsewhere than the suggested
  // one.
  if (!tidy.has_filename()) tidy = tidy.parent_path();
  if (tidy.filename() != "Claude") return {std::nullopt, "mcpErr.wrongFolder"};

  fs::path file = tidy / "claude_desktop_config.json";
  auto existing = config_edit::read_text_file(file);
  if (existing.error) return {std::nullopt, "mcpErr.storage"};
  // A file without text is passed on as nullopt, not as an empty string. The new text is built in
  // full before the file is replaced, so a configuration that cannot be edited stays as it was.
  auto text = claude_desktop_config(existing.text ? std::optional<std::string_view>(*existing.text) : std::nullopt,
                                    mcp_shared::lossy_utf8(helper->native()));
  if (!text.text) return {std::nullopt, "mcpErr.invalidConfig"};
  if (config_edit::replace_file(file, *text.text)) return {std::nullopt, "mcpErr.storage"};
  return {json{{"configPath", mcp_shared::lossy_utf8(file.native())}, {"ok", true}, {"restartNeeded", true}}, {}};
}

}  // namespace pixmora::mcp_host
