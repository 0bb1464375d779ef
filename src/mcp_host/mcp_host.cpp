#include "mcp_host/mcp_host.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "config_edit/config_edit.hpp"
#include "context/config.hpp"
#include "context/generated_context.hpp"
#include "mcp_shared/mcp_shared.hpp"
#include "platform/paths.hpp"

namespace pixmora::mcp_host {

std::string listen_label(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }
std::string endpoint(std::uint16_t port) { return mcp_shared::endpoint_for(port); }

// --- the bridge to the page ----------------------------------------------------

std::optional<std::string> WebviewBridge::send_call(const rpc::ToolCall& call) {
  // The shared lock is held through the emit, so detach, which takes the mutex exclusively, cannot
  // clear app_ in the middle of a call. A returned text is the reason for failure; nullopt means
  // the event was emitted, not that the page has answered.
  std::shared_lock lock(mutex_);
  if (!app_) return "no open window";
  app_->emit("mcp://call", call.to_json());
  return std::nullopt;
}

void WebviewBridge::send_cancel(const std::string& call_id) {
  std::shared_lock lock(mutex_);
  if (app_) app_->emit("mcp://cancel", json{{"callId", call_id}});
}

void WebviewBridge::detach() {
  // Waits for emits in progress before the pointer goes. From then on send_call answers with its
  // failure text and send_cancel does nothing.
  std::unique_lock lock(mutex_);
  app_ = nullptr;
}

// --- settings ------------------------------------------------------------------

McpSettings read_settings(const std::optional<fs::path>& mcp_dir) {
  // A missing folder or file takes the defaults, while doubtful content turns both switches off.
  // For example {"enabled":true,"other":1} gives enabled true and publishing false, but
  // {"enabled":true,"enabled":true} gives false for both.
  McpSettings defaults;
  if (!mcp_dir) return defaults;
  auto file = config_edit::read_text_file(*mcp_dir / "settings.json", 1u << 20);
  if (file.error) return {false, false};
  if (!file.text) return defaults;
  auto root = config_edit::parse_object(std::string_view(*file.text), "settings.json");
  // Blank text parses as an empty object there; here it is not an object.
  if (!root.ok() || file.text->find('{') == std::string::npos) return {false, false};
  McpSettings s = defaults;
  std::set<std::string> seen;
  for (const auto& pair : *root.value) {
    // Repeats are refused for unknown keys as well, because this test comes before the filter on
    // names.
    if (!seen.insert(pair.key).second) return {false, false};
    if (pair.key != "enabled" && pair.key != "allowChatApprovedPublish") continue;
    // Parsing without exceptions yields a discarded value for broken text. That is not a boolean,
    // so it ends in the same refusal as a number or a string would.
    auto v = json::parse(pair.value_text, nullptr, false);
    if (!v.is_boolean()) return {false, false};
    (pair.key == "enabled" ? s.enabled : s.allow_chat_approved_publish) = v.get<bool>();
  }
  return s;
}

std::string settings_text(const McpSettings& settings) {
  // ordered_json keeps insertion order; plain json would sort the keys and put
  // allowChatApprovedPublish first.
  nlohmann::ordered_json j;
  j["enabled"] = settings.enabled;
  j["allowChatApprovedPublish"] = settings.allow_chat_approved_publish;
  return j.dump(2);
}

std::optional<std::string> save_settings(const std::optional<fs::path>& mcp_dir, const McpSettings& settings) {
  if (!mcp_dir) return "mcpErr.storage";
  if (mcp_shared::write_private_file(*mcp_dir / "settings.json", settings_text(settings))) return "mcpErr.storage";
  return std::nullopt;
}

std::string load_or_create_token(platform::Keyring& keyring) {
  auto read = keyring.read(context::kIdentifier, kTokenAccount);
  // A stored secret that is too short or not UTF-8 is replaced like a missing one. Tokens from
  // rpc::new_token have 43 characters, so they pass this test on the next read.
  if (read.found() && read.secret.size() >= 32 && mcp_shared::valid_utf8(read.secret)) return read.secret;
  std::string token = rpc::new_token();
  (void)keyring.write(context::kIdentifier, kTokenAccount, token);
  return token;
}

// --- where things are ----------------------------------------------------------

namespace {
std::mutex g_exe_mutex;
// The outer optional says whether an override is set, the inner one is the path to report. An
// empty outer level sends executable_path to the real lookup.
std::optional<std::optional<fs::path>> g_exe_override;

bool regular_file(const fs::path& p) {
  // The error_code overload returns false where the plain one would throw, for example when a
  // parent folder may not be searched.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}
}  // namespace

std::optional<fs::path> executable_path() {
  {
    std::lock_guard lock(g_exe_mutex);
    if (g_exe_override) return *g_exe_override;
  }
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

void override_executable_path(std::optional<fs::path> path) {
  std::lock_guard lock(g_exe_mutex);
  if (path) g_exe_override = std::move(path);
  else g_exe_override.reset();
}

std::optional<fs::path> helper_path_for(const std::optional<fs::path>& exe) {
  if (!exe) return std::nullopt;
  fs::path folder = exe->parent_path();
  // For /opt/px/bin/app the candidates are /opt/px/Helpers/pixmora and then
  // /opt/px/bin/pixmora-helper; the first regular file wins.
  fs::path bundled = folder.parent_path() / "Helpers" / "pixmora";
  if (regular_file(bundled)) return bundled;
  fs::path beside = folder / "pixmora-helper";
  if (regular_file(beside)) return beside;
  return std::nullopt;
}

std::optional<fs::path> helper_path() { return helper_path_for(executable_path()); }

std::optional<fs::path> data_dir(app::App&) { return platform::mcp_dir(); }

// --- status --------------------------------------------------------------------

std::string_view state_text(ServerState state) {
  switch (state) {
    case ServerState::Off: return "off";
    case ServerState::Starting: return "starting";
    case ServerState::Listening: return "listening";
    case ServerState::PortInUse: return "portInUse";
    case ServerState::Error: return "error";
  }
  return "off";
}

json McpHostStatus::to_json() const {
  json j = {{"supported", true},
            {"enabled", enabled},
            {"state", state_text(state)},
            {"port", port},
            {"endpoint", endpoint(port)},
            {"transport", "http"},
            {"allowChatApprovedPublish", allow_chat_approved_publish},
            {"toolsRegistered", tools_registered},
            {"runtimeReady", runtime_ready},
            {"canInstall", can_install},
            {"canAddWithPanel", false},
            {"temporaryLocation", temporary_location}};
  // These two keys are conditional: when there is no error or no helper, the key is absent rather
  // than null.
  if (state == ServerState::Error) j["message"] = message;
  if (helper_path) j["helperPath"] = *helper_path;
  return j;
}

// --- the host ------------------------------------------------------------------

// Test runs that start several applications at once give each its own port.
static McpHost::Options options_from_environment() {
  McpHost::Options options;
  if (const char* text = std::getenv("PIXMORA_MCP_PORT")) {
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    // Needs at least one digit, nothing after the number, and a port in range. "50000" is taken;
    // "80", "0", "50000x" and an overflowing number leave the default port in place.
    if (end != text && *end == '\0' && port >= 1024 && port <= 65535) options.port = static_cast<std::uint16_t>(port);
  }
  return options;
}

McpHost::McpHost(app::App& app)
    : app_(app),
      options_(options_from_environment()),
      port_(options_.port),
      bridge_(std::make_shared<WebviewBridge>(app)),
      core_(rpc::Core::with_timeout(bridge_,
                                    app.context() ? app.context()->config.version : std::string(context::kVersion),
                                    options_.tool_timeout)) {
  // The settings are read before the constructor returns, so install can ask enabled() right after
  // building the host.
  inner_.settings = read_settings(data_dir(app_));
}

McpHost::McpHost(app::App& app, platform::Keyring& keyring, Options options)
    : app_(app),
      keyring_(&keyring),
      options_(options),
      port_(options.port),
      bridge_(std::make_shared<WebviewBridge>(app)),
      core_(rpc::Core::with_timeout(bridge_,
                                    app.context() ? app.context()->config.version : std::string(context::kVersion),
                                    options.tool_timeout)) {
  inner_.settings = read_settings(data_dir(app_));
}

McpHost::~McpHost() {
  {
    // Background tasks hold a bare pointer to this host, so destruction waits for their count to
    // reach zero. Setting closing_ first wakes a sleeping port retry and makes spawn refuse new
    // work, otherwise the count might not settle.
    std::unique_lock lock(tasks_mutex_);
    closing_ = true;
    tasks_cv_.notify_all();
    tasks_cv_.wait(lock, [&] { return tasks_ == 0; });
  }
  std::optional<Running> running;
  {
    std::lock_guard lock(mutex_);
    running = std::move(inner_.running);
    inner_.running.reset();
  }
  if (running) {
    // The accept loop ends first, so no new connection comes in; then fail_all wakes the
    // connection threads still blocked in call_tool. detach follows, because fail_all sends its
    // cancels through the bridge.
    running->shutdown->set(true);
    if (running->loop.joinable()) running->loop.join();
    core_->fail_all(kStopMessage);
  }
  bridge_->detach();
  // Connections have their own grace period to finish; the extra second lets them report closed.
  // The wait is bounded, so a stuck connection cannot hold up destruction for good.
  stats_->wait_idle(options_.limits.grace + std::chrono::seconds(1));
}

platform::Keyring& McpHost::keyring() { return keyring_ ? *keyring_ : platform::system_keyring(); }

void McpHost::close_tasks() {
  std::lock_guard lock(tasks_mutex_);
  closing_ = true;
  tasks_cv_.notify_all();
}

void McpHost::start_async() {
  spawn([this] { start(); });
}

void McpHost::spawn(std::function<void()> f) {
  {
    // The count rises under the same lock that guards closing_, before the task is queued. The
    // destructor therefore either sees the task or the spawn is refused.
    std::lock_guard lock(tasks_mutex_);
    if (closing_) return;
    ++tasks_;
  }
  // The guard ends the count also when the runtime drops the task unrun.
  struct Guard {
    explicit Guard(McpHost* h) : host(h) {}
    Guard(const Guard&) = delete;
    McpHost* host;
    ~Guard() {
      // Notifying under the lock keeps the condition variable alive: the destructor cannot get
      // past its wait until this lock is released.
      std::lock_guard lock(host->tasks_mutex_);
      --host->tasks_;
      host->tasks_cv_.notify_all();
    }
  };
  // Copies of the closure share this one guard, so the count drops once, when the last copy goes.
  auto guard = std::make_shared<Guard>(this);
  app_.runtime().spawn([guard, f = std::move(f)] { f(); });
}

bool McpHost::enabled() {
  std::lock_guard lock(mutex_);
  return inner_.settings.enabled;
}

McpHostStatus McpHost::status() {
  std::lock_guard lock(mutex_);
  McpHostStatus s;
  s.enabled = inner_.settings.enabled;
  s.state = inner_.state;
  s.message = inner_.message;
  s.port = port_;
  s.allow_chat_approved_publish = inner_.settings.allow_chat_approved_publish;
  auto count = core_->tool_count();
  s.tools_registered = count.tools;
  s.runtime_ready = count.registered;
  s.can_install = helper_path().has_value();
  auto exe = executable_path();
  s.temporary_location = exe && mcp_shared::temporary_location(*exe) != 2;
  if (auto helper = helper_path()) s.helper_path = mcp_shared::lossy_utf8(helper->native());
  return s;
}

// status() locks mutex_, which is not recursive, so call this without holding it.
void McpHost::emit_status() { app_.emit("mcp://status", status().to_json()); }

std::string McpHost::token() {
  // Checked once without the lock for the common case and again under token_mutex_. Two first
  // callers thus end up with the same token instead of each creating one.
  if (auto t = core_->token(); !t.empty()) return t;
  std::lock_guard lock(token_mutex_);
  if (auto t = core_->token(); !t.empty()) return t;
  std::string token;
  try {
    token = app_.runtime().blocking([this] { return load_or_create_token(keyring()); });
  } catch (...) {
    // When the blocking task throws, the host still gets a token, valid for this run but not
    // stored.
    token = rpc::new_token();
  }
  core_->set_token(token);
  return token;
}

void McpHost::start() {
  {
    std::lock_guard lock(mutex_);
    // Makes a second start harmless while the server runs, and stops a queued start whose setting
    // was switched off meanwhile.
    if (inner_.running || !inner_.settings.enabled) return;
    inner_.state = ServerState::Starting;
    inner_.message.clear();
  }
  emit_status();
  std::string token = this->token();
  auto bound = http::bind(options_.port);

  bool listening = false;
  {
    std::lock_guard lock(mutex_);
    auto log = [&] {
      std::fprintf(stderr, "[mcp] could not listen on %s: %s\n", listen_label(options_.port).c_str(),
                   bound.text.c_str());
    };
    // The lock was free during the token load and the bind, so the setting and the running server
    // are looked at again before the bind result. Otherwise a start that lost the race would
    // overwrite Listening with PortInUse.
    if (!inner_.settings.enabled) {
      if (!inner_.running) inner_.state = ServerState::Off;
    } else if (inner_.running) {
      // Another start won; our listener closes when `bound` goes.
    } else if (bound.failure == http::BindResult::Failure::AddressInUse) {
      inner_.state = ServerState::PortInUse;
    } else if (bound.failure == http::BindResult::Failure::PermissionDenied) {
      log();
      inner_.state = ServerState::Error;
      inner_.message = "permission";
    } else if (bound.failure != http::BindResult::Failure::None || !bound.listener) {
      log();
      inner_.state = ServerState::Error;
      inner_.message = "other";
    } else {
      // With port 0 the system picked the number, and status and the connection file must show
      // that one.
      if (options_.port == 0) port_ = bound.listener->port();
      auto shutdown = std::make_shared<http::ShutdownSignal>();
      Running running;
      running.shutdown = shutdown;
      running.loop = std::thread(http::run, std::move(*bound.listener), core_, shutdown, options_.limits, stats_);
      inner_.running = std::move(running);
      inner_.state = ServerState::Listening;
      listening = true;
    }
  }
  // schedule_port_retry checks the state itself, so it does nothing after outcomes other than
  // PortInUse.
  if (listening) write_connection_file(token);
  else schedule_port_retry();
  emit_status();
}

void McpHost::stop(bool keep_connection_file) {
  std::optional<Running> running;
  {
    std::lock_guard lock(mutex_);
    // Off also disarms a waiting port retry, which goes on only in state PortInUse. A start
    // already past its first check looks at the setting instead, so commit_settings(false) has to
    // come before stop to hold that one back.
    inner_.state = ServerState::Off;
    inner_.message.clear();
    running = std::move(inner_.running);
    inner_.running.reset();
  }
  if (running) {
    running->shutdown->set(true);
    if (running->loop.joinable()) running->loop.join();
  }
  // Runs after the join, so the loop takes in no further connections while blocked calls are
  // answered. Sessions go too, and status is not emitted here.
  core_->fail_all(kStopMessage);
  core_->clear_sessions();
  if (!keep_connection_file) {
    if (auto dir = data_dir(app_)) {
      std::error_code ec;
      fs::remove(*dir / "connection.json", ec);
    }
  }
}

void McpHost::schedule_port_retry() {
  {
    std::lock_guard lock(mutex_);
    // One retry at a time: without the flag, repeated starts on a busy port would each queue a
    // waiter.
    if (inner_.state != ServerState::PortInUse || inner_.retry_scheduled) return;
    inner_.retry_scheduled = true;
  }
  spawn([this] {
    {
      std::unique_lock lock(tasks_mutex_);
      // Sleeps for the retry delay but wakes at once when closing_ is set, so shutdown does not
      // wait out the delay.
      tasks_cv_.wait_for(lock, options_.retry_delay, [&] { return closing_; });
      if (closing_) return;
    }
    bool again;
    {
      std::lock_guard lock(mutex_);
      // Cleared before start() runs, so that another failed bind can schedule the next retry.
      inner_.retry_scheduled = false;
      again = inner_.settings.enabled && !inner_.running && inner_.state == ServerState::PortInUse;
    }
    if (again) start();
  });
}

void McpHost::write_connection_file(const std::string& token) {
  auto dir = data_dir(app_);
  if (!dir) return;
  std::optional<std::string> app_path;
  if (auto exe = executable_path()) app_path = mcp_shared::app_bundle_of(*exe);
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives negative seconds, written as 0 instead of wrapping to a huge
  // unsigned number.
  auto file = mcp_shared::ConnectionFile::make(port_, token, app_path, secs < 0 ? 0 : static_cast<std::uint64_t>(secs));
  (void)mcp_shared::write_private_file(*dir / "connection.json", file.serialize());
}

std::optional<std::string> McpHost::commit_settings(bool enabled) {
  std::lock_guard lock(mutex_);
  McpSettings next = inner_.settings;
  next.enabled = enabled;
  // Saved first and taken over in memory afterwards, so a failed write leaves the running settings
  // as they were. The lock spans both steps because the file holds both switches, and a parallel
  // setter could write back an old value. The server is neither started nor stopped here.
  if (auto err = save_settings(data_dir(app_), next)) return err;
  inner_.settings = next;
  return std::nullopt;
}

std::optional<std::string> McpHost::set_allow_chat_publish(bool allowed) {
  {
    std::lock_guard lock(mutex_);
    McpSettings next = inner_.settings;
    next.allow_chat_approved_publish = allowed;
    if (auto err = save_settings(data_dir(app_), next)) return err;
    inner_.settings = next;
  }
  emit_status();
  return std::nullopt;
}

void McpHost::rotate_token() {
  std::string token = rpc::new_token();
  try {
    app_.runtime().blocking([&] { (void)keyring().write(context::kIdentifier, kTokenAccount, token); });
  } catch (...) {
  }
  // From here requests with the old token no longer match, even if the keyring write failed; the
  // new one then lasts for this run.
  core_->set_token(token);
  core_->clear_sessions();
  bool listening;
  {
    std::lock_guard lock(mutex_);
    listening = inner_.state == ServerState::Listening;
  }
  // While the server is not listening the file is left alone; the next successful start writes it
  // with the new token.
  if (listening) write_connection_file(token);
  emit_status();
}

bool McpHost::wait_connections_closed(std::chrono::milliseconds limit) { return stats_->wait_idle(limit); }

void install(app::App& app) {
  auto& host = app.manage<McpHost>(app);
  // A port retry waits for seconds; the end of the run must not wait with it.
  app.runtime().on_stop([&host] { host.close_tasks(); });
  if (host.enabled()) host.start_async();
}

}  // namespace pixmora::mcp_host
